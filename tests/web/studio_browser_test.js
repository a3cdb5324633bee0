// The studio (zeb page --studio) in headless chromium: a mistake typed
// into the song is reported at its line and column, as zeb build reports
// it, and while the song plays a version that compiles is heard: the
// worklet takes it over and its samples reach the output. Prints the time
// from the keystroke to the first sound of the new version.
//   node studio_browser_test.js ZEB SCREENSHOT_DIR
const assert = require("assert");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { Browser } = require("./devtools.js");
const { check, run } = require("./harness.js");

const [zeb, screenshots] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zeb-studio-"));
// Silent at first: the lead plays at no volume.
const song = (volume, extra = "") => `tempo 120
length 512
synth lead
  set waveform0=sine volume0=${volume}${extra}
  pattern tune 16
    columns note
    0   A-4
    8   C-5
  play 0 tune*32
lead -> master
`;

// Types `text` as the whole song, as an edit does, and returns at once.
const typeSong = (text) =>
  `{ const e = document.getElementById("song"); e.value = ${JSON.stringify(text)}; e.dispatchEvent(new Event("input")); }`;

run(async () => {
  const songFile = path.join(scratch, "tune.song");
  fs.writeFileSync(songFile, song("0%"));
  const html = path.join(scratch, "tune.html");
  execFileSync(zeb, ["page", songFile, "--studio", "-o", html, "-q"]);
  const browser = Browser.launch();
  try {
    const tab = await browser.newTab();
    await tab.open("file://" + html);
    await tab.evaluate("page.ready");

    await check("a mistake is reported at its line and column, as zeb build reports it", async () => {
      const bad = song("0%", " cutof=3kHz");
      fs.writeFileSync(songFile, bad);
      let native = "";
      try {
        execFileSync(zeb, ["build", songFile, "-o", path.join(scratch, "tune.zeb")], { stdio: "pipe" });
      } catch (e) {
        native = e.stderr.toString();
      }
      const [, line, column] = /tune\.song:(\d+):(\d+):/.exec(native);
      const shown = await tab.evaluate(`(async () => {
        ${typeSong(bad)}
        for (let i = 0; i < 100; ++i) {
          const error = document.querySelector("#diagnostics .error");
          if (error) return { line: error.dataset.line, column: error.dataset.column, text: error.textContent };
          await new Promise((r) => setTimeout(r, 50));
        }
        return null;
      })()`);
      assert.ok(shown, "no error shown");
      assert.deepStrictEqual([shown.line, shown.column], [line, column], shown.text);
    });

    await check("while playing, an edit is heard: the worklet takes the new version", async () => {
      await tab.evaluate(`${typeSong(song("0%"))}; new Promise((r) => setTimeout(r, 600))`);
      await tab.evaluate(`page.player.start(0).then(() => { setPlaying(true); })`);
      const silent = await tab.evaluate(`new Promise((resolve) => {
        let reports = 0, loudest = 0;
        const old = page.player.onstate;
        page.player.onstate = (s) => { old(s); loudest = Math.max(loudest, s.peak); if (++reports === 20) { page.player.onstate = old; resolve({ loudest, frame: s.frame }); } };
      })`);
      assert.strictEqual(silent.loudest, 0, "the silent version sounds");
      assert.ok(silent.frame > 0, "the worklet does not render");
      const latency = await tab.evaluate(`new Promise((resolve, reject) => {
        const typed = performance.now();
        const old = page.player.onstate;
        page.player.onstate = (s) => {
          old(s);
          if (s.version >= 1 && s.peak > 0) { page.player.onstate = old; resolve(performance.now() - typed); }
        };
        ${typeSong(song("80%"))}
        setTimeout(() => reject(new Error("no sound of the new version within 10 s")), 10000);
      })`);
      // The new version's picture, from the studio's worker, before the screenshot.
      await tab.evaluate(`(async () => {
        for (let i = 0; i < 100 && !page.peaks.some((v) => v !== 0); ++i) await new Promise((r) => setTimeout(r, 50));
      })()`);
      console.log(`edit to sound: ${latency.toFixed(0)} ms (of which the ${350} ms pause in typing)`);
      const shot = await tab.send("Page.captureScreenshot", { format: "png" });
      fs.writeFileSync(path.join(screenshots, "studio.png"), Buffer.from(shot.data, "base64"));
      assert.deepStrictEqual(tab.exceptions, [], "exceptions");
    });
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
