// What the web tests share: named checks that each pass or fail on their
// own (a failure says which and why, and the rest still run), and the
// closing line ctest and CI read.
let passes = 0;
const failures = [];

async function check(name, body) {
  try {
    await body();
    ++passes;
    console.log(`ok ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}: ${e.message}`);
  }
}

function finish() {
  console.log(`${passes} passed, ${failures.length} failed`);
  process.exit(failures.length ? 1 : 0);
}

// Runs an async test body, then finishes; an error outside any check fails the run.
function run(body) {
  body()
    .then(finish)
    .catch((e) => {
      console.log(`FAIL ${e.stack}`);
      process.exit(1);
    });
}

module.exports = { check, finish, run };
