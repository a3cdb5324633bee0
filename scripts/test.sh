#!/usr/bin/env bash
# Builds zeb and runs every test:
#   1. the Release build (build/, GCC): zeb-render and the differential's
#      tools, the engine once more at -O0; side by side with
#   2. the check build (build-check/, clang): the same sources with
#      AddressSanitizer and UndefinedBehaviorSanitizer, with the test suite
#      and the fuzz targets;
#   3. the test suite, under the sanitizers; the whole embedded song is
#      rendered once, by the Release build's programs;
#   4. the build-matrix differential: generated modules rendered by the
#      Release, -O0 and clang builds, on two threads, at other vector widths,
#      on aarch64 and s390x (under qemu) and on WebAssembly (under node)
#      must give the same bytes (scripts/differential.sh); the other machines
#      packages and builds (scripts/build-cross.sh) are installed and made
#      beside 1 to 3 and the native legs of 4, the builds at a lower
#      priority;
#   5. alongside 4, every fuzz target run on each input of its checked-in
#      corpus (scripts/fuzz.sh --replay; fuzzing itself is scripts/fuzz.sh
#      SECONDS, in a build with libFuzzer's coverage);
#   6. alongside 4 and 5, the web tests (label "web"): the WebAssembly build
#      for pages (built with the differential's) under node against the
#      Release build's zeb, whose zeb page then embeds it, and its pages in
#      headless chromium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" native
source "$root/scripts/cmake-generator.sh"
jobs="$(nproc)"

# The two builds run side by side: each has stretches where it waits on
# one file (a link, the embedded song) and leaves a core free.
echo "== Release build and check build (clang with the sanitizers), side by side"
release_log="$(mktemp)"
cross_log="$(mktemp)"
# Appears when the other machines' builds have ended, holding their status.
cross_done="$(mktemp -u)"
trap 'kill "${release:-}" "${cross:-}" "${fuzz:-}" "${web:-}" 2>/dev/null || true; rm -f "$release_log" "$cross_log" "$cross_done" "${fuzz_log:-}" "${web_log:-}"' EXIT
# The other machines' packages (mostly a download) install beside the two
# builds, and their builds, which need nothing of these two, run at a lower
# priority: a tenth of the processor while the native work wants it all
# (at the lowest, they were still building when everything else had
# finished, and the differential's legs on those machines came last).
rm -f "$root/build-aarch64/.built" "$root/build-s390x/.built" "$root/build-wasm/.built"
(
  status=0
  (
    bash "$root/scripts/install-deps.sh" cross &&
      bash "$root/scripts/install-deps.sh" web &&
      echo "cross: packages in at ${SECONDS} s" &&
      nice -n 10 bash "$root/scripts/build-cross.sh" wasm &&
      echo "cross: WebAssembly built at ${SECONDS} s" &&
      nice -n 10 bash "$root/scripts/build-cross.sh" aarch64 &&
      echo "cross: aarch64 built at ${SECONDS} s" &&
      nice -n 10 bash "$root/scripts/build-cross.sh" s390x &&
      echo "cross: s390x built at ${SECONDS} s"
  ) >"$cross_log" 2>&1 || status=$?
  echo "$status" >"$cross_done"
  exit "$status"
) &
cross=$!
(
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DZEB_BUILD_O0=ON \
    -DZEB_WEB_WASM_DIR="$root/build-wasm/web" &&
    cmake --build "$root/build" -j"$jobs" --target zeb-render zeb-render-hashes zeb-render-hashes-O0 zeb_demo_module \
      zeb zeb-random-module zeb_shared zeb_static zeb_manual
) >"$release_log" 2>&1 &
release=$!
# The check build makes what runs under the sanitizers: the suite (with the
# programs it runs), the differential's clang leg and the fuzz targets; and
# zeb-measure, which CI only compiles (here its code is unoptimised, and
# quick to compile).
bash "$root/scripts/configure-check.sh"
cmake --build "$root/build-check" -j"$jobs" --target zeb_tests zeb-render-hashes zeb_fuzzers zeb-measure
if ! wait "$release"; then
  cat "$release_log" >&2
  echo "== the Release build failed" >&2
  exit 1
fi

echo "== tests, under the sanitizers (from ${SECONDS} s)"
# One more test than there are cores: several spend their time waiting on
# SDL's disk driver or on a signal, not on the processor.
ctest --test-dir "$root/build-check" --output-on-failure -j"$((jobs + 1))" -LE web

# The corpora's replay and the differential run side by side, while what
# is left of the other machines' builds finishes: the differential's native
# legs start at once, the others when their machine's build is made.
fuzz_log="$(mktemp)"
bash "$root/scripts/fuzz.sh" --replay >"$fuzz_log" 2>&1 &
fuzz=$!

# Once the .wasm is made, the Release zeb takes it in (its page files are
# embedded at every build), then the web tests run beside the differential.
web_log="$(mktemp)"
(
  while [ ! -e "$root/build-wasm/.built" ] && [ ! -e "$cross_done" ]; do sleep 1; done
  echo "started at ${SECONDS} s"
  cmake --build "$root/build" -j"$jobs" --target zeb &&
    ctest --test-dir "$root/build-check" --output-on-failure -j"$jobs" -L web
) >"$web_log" 2>&1 &
web=$!

echo "== build-matrix differential"
differential=0
ZEB_CLANG_BUILD="$root/build-check" ZEB_CROSS_BUILD_DONE="$cross_done" bash "$root/scripts/differential.sh" 200 ||
  differential=$?
if ! wait "$cross"; then
  cat "$cross_log" >&2
  echo "== the aarch64, s390x or WebAssembly packages or build failed" >&2
  exit 1
fi
[ "$differential" -eq 0 ] || exit "$differential"

echo "== fuzz targets: each corpus replayed"
if ! wait "$fuzz"; then
  cat "$fuzz_log" >&2
  exit 1
fi
cat "$fuzz_log"

echo "== web: the WebAssembly engine under node, the pages in chromium"
if ! wait "$web"; then
  cat "$web_log" >&2
  exit 1
fi
cat "$web_log"
echo "== done at ${SECONDS} s; the other machines' packages and builds: $(sed -n 's/^cross: //p' "$cross_log" | paste -sd ';' | sed 's/;/; /g')"
