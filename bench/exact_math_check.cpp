// The long check of the exact functions, run before each release: sine and
// cosine at `--count` arguments (default 10^9) against MPFR, spread over the
// whole range of doubles and densely over the engine's own (oscillator
// phases to 10^7 rad, filter angles 1e-4 to 3.2), the fast path's error
// against its bound at every 64th, and power at a tenth as many arguments.
//   zeb-math-check [--count N] [--seed S]
// Prints what it checked, how often the accurate path ran, the time per
// 10^6 arguments and every argument whose result differs; exits 1 if any.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "tests/mpfr_reference.h"

namespace {

using zeb::test::MathFunction;
using zeb::test::RandomBits;
using zeb::test::Sweep;

void Report(const char* what, const Sweep& sweep, double seconds) {
  const auto percent = [](uint64_t part, uint64_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
  };
  std::printf(
      "%-24s %11llu checked, %llu wrong, accurate path %.2g %%; %llu bounds checked, %llu exceeded, quick form "
      "undecided %.2g %%; %.2f s per 10^6\n",
      what, static_cast<unsigned long long>(sweep.checked), static_cast<unsigned long long>(sweep.wrong),
      percent(sweep.undecided, sweep.checked), static_cast<unsigned long long>(sweep.boundsChecked),
      static_cast<unsigned long long>(sweep.boundsExceeded), percent(sweep.quickUndecided, sweep.boundsChecked),
      seconds * 1e6 / static_cast<double>(sweep.checked));
  for (double x : sweep.wrongArguments) std::printf("  wrong at %a\n", x);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 1000000000ull, seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> phase(0.0, 1.0e7), angle(1.0e-4, 3.2), unit(0.0, 1.0);
  // A quarter each: all doubles, phases, filter angles, [2^-27, 2^24] by binade.
  const struct {
    const char* name;
    std::function<double()> next;
  } ranges[] = {
      {"all doubles", [&] { return RandomBits(random, -0x1.fffffffffffffp1023, 0x1.fffffffffffffp1023); }},
      {"phases 0..1e7", [&] { return phase(random); }},
      {"angles 1e-4..3.2", [&] { return angle(random); }},
      {"binades 2^-27..2^24", [&] { return (random() & 1 ? -1 : 1) * RandomBits(random, 0x1p-27, 0x1p24); }},
  };
  bool failed = false;
  for (MathFunction f : {MathFunction::kSin, MathFunction::kCos}) {
    for (const auto& range : ranges) {
      const auto start = std::chrono::steady_clock::now();
      const Sweep sweep = zeb::test::SweepSinCos(f, count / 8, 64, range.next);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char name[64];
      std::snprintf(name, sizeof name, "%s %s", f == MathFunction::kSin ? "sin" : "cos", range.name);
      Report(name, sweep, seconds);
      failed = failed || sweep.wrong != 0 || sweep.boundsExceeded != 0;
    }
  }
  // Power: the pitch table's 2^(k / 12), then x and y over every double.
  const auto start = std::chrono::steady_clock::now();
  Sweep sweep;
  for (uint64_t i = 0; i < count / 10; ++i) {
    const double x = i % 4 == 0   ? 2.0
                     : i % 4 == 1 ? 1.0 + 8.0 * unit(random)
                                  : RandomBits(random, -0x1.fffffffffffffp1023, 0x1.fffffffffffffp1023);
    const double y = i % 4 == 0   ? static_cast<double>(static_cast<int64_t>(random() % 4096) - 2048) / 12.0
                     : i % 4 == 1 ? 600.0 * (unit(random) - 0.5)
                                  : RandomBits(random, -0x1p12, 0x1p12);
    ++sweep.checked;
    if (!zeb::test::SameBits(zeb::ExactPow(x, y), zeb::test::MpfrPow(x, y))) {
      ++sweep.wrong;
      if (sweep.wrongArguments.size() < 20) sweep.wrongArguments.push_back(x), sweep.wrongArguments.push_back(y);
    }
  }
  Report("pow", sweep, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  failed = failed || sweep.wrong != 0;
  return failed ? 1 : 0;
}
