// The page's side of the player: one AudioContext, the worklet
// (web/player_worklet.js) with the song, and the position heard, worked out
// from the worklet's reports and the context's output latency.
class ZebPlayer {
  // code: the loader and web/zeb.js as text; wasm: the .wasm bytes.
  constructor(code, workletCode, wasm, module) {
    this.code = code;
    this.workletCode = workletCode;
    this.wasm = wasm;
    this.module = module;
    this.node = null;
    this.last = { frame: 0, time: 0, playing: false };
    this.onstate = () => {};
  }

  // The worklet's module, from the page itself: a page opened from disk
  // loads nothing else.
  workletUrl() {
    const source = this.code + "\n" + this.workletCode;
    return URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  }

  // A node rendering the song from startFrame into `context`.
  async makeNode(context, startFrame, playing, waitForStart = false, loop = null) {
    await context.audioWorklet.addModule(this.workletUrl());
    const node = new AudioWorkletNode(context, "zeb-player", {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { wasm: this.wasm, module: this.module, startFrame, playing, waitForStart, loop },
    });
    node.connect(context.destination);
    return node;
  }

  async start(startFrame) {
    if (!this.context) {
      this.context = new AudioContext({ sampleRate: 44100, latencyHint: "playback" });
      this.node = await this.makeNode(this.context, startFrame, true);
      this.node.port.onmessage = (e) => {
        this.last = e.data;
        this.onstate(e.data);
      };
    } else {
      this.send({ type: "seek", frame: startFrame });
      this.send({ type: "play" });
    }
    await this.context.resume();
  }

  send(message) {
    if (this.node) this.node.port.postMessage(message);
  }
  pause() {
    this.send({ type: "pause" });
  }
  seek(frame) {
    this.send({ type: "seek", frame });
    this.last = { frame, time: this.context ? this.context.currentTime : 0, playing: this.last.playing };
  }
  setLoop(loop) {
    this.send({ type: "loop", loop });
  }
  setMix(muted, solo) {
    this.send({ type: "mix", muted, solo });
  }
  newVersion(module, mix) {
    this.module = module;
    this.send({ type: "version", module, mix });
  }

  // The song frame leaving the speakers now: what the worklet last
  // rendered, moved on by the time since, less what the device holds back.
  heardFrame() {
    if (!this.context || !this.last.playing || this.last.seeking) return this.last.frame;
    const latency = (this.context.outputLatency || 0) + (this.context.baseLatency || 0);
    const ahead = (this.context.currentTime - this.last.time - latency) * 44100;
    return Math.max(0, this.last.frame + ahead);
  }

  // The song from startFrame, `frames` frames, through the same worklet in
  // an OfflineAudioContext at `rate` (looping a region {from, to} when
  // given): the channels' data.
  async renderOffline(startFrame, frames, rate = 44100, loop = null) {
    const context = new OfflineAudioContext(2, frames, rate);
    await this.makeNode(context, startFrame, true, true, loop);
    const buffer = await context.startRendering();
    return [buffer.getChannelData(0), buffer.getChannelData(1)];
  }
}
