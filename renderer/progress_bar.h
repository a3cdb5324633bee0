// zeb-render's 60-character progress bar.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

// The 60-character progress bar: Advance returns true when tick j prints a star.
class ProgressBar {
 public:
  explicit ProgressBar(int32_t songLength) : songLength_(songLength) {}
  bool Advance(int32_t j) {
    const int32_t q = static_cast<int32_t>(static_cast<int64_t>(j) * 60 / songLength_);
    if (starsShown_ >= q) return false;
    starsShown_ = q;
    return true;
  }

 private:
  int32_t songLength_;
  int32_t starsShown_ = 0;
};

// Everything zeb-render's progress bar prints for a song of songLength ticks,
// from the frame to the final "*\n\n".
std::string ProgressBarText(int32_t songLength);

inline constexpr const char* kBarFrame =
    " Rendering WAV [............................................................]\r Rendering WAV [";

}  // namespace zeb
