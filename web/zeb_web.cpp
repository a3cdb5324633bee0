// The C API of zeb's WebAssembly build: one PlayingSession per instance, driven
// from JavaScript (web/zeb.js wraps it). Text crosses as UTF-8 in memory the
// caller gets from zw_alloc; what a call returns by pointer stays valid
// until the next call of the same kind.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>

#include "engine/machine_kind.h"
#include "renderer/wav_file.h"
#include "session/playing_session.h"
#include "songs/language/compiler.h"

namespace {

zeb::PlayingSession& Session() {
  static zeb::PlayingSession session;
  return session;
}

// The last song compiled: its errors and warnings for zw_report.
zeb::song::CompileResult compiled;

std::string text;       // the last string handed out
std::string errorText;  // a song's first error, when the last call compiled one
std::vector<float> peaks;
std::vector<uint8_t> header;

void Quote(std::string& out, const std::string& s) {
  out += '"';
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char* const kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void Diagnostics(std::string& out, const char* key, const std::vector<zeb::song::Diagnostic>& list) {
  out += "\"";
  out += key;
  out += "\":[";
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& d = list[i];
    out += (i ? ",{" : "{");
    out += "\"line\":" + std::to_string(d.line) + ",\"column\":" + std::to_string(d.column) + ",\"message\":";
    Quote(out, d.message);
    out += ",\"text\":";
    Quote(out, d.Describe());
    out += "}";
  }
  out += "]";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* zw_alloc(int bytes) { return std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)); }
EMSCRIPTEN_KEEPALIVE void zw_free(void* p) { std::free(p); }

// 1 when the module (or song) plays; else zw_error says why.
EMSCRIPTEN_KEEPALIVE int zw_load_module(const uint8_t* bytes, int size) {
  compiled = {};
  errorText.clear();
  return Session().Load({bytes, bytes + size}) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zw_compile_song(const char* song, int size, const char* file) {
  compiled = zeb::song::CompileSong({song, static_cast<size_t>(size)}, file, "/");
  if (!compiled.Ok()) {
    errorText = compiled.errors.front().Describe();
    return 0;
  }
  errorText.clear();
  return Session().Load(compiled.module, {compiled.machineNames, compiled.sections}) ? 1 : 0;
}
// A new version while playing (PlayingSession::OfferVersion), and the chase
// that brings it to the tick being rendered (zw_chase is 1 while it is
// behind); zw_chasing is 1 until the version is taken over.
EMSCRIPTEN_KEEPALIVE int zw_offer_module(const uint8_t* bytes, int size) {
  errorText.clear();
  return Session().OfferVersion({bytes, bytes + size}, Session().Facts()) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zw_chase(int ticks) { return Session().Chase(ticks) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int zw_chasing() { return Session().Chasing() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* zw_error() {
  return (errorText.empty() ? Session().Error() : errorText).c_str();
}

// The last song's errors and warnings, and the loaded module's machines,
// sections and length, as JSON.
EMSCRIPTEN_KEEPALIVE const char* zw_report() {
  auto& session = Session();
  text = "{";
  Diagnostics(text, "errors", compiled.errors);
  text += ",";
  Diagnostics(text, "warnings", compiled.warnings);
  if (session.Loaded()) {
    const zeb::Engine& engine = session.Running();
    text += ",\"ticks\":" + std::to_string(engine.songLength);
    text += ",\"frames\":" + std::to_string(engine.tempo.TotalFrames());
    text += ",\"bars\":" + std::to_string(engine.tempo.Bars());
    text += ",\"machines\":[";
    for (int m = 0; m < engine.machineCount; ++m) {
      const zeb::MachineKind* kind = engine.kinds[m];
      const auto& names = session.Facts().machineNames;
      text += m ? ",{" : "{";
      text += "\"name\":";
      Quote(text, m < static_cast<int>(names.size()) ? names[m] : "");
      text += ",\"kind\":";
      Quote(text, m == 0 ? "master" : kind ? kind->name : "");
      text += std::string(",\"generator\":") + (kind && kind->generator ? "true" : "false") + "}";
    }
    text += "],\"sections\":[";
    bool first = true;
    for (const auto& [name, tick] : session.Facts().sections) {
      text += first ? "{" : ",{";
      first = false;
      text += "\"name\":";
      Quote(text, name);
      text += ",\"tick\":" + std::to_string(tick) + "}";
    }
    text += "]";
  }
  text += "}";
  return text.c_str();
}

// The loaded module's bytes, for a download.
EMSCRIPTEN_KEEPALIVE const uint8_t* zw_module() { return Session().Module().data(); }
EMSCRIPTEN_KEEPALIVE int zw_module_size() { return static_cast<int>(Session().Module().size()); }

// The timeline (engine/tempo_map.h); frames as doubles, which hold them exactly.
EMSCRIPTEN_KEEPALIVE double zw_frame_of_tick(int tick) {
  return static_cast<double>(Session().Running().tempo.FrameOf(tick));
}
EMSCRIPTEN_KEEPALIVE int zw_tick_at(double frame) {
  return Session().Running().tempo.TickAt(static_cast<int64_t>(frame));
}
EMSCRIPTEN_KEEPALIVE int zw_bar_of(int tick) { return Session().Running().tempo.BarOf(tick); }
EMSCRIPTEN_KEEPALIVE int zw_bar_start(int bar) { return static_cast<int>(Session().Running().tempo.BarStart(bar)); }

EMSCRIPTEN_KEEPALIVE void zw_seek(int tick, int offset) { Session().Seek({tick, offset}); }
// A seek in steps (PlayingSession::BeginSeek): zw_seek_step is 1 while it goes on.
EMSCRIPTEN_KEEPALIVE void zw_seek_begin(int tick, int offset) { Session().BeginSeek({tick, offset}); }
EMSCRIPTEN_KEEPALIVE int zw_seek_step(int ticks) { return Session().StepSeek(ticks) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void zw_region_start(int tick) { Session().SetRegionStart(tick); }
EMSCRIPTEN_KEEPALIVE int zw_position_tick() { return Session().Position().tick; }
EMSCRIPTEN_KEEPALIVE int zw_position_offset() { return Session().Position().offset; }
EMSCRIPTEN_KEEPALIVE int zw_read_float(float* left, float* right, int frames) {
  return Session().ReadFloat(left, right, frames);
}
EMSCRIPTEN_KEEPALIVE int zw_read_pcm(int16_t* interleaved, int frames) {
  return Session().ReadPcm(interleaved, frames);
}

EMSCRIPTEN_KEEPALIVE void zw_set_mix(const int* muted, int mutedCount, const int* solo, int soloCount) {
  Session().SetMix({muted, static_cast<size_t>(mutedCount)}, {solo, static_cast<size_t>(soloCount)});
}

// columns x {left min, left max, right min, right max} of the whole song.
EMSCRIPTEN_KEEPALIVE const float* zw_peaks(int columns) {
  peaks = Session().DrawPeaks(columns).values;
  return peaks.data();
}

// The header `zeb render` writes before dataBytes of samples.
EMSCRIPTEN_KEEPALIVE const uint8_t* zw_wav_header(double dataBytes, int* size) {
  header = zeb::WavHeader(static_cast<uint32_t>(dataBytes));
  *size = static_cast<int>(header.size());
  return header.data();
}

}  // extern "C"
