#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs each for a bounded
# time, starting from its checked-in corpus fuzz/corpus/<target>/, with the
# dictionary its source names in a line "// Dictionary: FILE" (a file in
# fuzz/). New inputs go to build-fuzz/work/<target>/, never into the
# checked-in corpus; a crash, leak, timeout or sanitizer report leaves its
# input in build-fuzz/artifacts/ and fails the run.
#
#   bash scripts/fuzz.sh [SECONDS]    seconds per target, default 60
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for fuzzer in "$build"/zeb-fuzz-*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="${fuzzer##*/zeb-fuzz-}"
  corpus="$root/fuzz/corpus/$name"
  dict="$(sed -n 's|^// Dictionary: *||p' "$root/fuzz/${name}_fuzzer.cpp" 2>/dev/null | head -n 1 || true)"
  work="$build/work/$name"
  log="$build/$name.log"
  rm -rf "$work"
  mkdir -p "$work" "$build/artifacts"
  dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$name-")
  [ -n "$dict" ] && options+=(-dict="$root/fuzz/$dict")
  echo "fuzz $name: ${seconds}s from ${corpus#"$root"/}"
  if "$fuzzer" "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/  /'
  else
    echo "fuzz $name FAILED; the log ends:" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit "$status"
