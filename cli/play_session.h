// What `zeb play` does while the sound plays: reads the keys (space pauses,
// q quits, left and right seek by a bar, digits mute machines 1 to 9, s and
// a digit solo one, 0 clears both), recompiles a watched song when a file of
// its folder is saved and switches to the new version, and keeps a status
// line of what is being heard.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/folder_watch.h"
#include "cli/input.h"
#include "session/positions.h"
#include "cli/terminal_keys.h"
#include "playback/live_player.h"
#include "playback/sdl_audio_output.h"
#include "songs/language/audition.h"

namespace zeb::cli {

struct PlayRequest {
  std::string input;     // module, song, or empty for the embedded song
  std::string from, to;  // positions as given, empty for the song's ends
  int32_t passes = 1;    // 0 for ever
  bool watch = false;
  int threads = 1;                      // render threads of each engine
  int32_t latencyMs = 50;               // kept queued ahead of the device
  bool exact = false;                   // wait for a new version's exact state
  std::vector<std::string> mute, solo;  // machines, by name or number
  std::optional<song::Audition> audition;
};

// A version of the song with what positions and the status line need.
struct PlayVersion {
  PlayVersion(LoadedModule song, std::string songFile)
      : input(std::move(song)), songFile(std::move(songFile)), timeline(input.bytes) {}
  LoadedModule input;    // valid
  std::string songFile;  // the file a song was compiled from, else empty
  TempoMap timeline;
  SongPoint from, to;  // the region the request's positions give
  int32_t number = 0;
};

// The version of a song that the request plays: null, with a message naming
// the option, when a position does not fit the song. A --to past the end
// is said as a note.
std::shared_ptr<const PlayVersion> MakeVersion(LoadedModule input, const PlayRequest& request, int32_t number,
                                               std::string& error, std::string* note = nullptr);

// What the player plays of a version.
LiveProgram ProgramOf(const std::shared_ptr<const PlayVersion>& version);

class PlaySession {
 public:
  PlaySession(const PlayRequest& request, std::shared_ptr<const PlayVersion> first, LivePlayer& player,
              SdlLiveDevice& device, TerminalKeys& keys, FolderWatch& watch);

  // Until the last pass has been heard, q, or a stop signal; returns the
  // exit code.
  int Run();

 private:
  void OnKey(Key key, int digit);
  void Seek(int direction);
  void ToggleMute(int machine, bool solo);
  void Recompile();
  void ShowStatus();
  std::string Meter();
  std::string MixText() const;
  // A line above the status line.
  void Say(const std::string& message);
  void ClearStatus();

  const PlayRequest& request_;
  LivePlayer& player_;
  SdlLiveDevice& device_;
  TerminalKeys& keys_;
  FolderWatch& watch_;                                              // open when the request watches a song
  std::map<int32_t, std::shared_ptr<const PlayVersion>> versions_;  // by version number
  std::shared_ptr<const PlayVersion> latest_;
  bool statusShown_ = false;
  const bool statusWanted_;
  bool paused_ = false;
  bool quit_ = false;
  bool soloNext_ = false;  // s was typed: the next digit solos
  std::set<int> muted_, solo_;
  std::string lastSave_;  // how the last save went, for the status line
  HeardPosition heard_;
  bool heardAny_ = false;
  int32_t versionSaid_ = 0;  // the newest version said to be heard
  // The peak meter holds its level a while; the clip mark stays longer.
  float meterPeak_ = 0.0f;
  std::chrono::steady_clock::time_point meterSince_, clipSince_;
  int64_t clippedSeen_ = 0;
  uint32_t leadSaid_ = 0;  // the lead said last, or the first
  std::optional<std::chrono::steady_clock::time_point> changedAt_;
};

}  // namespace zeb::cli
