/*
 * Measures how far apart two words are, allowing swaps of neighbours, and uses that distance to
 * pick a suggestion. Nearest compares both words in lower case and keeps the closest candidate
 * within a limit set by the word's length. DidYouMean wraps that choice in a message.
 */
#include "songs/language/suggest.h"

#include <algorithm>
#include <cctype>

namespace zeb::song {

size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: a swap of neighbours looks two rows back.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbours costs one edit: "ab" against "ba" gives 1 here, not the 2
      // substitutions above.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // Rotating the rows leaves the row just finished in `previous`, which holds the answer after
    // the last pass.
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[b.size()];
}

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string lower = Lower(word);
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  std::string nearest;
  // Starting at allowed + 1 means only a distance within the limit can win. The strict `<` keeps
  // the first of equally near candidates.
  size_t best = allowed + 1;
  for (const std::string& c : candidates) {
    const size_t d = EditDistance(lower, Lower(c));
    // `d < c.size()` stops a candidate whose every letter would have to change: "y" is not offered
    // for "x".
    if (d < best && d < c.size()) best = d, nearest = c;
  }
  return nearest;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string nearest = Nearest(word, candidates);
  return nearest.empty() ? "" : "; did you mean '" + nearest + "'?";
}

}  // namespace zeb::song
