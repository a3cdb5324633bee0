// A zeb song page: everything it plays is inlined (web/page.html's data
// blocks), so it opens from disk with no network. `zeb page` fills the
// blocks; with a studio (web/studio.js) the song is edited in the page.
"use strict";

const DATA = JSON.parse(document.getElementById("zeb-data").textContent);
const RATE = 44100;

function fromBase64(text) {
  const raw = atob(text.trim());
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function timeText(frames) {
  const tenths = Math.floor((frames / RATE) * 10);
  const m = Math.floor(tenths / 600);
  const s = (tenths - 600 * m) / 10;
  return `${m}:${s.toFixed(1).padStart(4, "0")}`;
}

const page = {
  wasm: fromBase64(document.getElementById("zeb-wasm").textContent),
  code: document.getElementById("zeb-code").textContent,
  workletCode: document.getElementById("zeb-worklet").textContent,
  module: fromBase64(DATA.module),
  peaks: DATA.peaks,
  loop: null,
  loopOn: false,
  $: (id) => document.getElementById(id),
};

// The loader and the wrapper, for this thread too.
(0, eval)(page.code + "\n;globalThis.ZebSession = ZebSession;");

// The song's facts from the main thread's own instance: the timeline for
// positions, the sections, the WAV download.
async function startSession() {
  page.session = await ZebSession.createAsync(page.wasm);
  const loaded = page.session.load(page.module);
  if (!loaded.ok) throw new Error(loaded.error);
  page.report = page.session.report();
  page.sections = DATA.sections.length ? DATA.sections : page.report.sections;
  page.player = new ZebPlayer(page.code, page.workletCode, page.wasm, page.module);
  page.player.onstate = (state) => {
    if (state.type === "ended") setPlaying(false);
  };
  page.cursor = 0;
}

function describePosition(frame) {
  const s = page.session;
  const tick = Math.min(s.tickAt(frame), page.report.ticks);
  const bar = s.barOf(tick);
  let beat = 1;
  const barStart = s.barStart(bar);
  const barEnd = s.barStart(bar + 1);
  if (barEnd > barStart) beat = 1 + Math.floor(((tick - barStart) * 4) / (barEnd - barStart));
  let section = "";
  for (const sec of page.sections) if (sec.tick <= tick) section = sec.name;
  return `${timeText(frame)} / ${timeText(page.report.frames)} · bar ${bar}.${beat} · tick ${tick}${section ? " · " + section : ""}`;
}

// Positions as zeb play takes them, plus bars: "17" or "17.3" (bar.beat),
// "1:30" (a time), "drop", "drop+64", "drop-4" (a section and ticks), "1152t".
function parsePosition(text) {
  const s = page.session;
  text = text.trim();
  let m;
  if ((m = /^(\d+):(\d+(?:\.\d+)?)$/.exec(text))) return Math.round((+m[1] * 60 + +m[2]) * RATE);
  if ((m = /^(\d+)t$/.exec(text))) return s.frameOfTick(+m[1]);
  if ((m = /^(\d+)(?:\.(\d+))?$/.exec(text))) {
    const start = s.barStart(+m[1]);
    const next = s.barStart(+m[1] + 1);
    const beat = m[2] ? +m[2] - 1 : 0;
    return s.frameOfTick(start + Math.floor(((next - start) * beat) / 4));
  }
  if ((m = /^([A-Za-z_][\w]*)([+-]\d+)?$/.exec(text))) {
    const sec = page.sections.find((x) => x.name === m[1]);
    if (sec) return s.frameOfTick(Math.max(0, sec.tick + (m[2] ? +m[2] : 0)));
  }
  return null;
}

function draw() {
  const canvas = page.$("picture");
  const g = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height;
  const top = 22, strip = (h - top - 8) / 2;
  g.fillStyle = "#161a24";
  g.fillRect(0, 0, w, h);
  if (page.loop) {
    g.fillStyle = page.loopOn ? "rgba(96,200,255,0.16)" : "rgba(140,147,166,0.12)";
    const a = (page.loop.from / page.report.frames) * w, b = (page.loop.to / page.report.frames) * w;
    g.fillRect(a, top, Math.max(1, b - a), h - top);
  }
  const columns = page.peaks.length / 4;
  const colours = ["#60c8ff", "#ff9660"];
  for (let ch = 0; ch < 2; ++ch) {
    const middle = top + strip * ch + strip / 2;
    g.fillStyle = colours[ch];
    for (let c = 0; c < columns; ++c) {
      const lo = page.peaks[4 * c + 2 * ch], hi = page.peaks[4 * c + 2 * ch + 1];
      const x = (c / columns) * w;
      g.fillRect(x, middle - hi * (strip / 2), Math.max(1, w / columns), Math.max(1, (hi - lo) * (strip / 2)));
    }
  }
  g.font = "12px system-ui, sans-serif";
  for (const sec of page.sections) {
    const x = (page.session.frameOfTick(sec.tick) / page.report.frames) * w;
    g.fillStyle = "#8c93a6";
    g.fillRect(x, 14, 1, h - 14);
    g.fillStyle = "#dfe3ec";
    g.fillText(sec.name, x + 3, 12);
  }
  const x = (page.cursor / page.report.frames) * w;
  g.fillStyle = "#ffffff";
  g.fillRect(x - 1, top - 6, 2, h - top + 6);
}

function setPlaying(playing) {
  page.playing = playing;
  page.$("play").innerHTML = playing ? "&#10074;&#10074; Pause" : "&#9654; Play";
}

async function togglePlay() {
  if (page.playing) {
    page.player.pause();
    page.cursor = page.player.heardFrame();
    setPlaying(false);
  } else {
    if (page.cursor >= page.report.frames) page.cursor = 0;
    setPlaying(true);
    await page.player.start(page.cursor);
    if (page.loopOn) page.player.setLoop(page.loop);
  }
}

function seek(frame) {
  page.cursor = Math.max(0, Math.min(frame, page.report.frames));
  page.player.seek(page.cursor);
  draw();
}

function seekBars(delta) {
  const s = page.session;
  const bar = s.barOf(s.tickAt(page.cursor)) + delta;
  seek(s.frameOfTick(s.barStart(Math.max(1, bar))));
}

function setLoopEdge(edge, frame) {
  const loop = page.loop || { from: 0, to: page.report.frames };
  loop[edge] = Math.round(frame);
  if (loop.from >= loop.to) loop[edge === "from" ? "to" : "from"] = edge === "from" ? page.report.frames : 0;
  page.loop = loop;
  if (page.loopOn) page.player.setLoop(loop);
  draw();
}

function toggleLoop() {
  page.loopOn = !page.loopOn;
  if (page.loopOn && !page.loop) page.loop = { from: 0, to: page.report.frames };
  page.$("loop").classList.toggle("on", page.loopOn);
  page.player.setLoop(page.loopOn ? page.loop : null);
  draw();
}

function save(bytes, name, type) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}

