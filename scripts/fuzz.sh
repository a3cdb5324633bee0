#!/usr/bin/env bash
# Builds the fuzz targets in the check build (build-check/: clang with the
# sanitizers, scripts/configure-check.sh) and runs each for a bounded time:
# libFuzzer first replays its checked-in corpus fuzz/corpus/<target>/, then
# fuzzes on, with the dictionary its source names in a line
# "// Dictionary: FILE" (a file in fuzz/). New inputs go to
# build-check/fuzz-work/<target>/, never into the checked-in corpus; a
# crash, leak, timeout or sanitizer report leaves its input in
# build-check/fuzz-artifacts/ and fails the run. The targets run at once.
#
#   bash scripts/fuzz.sh [SECONDS]    seconds per target, default 60
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-check"

[ -f "$build/CMakeCache.txt" ] || bash "$root/scripts/configure-check.sh"
targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
  name="${source##*/}"
  targets+=("zeb-fuzz-${name%_fuzzer.cpp}")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets run side by side: libFuzzer's time limit is wall time, and a
# short run is mostly the replay of the corpus.
run() {
  local target="$1" fuzzer name corpus dict work log
  fuzzer="$build/fuzz/$target"
  [ -x "$fuzzer" ] || { echo "fuzz: $fuzzer was not built" >&2; return 1; }
  name="${fuzzer##*/zeb-fuzz-}"
  corpus="$root/fuzz/corpus/$name"
  dict="$(sed -n 's|^// Dictionary: *||p' "$root/fuzz/${name}_fuzzer.cpp" 2>/dev/null | head -n 1 || true)"
  work="$build/fuzz-work/$name"
  log="$build/$name.log"
  rm -rf "$work"
  mkdir -p "$work" "$build/fuzz-artifacts"
  local dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$build/fuzz-artifacts/$name-")
  [ -n "$dict" ] && options+=(-dict="$root/fuzz/$dict")
  "$fuzzer" "${options[@]}" "${dirs[@]}" >"$log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  run "$target" &
  pids+=("$!")
done
status=0
for i in "${!targets[@]}"; do
  name="${targets[$i]#zeb-fuzz-}"
  log="$build/$name.log"
  if wait "${pids[$i]}"; then
    echo "fuzz $name: ${seconds}s from fuzz/corpus/$name"
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/  /'
  else
    echo "fuzz $name FAILED; the log ends:" >&2
    tail -n 60 "$log" >&2 || true
    status=1
  fi
done
exit "$status"
