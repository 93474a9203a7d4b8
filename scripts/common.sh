# Shared by the set-up commands and the tests' scripts: the Debian packages,
# progress on long steps, the CMake build, a private X server.
# shellcheck shell=bash
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What each stage needs on Debian 12, each list written once.
# Building and running the remote (XCB to ask an X window manager for the
# frame it will give a window):
BUILD_PACKAGES=(cmake g++ ninja-build qt6-base-dev libxcb1-dev fonts-dejavu-core fonts-liberation2)
# The Linux suite: private network namespaces (iproute2), a private X
# server to see the installed program's window appear and two of
# Debian's window managers to place windows under, GLib's
# desktop-entry launcher (gio) to start the bundle from its menu entry, and
# a Wayland desktop with an X server beside it (a headless Weston with
# XWayland, Qt's Wayland plugin, Xlib for a watcher of the window
# manager's requests, xprop and xdpyinfo).
LINUX_TEST_PACKAGES=(iproute2 xvfb xdotool libglib2.0-bin weston xwayland qt6-wayland libx11-dev x11-utils
                     openbox icewm)
# The benchmarks' rows at an X server: Xvfb, and Xlib with XTEST and DAMAGE.
BENCH_PACKAGES=(xvfb libx11-dev libxtst-dev libxdamage-dev)
# The sanitizer build and the fuzzers: clang with its runtimes.
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
# Cross-building for Windows (scripts/windows): mingw-w64 with posix
# threads, apt's source tools for Qt's Debian source, and zip for the
# archive.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix dpkg-dev xz-utils zip)
# Running the Windows build: Wine with its fonts, on a private X server.
WINE_PACKAGES=(wine wine64 fonts-wine xvfb xdotool unzip)

# Commands for the end of the script, run in turn however it ends.
EXIT_COMMANDS=()
on_exit() {
  EXIT_COMMANDS+=("$1")
  trap 'for c in "${EXIT_COMMANDS[@]}"; do eval "$c" || true; done' EXIT
}

# Every so many seconds a long step says how far it is.
PROGRESS_SECONDS=${PROGRESS_SECONDS:-20}

