#!/usr/bin/env bash
# Builds everything and runs every test, four ways:
#   1. the normal build (build/) and its whole suite;
#   2. the build-matrix differential: 200 generated modules rendered by the
#      Release, -O0 and clang builds of the engine, and with CPU features
#      masked, must give the same bytes (scripts/differential.sh);
#   3. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-sanitize/);
#   4. every fuzz target, built with clang and libFuzzer (build-fuzz/), for a
#      short bounded time from its checked-in corpus (scripts/fuzz.sh).
# ZEB_FUZZ_SECONDS sets the seconds per fuzz target (default 60; 0 skips).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
jobs="$(nproc)"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== build-matrix differential"
bash "$root/scripts/differential.sh" 200

echo "== sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Release -DZEB_SANITIZE=ON -DZEB_BUILD_BENCH=OFF -DZEB_BUILD_O0=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs"

seconds="${ZEB_FUZZ_SECONDS:-60}"
if [ "$seconds" -gt 0 ]; then
  echo "== fuzz: ${seconds}s per target"
  bash "$root/scripts/fuzz.sh" "$seconds"
fi
