#!/usr/bin/env bash
# Builds the differential's renderer (zeb-render-hashes: the engine and
# nothing else) for other machines than this one, each in its own folder
# with its toolchain file from cmake/toolchains/:
#   aarch64  build-aarch64/, Debian's g++-aarch64-linux-gnu, linked
#            statically; runs under qemu-aarch64
#   s390x    build-s390x/, the same for a big-endian machine, under
#            qemu-s390x
#   wasm     build-wasm/, Debian's emscripten (WebAssembly with SIMD); runs
#            under node as tests/determinism/zeb-render-hashes.js; also
#            web/zeb_web.js and .wasm, the engine of zeb page
#
#   bash scripts/build-cross.sh [TARGET...]    default: all three (wasm first)
#
# Release builds, as the native leg they are compared with. A folder
# configured before is only brought up to date.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/cmake-generator.sh"
targets=("$@")
# WebAssembly first: the web tests wait for it, and its leg of the
# differential is the longest.
[ ${#targets[@]} -gt 0 ] || targets=(wasm aarch64 s390x)
# Debian's emcc finds its JavaScript helpers only through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# emcc and em++ are Python programs run by whatever python3 comes first on
# PATH; where that is a version manager's shim, starting it costs more than
# compiling a small file. Debian's emscripten belongs with Debian's Python.
if [ -z "${EMSDK_PYTHON:-}" ] && [ -x /usr/bin/python3 ]; then
  export EMSDK_PYTHON=/usr/bin/python3
fi

for target in "${targets[@]}"; do
  case "$target" in
    aarch64) toolchain=aarch64-linux-gnu ;;
    s390x) toolchain=s390x-linux-gnu ;;
    wasm) toolchain=wasm32-emscripten ;;
    *) echo "build-cross: unknown target $target (aarch64, s390x, wasm)" >&2; exit 2 ;;
  esac
  build="$root/build-$target"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchains/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DZEB_DIFFERENTIAL_ONLY=ON -DZEB_BUILD_O0=OFF >/dev/null
  fi
  targets_of_build=(zeb-render-hashes)
  [ "$target" = wasm ] && targets_of_build+=(zeb_web)
  # The stamp tells those waiting (scripts/differential.sh) that this
  # machine's programs are made while the next machine's still build.
  rm -f "$build/.built"
  cmake --build "$build" -j"$(nproc)" --target "${targets_of_build[@]}" >/dev/null
  touch "$build/.built"
done
