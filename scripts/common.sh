# Shared by the set-up commands: Debian packages and the CMake build.
# shellcheck shell=bash
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What building and running the remote and its tests needs on Debian 12.
BUILD_PACKAGES=(cmake g++ ninja-build qt6-base-dev fonts-dejavu-core fonts-liberation2)
# Cross-building for Windows (scripts/windows): mingw-w64 with posix
# threads, and apt's source tools for Qt's Debian source.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix dpkg-dev xz-utils)

# Installs the missing packages as root; otherwise prints the apt-get line
# that would and stops.
need_packages() {
  command -v dpkg-query >/dev/null || { echo "not a Debian system: make sure these are installed: $*" >&2; return 0; }
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "These Debian packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
}

# build DIR TYPE [CMAKE ARGS...]
build() {
  local dir=$1 type=$2
  shift 2
  cmake -G Ninja -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