# run_logged LABEL LOG COMMAND...: runs the command with its output in LOG
# and says every PROGRESS_SECONDS how far it is: the steps of a Ninja build
# done of its total with an estimate of the time left, apt's percentage,
# or else how long it has run. On failure, the end of the log.
run_logged() {
  local label=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  local started=$SECONDS said=$SECONDS status=0
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    (( SECONDS - said >= PROGRESS_SECONDS )) || continue
    said=$SECONDS
    echo "  $label: $(progress_of "$log" $(( SECONDS - started )))"
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$label failed (status $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
    return "$status"
  fi
  echo "  $label: done in $(( SECONDS - started )) s"
}

# remove_logged LABEL PATH...: removes them, as a step that says how far it
# is (gigabytes of objects take a while).
remove_logged() {
  local label=$1 log
  shift
  log=$(mktemp)
  run_logged "$label" "$log" rm -rf "$@"
  rm -f "$log"
}

# How far the step logging to LOG is, ELAPSED seconds in.
progress_of() {
  local log=$1 elapsed=$2 step done total apt
  step=$(grep -ao '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1 || true)
  apt=$(grep -a '^pmstatus:' "$log" | tail -n 1 || true)
  if [ -n "$step" ]; then
    done=${step#[}; done=${done%/*}; total=${step#*/}; total=${total%]}
    if (( done > 0 && done < total )); then
      local left=$(( elapsed * (total - done) / done ))
      if (( left < 90 )); then left="$left s"; else left="$(( (left + 30) / 60 )) min"; fi
      echo "$done of $total steps, $elapsed s so far, about $left left"
    else
      echo "$done of $total steps, $elapsed s so far"
    fi
  elif [ -n "$apt" ]; then
    echo "$apt" | awk -F: -v s="$elapsed" '{ printf "%d%%, %s, %d s so far\n", $3, $4, s }'
  else
    echo "$elapsed s so far"
  fi
}

# Installs the missing packages as root, saying what and how far;
# otherwise prints, once, what to run as root to install them all and
# stops.
need_packages() {
  command -v dpkg-query >/dev/null || { echo "not a Debian system: make sure these are installed: $*" >&2; return 0; }
  local missing=() p
  declare -A seen=()
  for p in "$@"; do
    [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    local install="apt-get install -y --no-install-recommends ${missing[*]}"
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    if command -v sudo >/dev/null; then
      echo "  sudo $install" >&2
    else
      echo "  su -c '$install'" >&2
    fi
    exit 1
  fi
  echo "installing ${missing[*]}, with what they need"
  local log
  log=$(mktemp)
  run_logged "package lists" "$log" apt-get update -qq
  # apt's status lines, in the log, give the percentage.
  run_logged "packages" "$log" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends -o APT::Status-Fd=1 "${missing[@]}"
  rm -f "$log"
}

# The build folder of a CMake preset, as CMakePresets.json gives it.
preset_dir() {
  cmake -DPRESET="$1" -P "$ROOT/cmake/preset-dir.cmake"
}

# build PRESET [--target T]... [CMAKE ARGS...]: configures and builds with
# the CMake preset of that name, everything or the targets named, with
# progress; the logs go into its build folder.
build() {
  local preset=$1 targets=() dir
  shift
  while [ "${1:-}" = --target ]; do targets+=(--target "$2"); shift 2; done
  dir=$(preset_dir "$preset")
  mkdir -p "$dir"
  run_logged "configure $preset" "$dir/configure.log" in_root cmake --preset "$preset" "$@"
  run_logged "build $preset" "$dir/build.log" in_root cmake --build --preset "$preset" -j "$JOBS" "${targets[@]}"
}

# CMake and CTest read their presets in the current folder: the root's.
in_root() {
  cd "$ROOT" && "$@"
}

# run_shown LABEL COMMAND...: runs the command with its output shown as it
# comes; whenever it has printed nothing for PROGRESS_SECONDS, says how far
# it is: tests done of all, for CTest, or how long it has run.
run_shown() {
  local label=$1 log status=0
  shift
  log=$(mktemp)
  local started=$SECONDS said=$SECONDS size=0 now done
  "$@" > >(tee "$log") 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    now=$(stat -c %s "$log")
    if [ "$now" != "$size" ]; then
      size=$now said=$SECONDS
      continue
    fi
    (( SECONDS - said >= PROGRESS_SECONDS )) || continue
    said=$SECONDS
    done=$(grep -ao '^ *[0-9]*/[0-9]* Test' "$log" | tail -n 1 | sed 's/^ *\([0-9]*\)\/\([0-9]*\) Test/\1 of \2 tests done, /' || true)
    echo "  $label: ${done}$(( SECONDS - started )) s so far"
  done
  wait "$pid" || status=$?
  rm -f "$log"
  return "$status"
}

# start_xvfb: a private X server for this script, gone when it ends;
# DISPLAY is set to it. Nothing but this script's programs talk to it.
start_xvfb() {
  local ready
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  on_exit "kill $! 2>/dev/null; rm -f '$ready'"
  for _ in $(seq 200); do [ -s "$ready" ] && break; sleep 0.05; done
  [ -s "$ready" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(cat "$ready")
}

# pack_archive DIR OUT: DIR, under its own name, as OUT (.zip or .tar.gz)
# that the same files always give bit for bit: names in a fixed order,
# every time stamp the build's (source_date_epoch), fixed permissions, no
# owner; and OUT.sha256 beside it, as sha256sum writes it.
pack_archive() {
  local dir=$1 out=$2 epoch parent name
  epoch=$(source_date_epoch)
  parent=$(dirname "$dir") name=$(basename "$dir")
  chmod -R u=rwX,go=rX "$dir"
  find "$dir" -exec touch -h -d "@$epoch" {} +
  rm -f "$out"
  case $out in
    *.zip) (cd "$parent" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$out" -@) ;;
    *.tar.gz) tar -C "$parent" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
                -cf - "$name" | gzip -9 -n >"$out" ;;
    *) echo "pack_archive: $out is neither .zip nor .tar.gz" >&2; return 1 ;;
  esac
  (cd "$(dirname "$out")" && sha256sum "$(basename "$out")" >"$(basename "$out").sha256")
}

# make_bundle BUILD OUT_DIR: the portable Linux bundle of a build, staged
# and packed as OUT_DIR/<package name>.tar.gz (with its .sha256); prints
# the archive's path.
make_bundle() {
  local build=$1 out=$2 name
  name=$(package_name "$build")
  rm -rf "$out/stage"
  mkdir -p "$out/stage"
  cmake -DCMAKE_INSTALL_PREFIX="$out/stage/$name" -DVX_BUNDLE=ON -DCMAKE_INSTALL_DO_STRIP=1 \
    -P "$build/cmake_install.cmake" >"$out/stage.log"
  pack_archive "$out/stage/$name" "$out/$name.tar.gz"
  echo "$out/$name.tar.gz"
}

# What a build's archive is called (the version and the platform), as
# CMake wrote it there.
package_name() {
  cat "$1/package-name"
}

# The time stamp of reproducible builds: the commit's date, or given.
source_date_epoch() {
  echo "${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 1)}"
}
