#!/usr/bin/env bash
# The build-matrix differential: renders generated modules (and the demo
# module) with the Release build, the -O0 build and a clang Release build of
# the engine; with the Release build on two threads, and with its vector
# kernels at 2 and 4 lanes instead of the widest; and while the C library is
# told to hide the CPU's AVX, AVX2, AVX-512 and FMA. Every run must give the
# same bytes; the first difference names the module (zeb-random-module
# --seed N -o M.zeb writes it for a closer look).
#
#   bash scripts/differential.sh [COUNT]    modules, default 200
#
# Needs the Release build (build/, configured with -DZEB_BUILD_O0=ON) made
# first, as scripts/test.sh makes it. The clang build is
# ZEB_CLANG_BUILD when set (scripts/test.sh passes its check build, made
# already), else build-clang/, made here with the engine and the tool only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-200}"
build="$root/build"
clang_build="${ZEB_CLANG_BUILD:-$root/build-clang}"

if [ -z "${ZEB_CLANG_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -DCMAKE_BUILD_TYPE=Release -DZEB_DIFFERENTIAL_ONLY=ON >/dev/null
  cmake --build "$clang_build" -j"$(nproc)" --target zeb-render-hashes >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seeds="0..$((count - 1))"
demo="$build/fixtures/demo.zeb"
modules=()
[ -f "$demo" ] && modules+=("$demo")

tools="$build/tests/determinism"
hashes="$tools/zeb-render-hashes"
# Each leg: a name and its command. The slowest (-O0, the sanitizer build)
# start first, and as many run at once as there are cores.
legs=(
  "O0|$tools/zeb-render-hashes-O0"
  "clang|$clang_build/tests/determinism/zeb-render-hashes"
  "release|$hashes"
  "masked|env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-AVX,-FMA,-AVX512F $hashes"
  "threads|$hashes --threads 2"
  "lanes2|$hashes --lanes 2"
  "lanes4|$hashes --lanes 4"
)
for leg in "${legs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
  # shellcheck disable=SC2086 # the command is words
  ${leg#*|} --seeds "$seeds" "${modules[@]}" >"$work/${leg%%|*}" &
done
wait

status=0
lines="$(wc -l <"$work/release")"
for variant in O0 clang masked threads lanes2 lanes4; do
  if ! diff -q "$work/release" "$work/$variant" >/dev/null; then
    echo "differential: the $variant build renders other bytes than Release:" >&2
    diff "$work/release" "$work/$variant" | head -n 20 >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "differential: $lines modules, identical in Release, -O0, clang, on two threads," \
  "at 2 and 4 lanes and with CPU features masked"
exit "$status"
