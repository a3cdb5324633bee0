// The WebAssembly build's C API against the native renderer, to the bit:
// the demo module (every machine kind), the embedded song compiled from its
// text in WebAssembly (the module's bytes, then a slice of its render,
// reached by a seek) and generated modules, each as the WAV `zeb render`
// writes. Also: seeking back from a snapshot gives the frames of a straight
// render, a new version offered while playing takes over at a tick
// boundary with exactly its own frames, and a song's errors carry their
// line and column.
//   node wasm_render_test.js WASM_DIR SOURCE_DIR ZEB RANDOM_MODULE DEMO_MODULE
const assert = require("assert");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { check, run } = require("./harness.js");
const { loadZebSession } = require("./wasm_session.js");

const [wasmDir, sourceDir, zeb, randomModule, demoModule] = process.argv.slice(2);
const newSession = loadZebSession(wasmDir, sourceDir);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zeb-web-"));

function nativeWav(args) {
  return execFileSync(zeb, ["render", ...args, "-q", "-o", "-"], { maxBuffer: 1 << 30 });
}

// The first frame at which two 16-bit stereo buffers differ, or -1.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return Math.floor((i - 44) / 4);
  return a.length === b.length ? -1 : Math.floor((n - 44) / 4);
}

function checkWholeRender(name, moduleBytes, nativeArgs) {
  check(name, () => {
    const session = newSession();
    const loaded = session.load(moduleBytes);
    assert.ok(loaded.ok, loaded.error);
    const wasm = Buffer.from(session.wav());
    const native = nativeWav(nativeArgs);
    assert.strictEqual(firstDifference(wasm, native), -1, "first differing frame");
  });
}

checkWholeRender("demo module", fs.readFileSync(demoModule), [demoModule]);
for (const seed of [3, 17, 101]) {
  const file = path.join(scratch, `random-${seed}.zeb`);
  execFileSync(randomModule, ["--seed", String(seed), "-o", file]);
  checkWholeRender(`generated module ${seed}`, fs.readFileSync(file), [file]);
}

const embeddedSong = path.join(sourceDir, "songs", "embedded", "main.song");
check("embedded song: compiled in WebAssembly to the native module, a slice after a seek", () => {
  const session = newSession();
  const compiled = session.compile(fs.readFileSync(embeddedSong, "utf8"), "main.song");
  assert.ok(compiled.ok, compiled.error);
  const nativeModule = path.join(scratch, "embedded.zeb");
  execFileSync(zeb, ["build", path.dirname(embeddedSong), "-o", nativeModule, "-f"], { stdio: "ignore" });
  assert.ok(Buffer.from(session.moduleBytes()).equals(fs.readFileSync(nativeModule)), "module bytes");
  assert.ok(compiled.sections.some((s) => s.name === "drop1" || s.name === "drop"), "sections");
  const from = 128, to = 256;
  session.seek(from);
  const frames = session.frameOfTick(to) - session.frameOfTick(from);
  const pcm = session.readPcm(frames);
  const native = nativeWav([nativeModule, "--from", `${from}t`, "--to", `${to}t`]).subarray(44);
  assert.ok(Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength).equals(native), "slice samples");
});

check("a seek back resumes from a snapshot with the frames of a straight render", () => {
  const session = newSession();
  assert.ok(session.load(fs.readFileSync(demoModule)).ok);
  const straight = session.readPcm(300000);
  // Forward past several snapshots, back into the middle of a tick, forward again.
  session.seekFrame(250000);
  session.seekFrame(123457);
  assert.strictEqual(session.positionFrame(), 123457);
  const again = session.readPcm(1000);
  assert.deepStrictEqual(Array.from(again), Array.from(straight.subarray(2 * 123457, 2 * 124457)));
});

check("a version offered while playing is heard from the next tick, the frames before it the old one's", () => {
  const song = (note) =>
    `tempo 120\nlength 128\nsynth lead\n  set waveform0=saw volume0=60% ampRelease=300ms\n` +
    `  pattern tune 16\n    columns note\n    0 A-4\n    8 ${note}\n  play 0 tune*8\nlead -> master\n`;
  const render = (text) => {
    const s = newSession();
    assert.ok(s.compile(text, "tune.song").ok);
    return { session: s, pcm: s.readPcm(1 << 22) };
  };
  const before = render(song("C-5")), after = render(song("E-5"));
  const s = render(song("C-5")).session;
  s.seek(0);
  // Into tick 60: the change (at tick 8 and every 16th) lies behind, so the
  // new version resumes from the start and runs up to tick 61.
  const offered = s.frameOfTick(60) + 100;
  const first = s.readPcm(offered);
  assert.ok(s.offer(after.session.moduleBytes()).ok);
  let rounds = 0;
  while (s.work(3)) ++rounds;
  assert.ok(rounds > 5, "the chase ran in steps");
  const rest = s.readPcm(1 << 22);
  const switchAt = s.frameOfTick(61);
  const heard = new Int16Array(first.length + rest.length);
  heard.set(first);
  heard.set(rest, first.length);
  assert.strictEqual(heard.length, before.pcm.length);
  assert.deepStrictEqual(Array.from(heard.subarray(0, 2 * switchAt)), Array.from(before.pcm.subarray(0, 2 * switchAt)));
  assert.deepStrictEqual(Array.from(heard.subarray(2 * switchAt)), Array.from(after.pcm.subarray(2 * switchAt)));
  assert.notDeepStrictEqual(Array.from(before.pcm.subarray(2 * switchAt)), Array.from(after.pcm.subarray(2 * switchAt)));
});

check("song errors carry line and column, as zeb build gives them", () => {
  const session = newSession();
  const song = "tempo 120\nlength 16\nsynth lead\n  set cutof=3kHz\nlead -> master\n";
  const compiled = session.compile(song, "bad.song");
  assert.ok(!compiled.ok);
  const songFile = path.join(scratch, "bad.song");
  fs.writeFileSync(songFile, song);
  let nativeMessage = "";
  try {
    execFileSync(zeb, ["build", songFile, "-o", path.join(scratch, "bad.zeb")], { stdio: "pipe" });
  } catch (e) {
    nativeMessage = e.stderr.toString();
  }
  assert.strictEqual(compiled.errors[0].line, 4);
  const text = compiled.errors[0].text.replace(/^bad\.song/, songFile);
  assert.ok(nativeMessage.includes(text), `${text} not in ${nativeMessage}`);
});

// The checks above ran their bodies as they were called; their results are settled next.
run(async () => fs.rmSync(scratch, { recursive: true, force: true }));
