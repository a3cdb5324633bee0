// ZebSession: libzeb's C API (include/zeb/zeb.h) compiled to WebAssembly
// (zeb_web.wasm) as a JavaScript object, for a page, an audio worklet and
// node alike. Needs the loader zeb_web.js (createZebWeb) evaluated first.
// The header is the reference: each method here is one call or a few, with
// JavaScript's types (frames as numbers, 64-bit values as BigInt inside).
// UTF-8 bytes of a string: an audio worklet's scope has no TextEncoder.
function utf8(text) {
  if (typeof TextEncoder !== "undefined") return new TextEncoder().encode(text);
  const bytes = [];
  for (const c of text) {
    const u = c.codePointAt(0);
    if (u < 0x80) bytes.push(u);
    else if (u < 0x800) bytes.push(0xc0 | (u >> 6), 0x80 | (u & 63));
    else if (u < 0x10000) bytes.push(0xe0 | (u >> 12), 0x80 | ((u >> 6) & 63), 0x80 | (u & 63));
    else bytes.push(0xf0 | (u >> 18), 0x80 | ((u >> 12) & 63), 0x80 | ((u >> 6) & 63), 0x80 | (u & 63));
  }
  return new Uint8Array(bytes);
}

class ZebSession {
  // Synchronously, as an audio worklet's constructor needs. The loader
  // binds the instance's exports as soon as the hook returns, so the
  // instance is made there and then: from bytes, or from a module compiled
  // before (a page's main thread compiles only asynchronously).
  static create(wasm) {
    return new ZebSession(
      createZebWeb({
        instantiateWasm(imports, receive) {
          const compiled = wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm);
          const instance = new WebAssembly.Instance(compiled, imports);
          receive(instance);
          return instance.exports;
        },
        print() {},
        printErr() {},
      })
    );
  }

  // On a page's main thread.
  static async createAsync(wasmBytes) {
    return ZebSession.create(await WebAssembly.compile(wasmBytes));
  }

  constructor(module) {
    this.m = module;
    this.song = module._zeb_song_new();
    this.scratchBytes = 0;
    this.word = module._malloc(8);  // an out-parameter's room
  }

  // Copies bytes into the instance's memory; the caller frees them.
  put(bytes) {
    const p = this.m._malloc(Math.max(bytes.length, 1));
    this.m.HEAPU8.set(bytes, p);
    return p;
  }
  string(text) {
    return this.put(utf8(text + "\0"));
  }
  text(pointer) {
    return this.m.UTF8ToString(pointer);
  }
  // {ok, error}: the error as the zeb command words it.
  result(code) {
    return { ok: code === 0, error: code === 0 ? "" : this.text(this.m._zeb_error(this.song)) };
  }

  // A module's bytes.
  load(bytes) {
    const p = this.put(bytes);
    const code = this.m._zeb_open_module(this.song, p, bytes.length);
    this.m._free(p);
    return this.result(code);
  }

  // A new version while playing: taken over at a tick boundary once work()
  // has brought it to the tick being rendered.
  offer(bytes) {
    const p = this.put(bytes);
    const code = this.m._zeb_offer_module(this.song, p, bytes.length);
    this.m._free(p);
    return this.result(code);
  }

  // Runs up to `ticks` ticks of a pending seek or new version; true while
  // work is left. Once called, reads never run that work themselves.
  work(ticks) {
    return this.m._zeb_work(this.song, ticks) === 1;
  }
  pending() {
    return this.work(0);
  }

  // Song text: {ok, error, errors, warnings, ...} (report()); on errors the
  // song before plays on.
  compile(text, file) {
    const encoded = utf8(text);
    const p = this.put(encoded);
    const name = this.string(file);
    const folder = this.string("/");
    const code = this.m._zeb_open_song_text(this.song, p, encoded.length, name, folder);
    for (const q of [p, name, folder]) this.m._free(q);
    return Object.assign(this.result(code), this.report());
  }

  // Errors and warnings of the last song compiled, and the loaded song's
  // ticks, frames, bars, machines and sections (in the order of their ticks).
  report() {
    const m = this.m, s = this.song;
    const report = { errors: [], warnings: [] };
    for (let i = 0; i < m._zeb_diagnostic_count(s); ++i) {
      (m._zeb_diagnostic_is_error(s, i) ? report.errors : report.warnings).push({
        line: m._zeb_diagnostic_line(s, i),
        column: m._zeb_diagnostic_column(s, i),
        message: this.text(m._zeb_diagnostic_message(s, i)),
        text: this.text(m._zeb_diagnostic_text(s, i)),
      });
    }
    const machines = m._zeb_machine_count(s);
    if (machines === 0) return report;
    report.ticks = m._zeb_length_ticks(s);
    report.frames = Number(m._zeb_length_frames(s));
    report.bars = m._zeb_bar_count(s);
    report.machines = [];
    for (let i = 0; i < machines; ++i)
      report.machines.push({
        name: this.text(m._zeb_machine_name(s, i)),
        kind: this.text(m._zeb_machine_kind(s, i)),
        generator: m._zeb_machine_is_generator(s, i) === 1,
      });
    report.sections = [];
    for (let i = 0; i < m._zeb_section_count(s); ++i)
      report.sections.push({ name: this.text(m._zeb_section_name(s, i)), tick: Number(m._zeb_section_tick(s, i)) });
    return report;
  }

  // The loaded module's bytes, for a download.
  moduleBytes() {
    const p = this.m._zeb_module_bytes(this.song, this.word);
    return this.m.HEAPU8.slice(p, p + this.m.HEAPU32[this.word >> 2]);
  }

  // The timeline.
  frameOfTick(tick) {
    return Number(this.m._zeb_frame_of_tick(this.song, BigInt(Math.floor(tick))));
  }
  tickAt(frame) {
    return this.m._zeb_tick_at_frame(this.song, BigInt(Math.floor(frame)));
  }
  barOf(tick) {
    this.m._zeb_bar_beat_of_tick(this.song, BigInt(Math.floor(tick)), this.word, 0, 0);
    return this.m.HEAP32[this.word >> 2];
  }
  barStart(bar) {
    return Number(this.m._zeb_tick_of_bar(this.song, bar));
  }

  // A frame of the song, reached before this returns.
  seekFrame(frame) {
    this.seekFrameBegin(frame);
    while (this.work(1 << 20));
  }
  seek(tick, offset = 0) {
    this.seekFrame(this.frameOfTick(tick) + offset);
  }
  // A seek in steps, for the audio thread: work(ticks) is true while it goes on.
  seekFrameBegin(frame) {
    this.m._zeb_seek_frame(this.song, BigInt(Math.max(0, Math.floor(frame))));
  }
  // A loop over frames [from, to) of the song, for ever; null for none.
  setLoop(loop) {
    if (loop) this.m._zeb_set_loop_frames(this.song, BigInt(Math.floor(loop.from)), BigInt(Math.floor(loop.to)), 0);
    else this.m._zeb_clear_loop(this.song);
  }
  positionFrame() {
    return Number(this.m._zeb_position_frame(this.song));
  }

  scratch(bytes) {
    if (bytes > this.scratchBytes) {
      if (this.scratchBytes) this.m._free(this.scratchPointer);
      this.scratchPointer = this.m._malloc(bytes);
      this.scratchBytes = bytes;
    }
    return this.scratchPointer;
  }

  // Up to left.length frames into two Float32Arrays (sample / 32768, the
  // render's 16-bit samples exactly); returns the frames given.
  readFloat(left, right) {
    const frames = left.length;
    const p = this.scratch(8 * frames);
    const n = Math.max(this.m._zeb_read_float(this.song, p, frames), 0);
    const heap = this.m.HEAPF32.subarray(p >> 2, (p >> 2) + 2 * n);
    for (let i = 0; i < n; ++i) {
      left[i] = heap[2 * i];
      right[i] = heap[2 * i + 1];
    }
    return n;
  }

  // Up to `frames` frames of interleaved 16-bit samples.
  readPcm(frames) {
    const p = this.scratch(4 * frames);
    const n = Math.max(this.m._zeb_read_s16(this.song, p, frames), 0);
    return this.m.HEAP16.slice(p >> 1, (p >> 1) + 2 * n);
  }

  // Machines by number.
  setMix(muted, solo) {
    const m = this.string(muted.join(",")), s = this.string(solo.join(","));
    this.m._zeb_set_mix(this.song, m, s);
    this.m._free(m);
    this.m._free(s);
  }

  // columns x [left min, left max, right min, right max] of the whole song.
  peaks(columns) {
    const p = this.m._malloc(16 * columns);
    this.m._zeb_draw_peaks(this.song, columns, p);
    const values = this.m.HEAPF32.slice(p >> 2, (p >> 2) + 4 * columns);
    this.m._free(p);
    return values;
  }

  // The whole song as `zeb render` writes its WAV, byte for byte.
  wav() {
    const frames = this.report().frames;
    const out = new Uint8Array(44 + frames * 4);
    const header = new DataView(out.buffer);
    const text = (at, s) => [...s].forEach((c, i) => (out[at + i] = c.charCodeAt(0)));
    text(0, "RIFF");
    header.setUint32(4, 36 + frames * 4, true);
    text(8, "WAVEfmt ");
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // PCM
    header.setUint16(22, 2, true);  // stereo
    header.setUint32(24, 44100, true);
    header.setUint32(28, 44100 * 4, true);
    header.setUint16(32, 4, true);
    header.setUint16(34, 16, true);
    text(36, "data");
    header.setUint32(40, frames * 4, true);
    this.seekFrame(0);
    const chunk = 1 << 16;
    for (let at = 0; at < frames; ) {
      const pcm = this.readPcm(chunk);
      if (pcm.length === 0) break;
      out.set(new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength), 44 + at * 4);
      at += pcm.length / 2;
    }
    return out;
  }
}

if (typeof module === "object" && module.exports) module.exports = ZebSession;