function downloadWav() {
  page.$("status").textContent = "Rendering the WAV…";
  // Let the message show before the render holds the thread.
  setTimeout(() => {
    const started = performance.now();
    save(page.session.wav(), DATA.wavName, "audio/wav");
    const seconds = (performance.now() - started) / 1000;
    page.$("status").textContent = `${DATA.wavName}: rendered in ${seconds.toFixed(1)} s, ${(page.report.frames / RATE / seconds).toFixed(0)}x real time`;
  }, 20);
}

function showSections() {
  const box = page.$("sections");
  box.textContent = "";
  for (const sec of page.sections) {
    const b = document.createElement("button");
    b.textContent = sec.name;
    b.onclick = () => seek(page.session.frameOfTick(sec.tick));
    box.appendChild(b);
  }
}

function wire() {
  page.$("play").onclick = togglePlay;
  page.$("download").onclick = downloadWav;
  page.$("loop").onclick = toggleLoop;
  page.$("goto").onkeydown = (e) => {
    if (e.key !== "Enter") return;
    const frame = parsePosition(e.target.value);
    page.$("status").textContent = frame === null ? `no such position: ${e.target.value}` : "";
    if (frame !== null) seek(frame);
  };
  page.$("picture").onclick = (e) => {
    const r = e.target.getBoundingClientRect();
    const frame = ((e.clientX - r.left) / r.width) * page.report.frames;
    if (e.shiftKey) setLoopEdge("to", frame);
    else seek(frame);
  };
  document.addEventListener("keydown", (e) => {
    if (e.target.tagName === "INPUT" || e.target.tagName === "TEXTAREA") return;
    const actions = {
      " ": togglePlay,
      ArrowLeft: () => seekBars(-1),
      ArrowRight: () => seekBars(1),
      Home: () => seek(0),
      "[": () => setLoopEdge("from", page.cursor),
      "]": () => setLoopEdge("to", page.cursor),
      l: toggleLoop,
      w: downloadWav,
      g: () => page.$("goto").focus(),
    };
    if (!actions[e.key] || e.target.tagName === "BUTTON" && e.key === " ") return;
    e.preventDefault();
    actions[e.key]();
  });
  const follow = () => {
    if (page.playing) page.cursor = page.player.heardFrame();
    page.$("where").textContent = describePosition(page.cursor);
    draw();
    requestAnimationFrame(follow);
  };
  requestAnimationFrame(follow);
}

page.ready = startSession().then(() => {
  const r = page.report;
  const generators = r.machines.filter((m) => m.generator).length;
  page.$("facts").textContent = `${timeText(r.frames)} · ${r.bars} bars · ${r.ticks} ticks · ${r.machines.length - 1} machines, ${generators} generators · rendered in this page, bit for bit as zeb render`;
  showSections();
  wire();
  draw();
  if (globalThis.startStudio) startStudio(page);
});
