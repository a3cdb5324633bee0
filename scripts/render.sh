#!/usr/bin/env bash
# Builds zeb and renders the embedded song to output.wav in the current folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" native
source "$root/scripts/cmake-generator.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target zeb-render
"$root/build/zeb-render"
