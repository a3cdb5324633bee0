// ZebSession: the C API of zeb_web.wasm (web/zeb_web.cpp) as a JavaScript
// object, for a page, an audio worklet and node alike. Needs the loader
// zeb_web.js (createZebWeb) evaluated first.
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
    this.scratchFrames = 0;
  }

  // Copies bytes into the instance's memory; the caller frees them.
  put(bytes) {
    const p = this.m._zw_alloc(bytes.length);
    this.m.HEAPU8.set(bytes, p);
    return p;
  }

  string(text) {
    return this.put(new TextEncoder().encode(text + "\0"));
  }

  // A module's bytes: {ok, error}, the error as `zeb render` words it.
  load(bytes) {
    const p = this.put(bytes);
    const ok = this.m._zw_load_module(p, bytes.length) === 1;
    this.m._zw_free(p);
    return { ok, error: ok ? "" : this.m.UTF8ToString(this.m._zw_error()) };
  }

  // A new version while playing: taken over at a tick boundary once the
  // chase has brought it to the tick being rendered.
  offer(bytes) {
    const p = this.put(bytes);
    const ok = this.m._zw_offer_module(p, bytes.length) === 1;
    this.m._zw_free(p);
    return { ok, error: ok ? "" : this.m.UTF8ToString(this.m._zw_error()) };
  }
  // True while the offered version is still behind the one playing.
  chase(ticks) {
    return this.m._zw_chase(ticks) === 1;
  }
  chasing() {
    return this.m._zw_chasing() === 1;
  }

  // Song text: {ok, error, errors, warnings, ...} (report()).
  compile(text, file) {
    const encoded = new TextEncoder().encode(text);
    const p = this.put(encoded);
    const name = this.string(file);
    const ok = this.m._zw_compile_song(p, encoded.length, name) === 1;
    this.m._zw_free(p);
    this.m._zw_free(name);
    return Object.assign({ ok, error: ok ? "" : this.m.UTF8ToString(this.m._zw_error()) }, this.report());
  }

  // Errors and warnings of the last song, and the loaded module's ticks,
  // frames, bars, machines and sections.
  report() {
    return JSON.parse(this.m.UTF8ToString(this.m._zw_report()));
  }

  moduleBytes() {
    const p = this.m._zw_module();
    return this.m.HEAPU8.slice(p, p + this.m._zw_module_size());
  }

  frameOfTick(tick) {
    return this.m._zw_frame_of_tick(tick);
  }
  tickAt(frame) {
    return this.m._zw_tick_at(frame);
  }
  barOf(tick) {
    return this.m._zw_bar_of(tick);
  }
  barStart(bar) {
    return this.m._zw_bar_start(bar);
  }

  // A frame of the song: its tick and the frames of the tick before it.
  seekFrame(frame) {
    const tick = this.tickAt(frame);
    this.m._zw_seek(tick, frame - this.frameOfTick(tick));
  }
  seek(tick, offset = 0) {
    this.m._zw_seek(tick, offset);
  }
  // A seek in steps, for the audio thread: seekStep(ticks) is true while it goes on.
  seekFrameBegin(frame) {
    const tick = this.tickAt(frame);
    this.m._zw_seek_begin(tick, frame - this.frameOfTick(tick));
  }
  seekStep(ticks) {
    return this.m._zw_seek_step(ticks) === 1;
  }
  // Where a loop starts (a frame, or null): a snapshot is kept there.
  setRegionStart(frame) {
    this.m._zw_region_start(frame === null ? -1 : this.tickAt(frame));
  }
  positionFrame() {
    return this.frameOfTick(this.m._zw_position_tick()) + this.m._zw_position_offset();
  }

  scratch(frames) {
    if (frames > this.scratchFrames) {
      if (this.scratchFrames) this.m._zw_free(this.scratchPointer);
      this.scratchPointer = this.m._zw_alloc(8 * frames);
      this.scratchFrames = frames;
    }
    return this.scratchPointer;
  }

  // Up to left.length frames into two Float32Arrays (sample / 32768, the
  // render's 16-bit samples exactly); returns the frames given.
  readFloat(left, right) {
    const frames = left.length;
    const p = this.scratch(frames);
    const n = this.m._zw_read_float(p, p + 4 * frames, frames);
    const heap = this.m.HEAPF32;
    left.set(heap.subarray(p >> 2, (p >> 2) + n));
    right.set(heap.subarray((p >> 2) + frames, (p >> 2) + frames + n));
    return n;
  }

  // Up to `frames` frames of interleaved 16-bit samples.
  readPcm(frames) {
    const p = this.scratch(frames);
    const n = this.m._zw_read_pcm(p, frames);
    return this.m.HEAP16.slice(p >> 1, (p >> 1) + 2 * n);
  }

  setMix(muted, solo) {
    const ints = (list) => this.put(new Uint8Array(new Int32Array(list).buffer));
    const m = ints(muted), s = ints(solo);
    this.m._zw_set_mix(m, muted.length, s, solo.length);
    this.m._zw_free(m);
    this.m._zw_free(s);
  }

  // columns x [left min, left max, right min, right max] of the whole song.
  peaks(columns) {
    const p = this.m._zw_peaks(columns);
    return this.m.HEAPF32.slice(p >> 2, (p >> 2) + 4 * columns);
  }

  // The whole song as `zeb render` writes its WAV, byte for byte.
  wav() {
    const frames = this.report().frames;
    const sizePointer = this.m._zw_alloc(4);
    const h = this.m._zw_wav_header(frames * 4, sizePointer);
    const headerSize = this.m.HEAP32[sizePointer >> 2];
    this.m._zw_free(sizePointer);
    const out = new Uint8Array(headerSize + frames * 4);
    out.set(this.m.HEAPU8.subarray(h, h + headerSize));
    this.seek(0);
    const chunk = 1 << 16;
    for (let at = 0; at < frames; ) {
      const pcm = this.readPcm(chunk);
      if (pcm.length === 0) break;
      out.set(new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength), headerSize + at * 4);
      at += pcm.length / 2;
    }
    return out;
  }
}

if (typeof module === "object" && module.exports) module.exports = ZebSession;
