// zeb page in a real browser (Debian's chromium, headless, a fresh
// profile): each page opens from a file:// URL and asks for nothing but its
// own blob: and data: URLs; an OfflineAudioContext rendering through the
// page's AudioWorkletProcessor gives exactly the samples of `zeb render`
// (the floats turned back into 16 bits), and a loop region repeats exactly
// its samples; "Download WAV" saves the bytes
// `zeb render` writes, under its name; a screenshot of each page is kept
// (and the page checked to show its title and a drawn picture).
//   node page_browser_test.js ZEB RANDOM_MODULE DEMO_MODULE SCREENSHOT_DIR
const assert = require("assert");
const crypto = require("crypto");
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { Browser } = require("./devtools.js");
const { check, run } = require("./harness.js");

const [zeb, randomModule, demoModule, screenshots] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zeb-pages-"));
fs.mkdirSync(screenshots, { recursive: true });

function nativeWav(args) {
  return execFileSync(zeb, ["render", ...args, "-q", "-o", "-"], { maxBuffer: 1 << 30 });
}
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

// The page's worklet rendering frames [from, to) of the song offline, as
// the hash of its samples in 16 bits, and the first frame that is not an
// exact 16-bit sample.
// With `passes`, the region loops and that many passes are rendered.
function offlineRender(fromTick, toTick, passes = 0) {
  return `(async () => {
    await page.ready;
    const s = page.session;
    const from = ${fromTick === null ? 0 : `s.frameOfTick(${fromTick})`};
    const to = ${toTick === null ? "page.report.frames" : `s.frameOfTick(${toTick})`};
    const frames = ${passes ? `${passes} * (to - from)` : "to - from"};
    const [left, right] = await page.player.renderOffline(from, frames, 44100, ${passes ? "{ from, to }" : "null"});
    const pcm = new Int16Array(2 * left.length);
    let inexact = -1;
    for (let i = 0; i < left.length; ++i) {
      pcm[2 * i] = left[i] * 32768;
      pcm[2 * i + 1] = right[i] * 32768;
      if (inexact < 0 && (pcm[2 * i] !== left[i] * 32768 || pcm[2 * i + 1] !== right[i] * 32768)) inexact = i;
    }
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", pcm.buffer));
    return { hash: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join(""), frames: left.length, inexact };
  })()`;
}

async function checkPage(browser, c) {
  const html = path.join(scratch, `${c.name}.html`);
  execFileSync(zeb, ["page", ...c.pageArgs, "-o", html, "-q"]);
  const downloads = path.join(scratch, `${c.name}-downloads`);
  fs.mkdirSync(downloads);
  const tab = await browser.newTab();
  await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });

  await check(`${c.name}: opens from disk, asks no network, shows its title and picture`, async () => {
    await tab.open("file://" + html);
    const shown = await tab.evaluate(`page.ready.then(() => {
      const g = document.getElementById("picture").getContext("2d");
      const pixels = g.getImageData(0, 0, g.canvas.width, g.canvas.height).data;
      let drawn = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 80 || pixels[i + 2] > 80) ++drawn;
      return { title: document.getElementById("title").textContent, drawn };
    })`);
    assert.strictEqual(shown.title, c.title);
    assert.ok(shown.drawn > 2000, `only ${shown.drawn} pixels of the picture drawn`);
    const shot = await tab.send("Page.captureScreenshot", { format: "png" });
    fs.writeFileSync(path.join(screenshots, `${c.name}.png`), Buffer.from(shot.data, "base64"));
    const foreign = tab.requests.filter((u) => !/^(file|blob|data):/.test(u));
    assert.deepStrictEqual(foreign, [], "requests beyond the page");
    assert.deepStrictEqual(tab.exceptions, [], "exceptions");
  });

  await check(`${c.name}: the AudioWorklet's samples are the native render's`, async () => {
    const r = await tab.evaluate(offlineRender(c.from, c.to));
    assert.strictEqual(r.inexact, -1, "a sample that is no 16-bit value");
    const native = nativeWav(c.renderArgs).subarray(44);
    assert.strictEqual(r.frames, native.length / 4, "frames");
    assert.strictEqual(r.hash, sha256(native), "samples");
  });

  if (c.loopPasses) {
    await check(`${c.name}: a loop region plays its samples again and again, seamlessly`, async () => {
      const r = await tab.evaluate(offlineRender(c.loopFrom, c.loopTo, c.loopPasses));
      const once = nativeWav([...c.renderArgs, "--from", `${c.loopFrom}t`, "--to", `${c.loopTo}t`]).subarray(44);
      assert.strictEqual(r.frames, (c.loopPasses * once.length) / 4, "frames");
      assert.strictEqual(r.hash, sha256(Buffer.concat(Array(c.loopPasses).fill(once))), "samples");
    });
  }

  if (c.download) {
    await check(`${c.name}: Download WAV saves zeb render's bytes`, async () => {
      const done = browser.waitFor("Browser.downloadProgress", (p) => p.state === "completed", 120000);
      const begun = browser.waitFor("Browser.downloadWillBegin", () => true, 120000);
      await tab.evaluate(`page.ready.then(() => document.getElementById("download").click())`);
      const { suggestedFilename, guid } = await begun;
      await done;
      assert.strictEqual(suggestedFilename, c.wavName);
      const saved = fs.readFileSync(path.join(downloads, fs.readdirSync(downloads).find((f) => f === guid || f === suggestedFilename)));
      assert.ok(saved.equals(nativeWav(c.renderArgs)), "the WAV's bytes");
    });
  }
  await tab.send("Page.close").catch(() => {});
}

run(async () => {
  const browser = Browser.launch();
  const cases = [
    { name: "demo", title: "demo", pageArgs: [demoModule], renderArgs: [demoModule], from: null, to: null, download: true, wavName: "demo.wav",
      loopFrom: 24, loopTo: 40, loopPasses: 3 },
    // A slice of the embedded song, reached by the worklet's seek: its
    // first section after the intro (the demo has every machine kind).
    { name: "lanterns", title: "Lanterns", pageArgs: [], renderArgs: ["--from", "128t", "--to", "256t"], from: 128, to: 256 },
  ];
  for (const seed of [5, 23]) {
    const file = path.join(scratch, `generated-${seed}.zeb`);
    execFileSync(randomModule, ["--seed", String(seed), "-o", file]);
    cases.push({ name: `generated-${seed}`, title: `generated-${seed}`, pageArgs: [file], renderArgs: [file], from: null, to: null, download: seed === 5, wavName: `generated-${seed}.wav` });
  }
  try {
    for (const c of cases) await checkPage(browser, c);
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
