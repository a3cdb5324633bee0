// The zeb player's AudioWorkletProcessor: renders whole ticks just in time,
// inside the audio thread, on an instance of zeb_web of its own. The
// loader and web/zeb.js come first in the same worklet module.
//
// At a context rate of 44,100 Hz each output frame is a frame of the
// render (its 16-bit sample over 32,768), to the bit. At any other rate
// the render is resampled by linear interpolation between its two nearest
// frames: simple and cheap in the audio thread, at the cost of some
// aliasing and a slight treble loss; the WAV download is always exact.
const kSongRate = 44100;
const kReportEvery = 8;  // quanta between position messages (about 23 ms)

class ZebPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.session = ZebSession.create(o.wasm);
    this.loaded = this.session.load(new Uint8Array(o.module)).ok;
    this.playing = !!o.playing;
    this.loop = null;  // {from, to} in frames of the song
    this.step = kSongRate / sampleRate;
    this.exact = sampleRate === kSongRate;
    this.phase = 0;  // the resampler's place between the frames a and b
    this.a = [0, 0];
    this.b = [0, 0];
    this.left = new Float32Array(128);
    this.right = new Float32Array(128);
    this.quanta = 0;
    this.ended = false;
    this.version = 0;  // versions taken over from the studio
    this.offered = false;  // a version is on its way
    this.credit = 0;   // ms a seek or a new version's chase may still take
    this.peak = 0;     // the loudest sample since the last report
    if (o.loop) this.command({ type: "loop", loop: o.loop });
    // An offline render waits for its start; a live one starts in silence.
    if (o.startFrame && o.waitForStart) this.session.seekFrame(o.startFrame);
    else if (o.startFrame) this.seek(o.startFrame);
    this.port.onmessage = (e) => this.command(e.data);
  }

  command(c) {
    if (c.type === "play") this.playing = true;
    else if (c.type === "pause") this.playing = false;
    else if (c.type === "seek") this.seek(c.frame);
    else if (c.type === "loop") {
      this.loop = c.loop;
      this.session.setLoop(c.loop);
    }
    else if (c.type === "mix") this.session.setMix(c.muted, c.solo);
    else if (c.type === "version") this.takeVersion(c);
    this.report();
  }

  // Begun here, run on in the quanta's spare time (spend): a seek far
  // ahead runs every tick before it, which may take seconds, and the audio
  // thread must never wait for it. Silence until it is there.
  seek(frame) {
    this.session.seekFrameBegin(Math.max(0, Math.floor(frame)));
    this.seeking = true;
    this.phase = 0;
    this.primed = false;
    this.ended = false;
  }

  // A new version of the song from the studio. Its engine catches up with
  // the one playing in the spare time of each quantum (chase), and the
  // next tick rendered after it has is the new version's: the old one
  // plays on without a gap meanwhile.
  takeVersion(c) {
    if (c.mix) this.session.setMix(c.mix.muted, c.mix.solo);
    this.offered = this.session.offer(new Uint8Array(c.module)).ok;
  }

  // About 40 % of each quantum's time for a seek or a new version's chase,
  // in whole ticks, their cost measured as they run (Date.now's
  // milliseconds, averaged by the credit that carries over). `step` runs
  // one tick and is true while there is more to do.
  spend(step) {
    this.credit = Math.min(this.credit + (0.4 * 1000 * 128) / sampleRate, 20);
    while (this.credit > 0) {
      const started = Date.now();
      const more = step();
      this.credit -= Math.max(Date.now() - started, 0.05);
      if (!more) return false;
    }
    return true;
  }

  // Song frames into left/right[0, n). The session loops the region
  // itself; its jump back is a seek (at once from the second pass on, from
  // the snapshot kept at the loop's start), which, when it still has ticks
  // to run, the quanta's spare time runs like any other.
  pull(n) {
    const given = this.session.readFloat(this.left.subarray(0, n), this.right.subarray(0, n));
    if (given < n && this.session.pending()) this.seeking = true;
    this.left.fill(0, given);
    this.right.fill(0, given);
    return given;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    // Pending work is a seek's, or else a new version's chase.
    if (this.seeking) this.seeking = this.spend(() => this.session.work(1));
    else if (this.offered) this.spend(() => this.session.work(1));
    if (this.loaded && this.playing && !this.ended && !this.seeking) {
      if (this.exact) {
        const n = this.pull(frames);
        out[0].set(this.left.subarray(0, n));
        if (out[1]) out[1].set(this.right.subarray(0, n));
        if (n < frames && !this.seeking) this.finish();
      } else {
        this.resample(out, frames);
      }
    }
    // Caught up, the offered version plays from the next tick boundary on.
    if (this.offered && !this.seeking && !this.session.pending()) {
      this.offered = false;
      this.version += 1;
    }
    for (const channel of out) for (const x of channel) this.peak = Math.max(this.peak, Math.abs(x));
    if (++this.quanta % kReportEvery === 0) this.report();
    return true;
  }

  resample(out, frames) {
    const next = () => {
      this.a = this.b;
      if (this.pull(1) === 0) return false;
      this.b = [this.left[0], this.right[0]];
      return true;
    };
    if (!this.primed) {
      this.primed = true;
      if (!next()) return this.seeking || this.finish();
      this.a = this.b;
    }
    for (let i = 0; i < frames; ++i) {
      while (this.phase >= 1) {
        this.phase -= 1;
        if (!next()) return this.seeking || this.finish();
      }
      const t = this.phase;
      out[0][i] = this.a[0] + (this.b[0] - this.a[0]) * t;
      if (out[1]) out[1][i] = this.a[1] + (this.b[1] - this.a[1]) * t;
      this.phase += this.step;
    }
  }

  finish() {
    this.ended = true;
    this.playing = false;
    this.report("ended");
  }

  // Where the render stands, and when: the page works out what is heard.
  report(type = "position") {
    const frame = this.session.positionFrame();
    const seeking = !!this.seeking;
    this.port.postMessage({ type, frame, time: currentTime, playing: this.playing, seeking, version: this.version, peak: this.peak });
    this.peak = 0;
  }
}

registerProcessor("zeb-player", ZebPlayer);
