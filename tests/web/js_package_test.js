// zeb's JavaScript package as a programmer gets it: made by web/PackJs.cmake,
// packed by npm, imported as an ES module in node; a song compiled in it
// renders the samples of `zeb render`, and its mistakes are worded as
// `zeb build` words them.
//   node js_package_test.js WASM_DIR SOURCE_DIR ZEB VERSION
const assert = require("assert");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const { check, run } = require("./harness.js");

const [wasmDir, sourceDir, zeb, version] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zeb-js-"));
const out = path.join(scratch, "zeb-js");

run(async () => {
  execFileSync("cmake", [`-DWASM_DIR=${wasmDir}`, `-DOUTPUT=${out}`, `-DVERSION=${version}`, "-P",
    path.join(sourceDir, "web", "PackJs.cmake")]);

  await check("npm pack makes a package of the module, the engine, the manual and the example", async () => {
    execFileSync("npm", ["pack", "--pack-destination", scratch], { cwd: out, stdio: "pipe" });
    const tarball = path.join(scratch, `zeb-${version}.tgz`);
    const listed = execFileSync("tar", ["tzf", tarball]).toString().trim().split("\n").sort();
    assert.deepStrictEqual(listed, ["package/README.md", "package/example/index.html", "package/package.json",
      "package/zeb.mjs", "package/zeb_web.wasm"]);
  });

  await check("imported as an ES module, a song renders as zeb render renders it", async () => {
    const { openSong } = await import(pathToFileURL(path.join(out, "zeb.mjs")).href);
    const song = await openSong();
    const songFile = path.join(sourceDir, "songs", "examples", "drums-layers.song");
    const result = song.compile(fs.readFileSync(songFile, "utf8"), "drums-layers.song");
    assert.ok(result.ok, result.error);
    assert.deepStrictEqual(result.sections.map((s) => s.name), ["blend", "noise", "all"]);
    const pcm = song.readPcm(result.frames);
    const wav = execFileSync(zeb, ["render", songFile, "-q", "-o", "-"], { maxBuffer: 1 << 28 });
    assert.ok(Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength).equals(wav.subarray(44)), "the samples differ");
    const bad = song.compile("tempo 120\nlength 16\nsynth s\ns -> mastr\n", "bad.song");
    assert.ok(!bad.ok);
    assert.match(bad.errors[0].text, /^bad\.song:4:6: .*mastr/);
  });
  fs.rmSync(scratch, { recursive: true, force: true });
});
