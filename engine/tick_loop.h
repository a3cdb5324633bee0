// The tick loop: turns a started engine into 16-bit stereo frames, one mixer
// call per tick. Every consumer of the engine renders through it: the WAV
// writer, the players, the tools.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine.h"

namespace zeb {

struct TickBlock {
  int32_t tick = 0;              // j, counting from 0
  const float* mix = nullptr;    // the master buffer, 2 x frames floats
  const int16_t* pcm = nullptr;  // the converted samples, 2 x frames
  int frames = 0;
  uint8_t masterVolume = 254;  // the volume the conversion used
};

// Called once per rendered tick; returning false stops rendering.
using TickSink = std::function<bool(const TickBlock&)>;

// Renders ticks 0 to ticks - 1: for each, ApplyRow of every machine, the
// master-track step, songPosition + 1, Mix, ConvertToPcm, then sink. Returns
// false when the sink stopped it.
bool RenderTicks(Engine& engine, int32_t ticks, const TickSink& sink);

// Renders the song's next tick exactly as RenderTicks does: BeginTick, one
// Mix of the whole tick, ConvertToPcm. mix and pcm hold 2 x engine.longestTick
// values; the tick must lie within the song, whose ticks alone longestTick
// covers. Returns the tick's frames.
int RenderTick(Engine& engine, float* mix, int16_t* pcm);

// Frames [from, to) of the song's render, from a song just started: the
// ticks before `from` run silently (RunTicksSilently), then `started` is
// called (a tap on the master goes on there), and every tick from there on
// is rendered whole, as RenderTicks renders it, and handed to the sink with
// the frames of the slice in it. Returns false when the sink stopped it.
using SliceSink = std::function<bool(const TickBlock& tick, int first, int frames)>;
bool RenderSlice(Engine& engine, SongPoint from, SongPoint to, const SliceSink& sink,
                 const std::function<void()>& started = {});

// Runs the song's next ticks as RenderTicks does but keeps no output: what a
// machine does in a tick depends on every tick before it, so reaching tick t
// takes all of them, mixed in full, and never an approximation. Before each
// tick, keepGoing (when given) may stop the run. Returns the ticks run.
int32_t RunTicksSilently(Engine& engine, int32_t ticks, const std::function<bool()>& keepGoing = {});

}  // namespace zeb
