#!/usr/bin/env bash
# Installs the Debian packages zeb builds and tests with, when any is missing:
#   bash scripts/install-deps.sh [native|cross|web]    default: all three
# native: the build, the tests and the player; cross: the differential's
# other machines (aarch64 and s390x under qemu, WebAssembly under node),
# some 230 MB;
# web: emscripten, which zeb page needs when zeb is built, and chromium for
# the pages' tests.
set -euo pipefail
native=(g++ clang libclang-rt-14-dev cmake make ninja-build pkg-config libgtest-dev libbenchmark-dev libgsm1-dev libmpfr-dev libsndfile1-dev libsdl2-dev libcli11-dev libpng-dev nlohmann-json3-dev libfftw3-dev graphviz sox python3-mido python3-numpy)
cross=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user emscripten)
web=(emscripten chromium)
case "${1:-}" in
  native) packages=("${native[@]}") ;;
  cross) packages=("${cross[@]}") ;;
  web) packages=("${web[@]}") ;;
  "") packages=("${native[@]}" "${cross[@]}" chromium) ;;
  *) echo "usage: install-deps.sh [native|cross|web]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
