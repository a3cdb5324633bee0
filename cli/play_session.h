// What `zeb play` does while the sound plays: reads the keys (space pauses,
// q quits, left and right seek by a bar), recompiles a watched song when a
// file of its folder is saved and switches to the new version, and keeps a
// status line of what is being heard.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/folder_watch.h"
#include "cli/input.h"
#include "cli/positions.h"
#include "cli/terminal_keys.h"
#include "playback/song_stream.h"
#include "playback/stream_player.h"

namespace zeb::cli {

struct PlayRequest {
  std::string input;     // module, song, or empty for the embedded song
  std::string from, to;  // positions as given, empty for the song's ends
  int32_t passes = 1;    // 0 for ever
  bool watch = false;
  int threads = 1;  // render threads of each engine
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
// the option, when a position does not fit the song.
std::shared_ptr<const PlayVersion> MakeVersion(LoadedModule input, const PlayRequest& request, int32_t number,
                                               std::string& error);

// What the stream plays of a version.
StreamProgram ProgramOf(const std::shared_ptr<const PlayVersion>& version, int threads);

class PlaySession {
 public:
  PlaySession(const PlayRequest& request, std::shared_ptr<const PlayVersion> first, SongStream& stream,
              StreamPlayer& player, TerminalKeys& keys, FolderWatch& watch);

  // Until the stream has been heard to its end, q, or a stop signal; returns
  // the exit code.
  int Run();

 private:
  void OnKey(Key key);
  void Seek(int bars);
  void Recompile();
  void ShowStatus();
  // A line above the status line.
  void Say(const std::string& message);
  void ClearStatus();

  const PlayRequest& request_;
  SongStream& stream_;
  StreamPlayer& player_;
  TerminalKeys& keys_;
  FolderWatch& watch_;                                              // open when the request watches a song
  std::map<int32_t, std::shared_ptr<const PlayVersion>> versions_;  // by version number
  std::shared_ptr<const PlayVersion> latest_;
  bool statusShown_ = false;
  const bool statusWanted_;
  bool paused_ = false;
  bool quit_ = false;
  std::string lastSave_;  // how the last save went, for the status line
  // A seek asked for and not heard yet: further seeks count from it.
  std::optional<int32_t> seekTarget_;
  int32_t jumpsWhenAsked_ = 0;
  // What was heard last: the status line keeps it through silences.
  TickStamp heard_;
  int32_t heardInto_ = -1;  // frames of the heard piece played, -1 before any
  std::optional<std::chrono::steady_clock::time_point> changedAt_;
};

}  // namespace zeb::cli
