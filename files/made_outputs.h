// The outputs a command wrote, noted so that running it again may replace
// them: a musician renders a song, edits it and renders it again, and the
// WAV of the last render is no file of anyone else's. A file is recognised
// by where it lives and what it is (device, inode, size and modification
// time, to the nanosecond): one changed since, or written by anything else,
// is not, and stays refused without --force.
//
// The notes are kept in $XDG_CACHE_HOME/zeb/made-outputs (else
// ~/.cache/zeb/made-outputs), the latest 1,000; without a home there are
// none, and nothing is replaced. Commands that note at the same time take
// turns, through a lock on made-outputs.lock beside the list.
#pragma once

#include <string>

namespace zeb::files {

// Whether the file at `path` is one a command noted with NoteMadeOutput and
// has not changed since.
bool IsMadeOutput(const std::string& path);

// Notes the file now at `path` (just put in place) as made by zeb.
void NoteMadeOutput(const std::string& path);

}  // namespace zeb::files
