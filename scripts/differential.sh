#!/usr/bin/env bash
# The build-matrix differential: renders generated modules (and the demo
# module) with the Release build, the -O0 build and a clang Release build of
# the engine; with the Release build on two threads, and with its vector
# kernels at 2 and 4 lanes instead of the widest (the engine's one choice
# by CPU: it calls nothing of the C library that picks its code by CPU,
# see Determinism in the README); and on other machines: aarch64 and the
# big-endian s390x (cross-compiled, under qemu) and WebAssembly (emscripten,
# under node). Every run must give the same bytes; the first difference
# names the module (zeb-random-module --seed N -o M.zeb writes it for a
# closer look).
#
#   bash scripts/differential.sh [COUNT]    modules, default 200
#
# The slow legs take samples, chosen so that the other compilers between
# them still render every generated module: the clang build (with the
# sanitizers in CI) renders the even seeds and the WebAssembly leg the odd
# ones (ZEB_SPLIT_STEP, default 2; 1 gives both every module); the
# WebAssembly leg also renders the whole embedded song. qemu runs the engine
# 15 to 70 times slower than the CPU does, so the aarch64 leg renders every
# ZEB_AARCH64_STEP-th generated module (default 16: 13 of 200, about 18 s),
# the demo module, which has every machine kind, the glide fixture, and the
# embedded song's first ZEB_AARCH64_SONG_TICKS ticks (default 128, the
# intro: about 5 s); the Release build renders the same slice to compare.
# The s390x leg renders every ZEB_S390X_STEP-th generated module (default
# 40, from seed 8, between the others') and the demo module.
# These builds are usually the last ones made: the generated modules, the
# demo module and the song's slice are processes of their own, which both
# cores finish.
# The -O0 build renders every ZEB_O0_STEP-th generated module (default 8,
# from seed 4, between the aarch64 leg's: 25 of 200, about 12 s instead of
# 75) and the demo module.
#
# Needs the Release build (build/, configured with -DZEB_BUILD_O0=ON) made first, with the demo and the
# embedded module. The clang build is ZEB_CLANG_BUILD when set
# (scripts/test.sh passes its check build, made already), else build-clang/,
# made here with the engine and the tool only; the aarch64 and WebAssembly
# builds are build-aarch64/ and build-wasm/ (scripts/build-cross.sh, which
# this brings up to date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cmake-generator.sh"
count="${1:-200}"
build="$root/build"
clang_build="${ZEB_CLANG_BUILD:-$root/build-clang}"
aarch64_step="${ZEB_AARCH64_STEP:-16}"
s390x_step="${ZEB_S390X_STEP:-40}"
song_ticks="${ZEB_AARCH64_SONG_TICKS:-128}"
o0_step="${ZEB_O0_STEP:-8}"
split_step="${ZEB_SPLIT_STEP:-2}"

