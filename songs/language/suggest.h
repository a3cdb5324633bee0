// "Did you mean ...?": the nearest of the words a place accepts, for the
// messages that refuse a word (a statement, a column, a machine, a pattern,
// a section, a wave, a value's name, a command).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zeb::song {

// The number of insertions, deletions, substitutions and swaps of two
// neighbours that turn a into b.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate a mistyped word most likely meant, compared without case:
// one edit away for a word of up to four letters, two for a longer one; the
// first of the nearest; empty when none is that near.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

// "; did you mean 'cutoff'?" when a candidate is near, else "".
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace zeb::song
