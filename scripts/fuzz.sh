#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/*_fuzzer.cpp), side by side.
#
#   bash scripts/fuzz.sh [SECONDS]    fuzz each target, default 60 seconds
#   bash scripts/fuzz.sh --replay     run each target once on every input of
#                                     its checked-in corpus (what CI does)
#
# Fuzzing needs libFuzzer's coverage compiled into everything the targets
# reach: it happens in build-fuzz/ (clang, the sanitizers, coverage; made
# here). libFuzzer replays the corpus fuzz/corpus/<target>/ first, then fuzzes
# on with the dictionary the target's source names in a line
# "// Dictionary: FILE" (a file in fuzz/). New inputs go to
# build-fuzz/fuzz-work/<target>/, never into the checked-in corpus.
#
# The replay needs no coverage and runs in the check build (build-check/,
# scripts/configure-check.sh), whose tests run without coverage's cost.
#
# Either way a crash, leak, timeout or sanitizer report fails the run and
# leaves its input in <build>/fuzz-artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cmake-generator.sh"
mode=fuzz
seconds=60
case "${1:-}" in
  --replay) mode=replay ;;
  "") ;;
  *[!0-9]*) echo "fuzz: SECONDS must be a whole number, or --replay" >&2; exit 2 ;;
  *) seconds="$1" ;;
esac

if [ "$mode" = replay ]; then
  build="$root/build-check"
  [ -f "$build/CMakeCache.txt" ] || bash "$root/scripts/configure-check.sh"
else
  build="$root/build-fuzz"
  [ -f "$build/CMakeCache.txt" ] ||
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEB_FUZZ=ON >/dev/null
fi
targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
  name="${source##*/}"
  targets+=("zeb-fuzz-${name%_fuzzer.cpp}")
done
cmake --build "$build" -j"$(nproc)" --target zeb_fuzzers >/dev/null

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run() {
  local target="$1" fuzzer name corpus dict work log
  fuzzer="$build/fuzz/$target"
  [ -x "$fuzzer" ] || { echo "fuzz: $fuzzer was not built" >&2; return 1; }
  name="${fuzzer##*/zeb-fuzz-}"
  corpus="$root/fuzz/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$build/fuzz-artifacts"
  local options=(-timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/fuzz-artifacts/$name-")
  if [ "$mode" = replay ]; then
    # Inputs named one by one run once each, with no coverage needed.
    local inputs=()
    [ -d "$corpus" ] && mapfile -t inputs < <(find "$corpus" -type f | sort)
    [ "${#inputs[@]}" -gt 0 ] || { echo "fuzz: $corpus holds no inputs" >"$log"; return 0; }
    "$fuzzer" "${options[@]}" "${inputs[@]}" >"$log" 2>&1
    return
  fi
  dict="$(sed -n 's|^// Dictionary: *||p' "$root/fuzz/${name}_fuzzer.cpp" 2>/dev/null | head -n 1 || true)"
  work="$build/fuzz-work/$name"
  rm -rf "$work"
  mkdir -p "$work"
  local dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  options+=(-max_total_time="$seconds" -print_final_stats=1)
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
    if [ "$mode" = replay ]; then
      echo "fuzz $name: $(grep -c '^Executed ' "$log" || true) inputs of fuzz/corpus/$name replayed"
    else
      echo "fuzz $name: ${seconds}s from fuzz/corpus/$name"
      grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/  /'
    fi
  else
    echo "fuzz $name FAILED; the log ends:" >&2
    tail -n 60 "$log" >&2 || true
    status=1
  fi
done
exit "$status"
