// The page's entry points on untrusted input: every module of the fuzz
// corpora (fuzz/corpus/load, fuzz/corpus/render) through the WebAssembly
// load and the first ticks of its render, and every song of
// fuzz/corpus/song through its compiler, without a trap (a WebAssembly
// abort or runtime error). For a sample of them the error must be the
// command line's word for word.
//   node wasm_fuzz_corpus_test.js WASM_DIR SOURCE_DIR ZEB
const assert = require("assert");
const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { loadZebSession } = require("./wasm_session.js");

const [wasmDir, sourceDir, zeb] = process.argv.slice(2);
const newSession = loadZebSession(wasmDir, sourceDir);
const corpus = (name) =>
  fs.readdirSync(path.join(sourceDir, "fuzz", "corpus", name)).sort().map((f) => path.join(sourceDir, "fuzz", "corpus", name, f));
const kSampleEvery = 12;

let session = newSession();
let passes = 0;
const failures = [];

// What the command line says of an input: its first error's text after
// "zeb COMMAND: ", or "" when it succeeds.
function nativeError(args) {
  try {
    execFileSync(zeb, args, { stdio: "pipe" });
    return "";
  } catch (e) {
    const lines = e.stderr.toString().split("\n").map((l) => l.replace(/^zeb \w+: /, ""));
    return lines.find((l) => !l.startsWith("warning: ")) || "";
  }
}

function run(file, body) {
  try {
    body();
    ++passes;
  } catch (e) {
    failures.push(`${path.relative(sourceDir, file)}: ${e.message}`);
    // A trapped instance is not used again.
    if (e instanceof WebAssembly.RuntimeError || /abort/i.test(e.message)) session = newSession();
  }
}

const modules = [...corpus("load"), ...corpus("render")];
modules.forEach((file, i) => {
  run(file, () => {
    const bytes = fs.readFileSync(file);
    const loaded = session.load(bytes);
    if (loaded.ok) {
      const left = new Float32Array(4096), right = new Float32Array(4096);
      for (let k = 0; k < 8 && session.readFloat(left, right) > 0; ++k);
    }
    if (i % kSampleEvery === 0) {
      const native = nativeError(["render", file, "--ticks", "1", "-q", "-f", "-o", "/dev/null"]);
      assert.strictEqual(loaded.ok ? "" : `${file}: ${loaded.error}`, native);
    }
  });
});

corpus("song").forEach((file, i) => {
  run(file, () => {
    const text = fs.readFileSync(file, "utf8");
    const compiled = session.compile(text, file);
    if (i % kSampleEvery === 0 && Buffer.from(text, "utf8").equals(fs.readFileSync(file))) {
      const native = nativeError(["build", file, "-f", "-o", "/dev/null"]);
      if (compiled.ok) assert.strictEqual(native, "");
      else assert.strictEqual(compiled.errors[0].text, native);
    }
  });
});

for (const f of failures) console.log(`FAIL ${f}`);
console.log(`${passes} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
