#!/usr/bin/env bash
# Configures the check build (build-check/): clang, Release, with
# AddressSanitizer and UndefinedBehaviorSanitizer, the test suite and the fuzz
# targets (without libFuzzer's coverage: here they replay their corpora, see
# scripts/fuzz.sh); the whole-song test uses the programs of
# the Release build in build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cmake-generator.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-check" -DCMAKE_BUILD_TYPE=Release -DZEB_FUZZ=ON -DZEB_FUZZ_COVERAGE=OFF \
  -DZEB_BUILD_TESTS=ON -DZEB_BUILD_O0=OFF -DZEB_BUILD_BENCH=OFF -DZEB_RELEASE_BINARY_DIR="$root/build" -DZEB_WEB_WASM_DIR="$root/build-wasm/web" >/dev/null