if [ -z "${ZEB_CLANG_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -DCMAKE_BUILD_TYPE=Release -DZEB_DIFFERENTIAL_ONLY=ON >/dev/null
  cmake --build "$clang_build" -j"$(nproc)" --target zeb-render-hashes >/dev/null
fi
# ZEB_CROSS_BUILD_DONE names the file that a scripts/build-cross.sh already
# running will leave when it ends (scripts/test.sh starts one beside its own
# builds): the native legs start at once, and each other machine's legs when
# its build is made (or that build has ended: they fail if it failed).
cross_done="${ZEB_CROSS_BUILD_DONE:-}"
[ -n "$cross_done" ] || bash "$root/scripts/build-cross.sh" wasm aarch64 s390x

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seeds="0..$((count - 1))"
demo="$build/fixtures/demo.zeb"
song="$build/songs/embedded.zeb"
modules=()
[ -f "$demo" ] && modules+=("$demo")
[ -f "$song" ] || { echo "differential: $song is missing: build zeb-render in build/ first" >&2; exit 1; }

tools="$build/tests/determinism"
hashes="$tools/zeb-render-hashes"
aarch64="qemu-aarch64 $root/build-aarch64/tests/determinism/zeb-render-hashes"
s390x="qemu-s390x $root/build-s390x/tests/determinism/zeb-render-hashes"
wasm="node $root/build-wasm/tests/determinism/zeb-render-hashes.js"
# Each leg: a name, the build it waits for (none for the native ones) and
# its command. Most render the generated modules and the demo module; the
# Release build adds the embedded song, which WebAssembly renders in a leg
# of its own (the two run side by side), and the song's slice has legs of
# its own. The slowest (WebAssembly, under qemu, -O0, the sanitizer build)
# start first, unless their build is still being made, and as many run at
# once as there are cores.
all="--seeds $seeds ${modules[*]}"
# A leg's arguments for the seeds from FIRST on, every STEP-th, with the
# other modules; and the lines it prints (the glide fixture's comes first).
# seeds_only and seeded: the same without the other modules.
sample() { echo "--seeds $1..$((count - 1)) --step $2 ${modules[*]}"; }
sampled() { echo $(($(seeded "$1" "$2") + ${#modules[@]})); }
seeds_only() { echo "--seeds $1..$((count - 1)) --step $2"; }
seeded() { echo $((1 + (count > $1 ? (count - 1 - $1) / $2 + 1 : 0))); }
o0_first=$((o0_step / 2))
s390x_first=$((s390x_step > 8 ? 8 : 0))
wasm_first=$((split_step > 1 ? 1 : 0))
legs=(
  "wasm-song|wasm|$wasm $song"
  "wasm|wasm|$wasm $(sample "$wasm_first" "$split_step")"
  "aarch64|aarch64|$aarch64 $(seeds_only 0 "$aarch64_step")"
  "aarch64-modules|aarch64|$aarch64 ${modules[*]}"
  "aarch64-song|aarch64|$aarch64 --ticks $song_ticks $song"
  "s390x|s390x|$s390x $(seeds_only "$s390x_first" "$s390x_step")"
  "s390x-modules|s390x|$s390x ${modules[*]}"
  "O0||$tools/zeb-render-hashes-O0 $(sample "$o0_first" "$o0_step")"
  "clang||$clang_build/tests/determinism/zeb-render-hashes $(sample 0 "$split_step")"
  "release||$hashes $all $song"
  "release-song||$hashes --ticks $song_ticks $song"
  "threads||$hashes --threads 2 $all"
  "lanes2||$hashes --lanes 2 $all"
  "lanes4||$hashes --lanes 4 $all"
)
is_ready() {
  [ -z "$1" ] || [ -z "$cross_done" ] || [ -e "$root/build-$1/.built" ] || [ -e "$cross_done" ]
}
pending=("${legs[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
  # The first leg whose build is made; if none is, wait a second.
  chosen=-1
  for i in "${!pending[@]}"; do
    rest="${pending[$i]#*|}"
    if is_ready "${rest%%|*}"; then
      chosen=$i
      break
    fi
  done
  if [ "$chosen" -lt 0 ]; then
    sleep 1
    continue
  fi
  leg="${pending[$chosen]}"
  unset 'pending[chosen]'
  pending=("${pending[@]}")
  name="${leg%%|*}"
  command="${leg#*|}"
  needs="${command%%|*}"
  command="${command#*|}"
  # While the other machines' builds are being made (at a lower priority,
  # beside the native work), a native leg runs at a lower one still: the
  # builds get their share, and the legs that wait for them start sooner;
  # the native legs have nothing waiting on them.
  priority=()
  [ -z "$needs" ] && [ -n "$cross_done" ] && [ ! -e "$cross_done" ] && priority=(nice -n 15)
  # shellcheck disable=SC2086 # the command is words
  (
    start=$SECONDS
    status=0
    "${priority[@]}" $command >"$work/$name" 2>&1 || status=$?
    echo "$name $((SECONDS - start))s (from ${start}s)" >>"$work/seconds"
    exit "$status"
  ) &
done
wait

# A leg passes when it rendered as many modules as it was given and every
# line (module and hash) is one the Release build printed.
status=0
expect() {
  local variant="$1" reference="$2" lines="$3" wrong
  wrong="$(grep -vxF -f "$work/$reference" "$work/$variant" || true)"
  if [ -n "$wrong" ]; then
    echo "differential: the $variant build renders other bytes than Release:" >&2
    head -n 20 <<<"$wrong" >&2
    status=1
  elif [ "$(wc -l <"$work/$variant")" -ne "$lines" ]; then
    echo "differential: the $variant build rendered $(wc -l <"$work/$variant") of $lines modules" >&2
    status=1
  fi
}
native=$((1 + count + ${#modules[@]}))
expect release release "$((native + 1))"
for variant in threads lanes2 lanes4; do expect "$variant" release "$native"; done
expect clang release "$(sampled 0 "$split_step")"
expect O0 release "$(sampled "$o0_first" "$o0_step")"
expect wasm release "$(sampled "$wasm_first" "$split_step")"
expect wasm-song release 2
expect aarch64 release "$(seeded 0 "$aarch64_step")"
expect aarch64-modules release $((1 + ${#modules[@]}))
expect aarch64-song release-song 2
expect s390x release "$(seeded "$s390x_first" "$s390x_step")"
expect s390x-modules release $((1 + ${#modules[@]}))
[ "$status" -eq 0 ] && echo "differential: $((native + 1)) modules, identical in Release, on two threads," \
  "and at 2 and 4 lanes; $(wc -l <"$work/clang") of them in clang and" \
  "$(wc -l <"$work/wasm") and the embedded song on WebAssembly; $(wc -l <"$work/O0") at -O0; $(($(wc -l <"$work/aarch64") + ${#modules[@]})) and the embedded" \
  "song's first $song_ticks ticks on aarch64; $(($(wc -l <"$work/s390x") + ${#modules[@]})) on s390x (big-endian)"
echo "differential: each leg's time (and when it started): $(sort -k2 -rn "$work/seconds" | tr '\n' ' ')"
exit "$status"
