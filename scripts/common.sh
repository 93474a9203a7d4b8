# Shared by the set-up commands and the tests' scripts: the Debian packages,
# progress on long steps, the CMake build, a private X server.
# shellcheck shell=bash
# A failing command stops the script, inside $(...) too; bash does not
# stop where a function runs as the condition of if, while, || or &&, so
# the steps that make something are never called so.
set -euo pipefail
shopt -s inherit_errexit
# ... and says which command and where, also in functions and $(...).
set -o errtrace
trap 'echo "${BASH_SOURCE[0]:-$0}:$LINENO: failed with status $?: $BASH_COMMAND" >&2' ERR
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# How the script was called, for another run that waits for this one.
VX_RUN_ARGUMENTS=${*:-}
JOBS=$(nproc 2>/dev/null || echo 2)
NATIVE_ARCH=$(dpkg --print-architecture 2>/dev/null || uname -m)

# What each stage needs on Debian 12, each list written once and the
# others made of them.
# Building and running the remote: the tools, and what it is built against
# (XCB to ask an X window manager for the frame it will give a window),
# which the arm64 sysroot holds as well:
BUILD_TOOLS=(cmake g++ ninja-build)
BUILD_LIBRARIES=(qt6-base-dev libxcb1-dev fonts-dejavu-core fonts-liberation2)
BUILD_PACKAGES=("${BUILD_TOOLS[@]}" "${BUILD_LIBRARIES[@]}")
# What the portable bundle needs on the machine it runs on.
RUNTIME_PACKAGES=(libqt6widgets6 libqt6network6 qt6-qpa-plugins fonts-liberation2)
# The libraries the suite's own programs are built against, on arm64 too:
# Qt's Wayland plugin, and Xlib for a watcher of the window manager's
# requests.
TEST_LIBRARIES=(qt6-wayland libx11-dev)
# The Linux suite: private network namespaces (iproute2), a private X
# server to see the installed program's window appear and two of Debian's
# window managers to place windows under, GLib's desktop-entry launcher
# (gio) to start the bundle from its menu entry, a Wayland desktop with an
# X server beside it (a headless Weston with XWayland, xprop and
# xdpyinfo), what a screen reader reads the remote through (a D-Bus
# session, the accessibility bus and its registry, the screen readers'
# client library), clang-format for the tree's style, and Debian's
# hardening-check (devscripts) for the bundles' programs.
LINUX_TEST_PACKAGES=(iproute2 xvfb xdotool libglib2.0-bin weston xwayland x11-utils openbox icewm
                     dbus at-spi2-core python3-pyatspi clang-format devscripts "${TEST_LIBRARIES[@]}")
# The benchmarks' rows at an X server: Xvfb, and Xlib with XTEST and DAMAGE.
BENCH_PACKAGES=(xvfb libx11-dev libxtst-dev libxdamage-dev)
# The sanitizer build and the fuzzers: clang with its runtimes.
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
# Cross-building for 64-bit ARM Linux (scripts/arm64): Debian's
# aarch64-linux-gnu compilers; the arm64 packages and qemu are fetched into
# a cache folder, not installed.
ARM64_PACKAGES=(g++-aarch64-linux-gnu)
# Its suite run by a user that is not root: a namespace with a root of its
# own (newuidmap).
ARM64_TEST_PACKAGES=(uidmap)
# Cross-building for Windows (scripts/windows): mingw-w64 with posix
# threads, apt's source tools for Qt's Debian source, and zip for the
# archive.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix dpkg-dev xz-utils zip)
# Running the Windows build: Wine with its fonts, on a private X server,
# and for two monitors a Weston with two outputs and XWayland.
WINE_PACKAGES=(wine wine64 fonts-wine xvfb xdotool unzip weston xwayland)

# What each command and each stage of the test command installs, the one
# place that says it: stage_packages NAME... prints them, a line each.
stage_packages() {
  local name
  for name; do
    case $name in
      remote | bundle) printf '%s\n' "${BUILD_PACKAGES[@]}" ;;
      screenshot) printf '%s\n' "${BUILD_PACKAGES[@]}" xvfb ;;
      bench) printf '%s\n' "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" ;;
      linux) printf '%s\n' "${BUILD_PACKAGES[@]}" "${LINUX_TEST_PACKAGES[@]}" ;;
      # The cross-build, and with it the suite under qemu; nothing to do
      # for either on an arm64 machine.
      arm64-build) [ "$NATIVE_ARCH" = arm64 ] || printf '%s\n' "${BUILD_PACKAGES[@]}" "${ARM64_PACKAGES[@]}" ;;
      arm64) [ "$NATIVE_ARCH" = arm64 ] || { stage_packages arm64-build linux; printf '%s\n' "${ARM64_TEST_PACKAGES[@]}"; } ;;
      sanitize) stage_packages linux && printf '%s\n' "${SANITIZER_PACKAGES[@]}" ;;
      fuzz) printf '%s\n' "${BUILD_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" ;;
      windows-build | rebuild) printf '%s\n' "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" ;;
      # Wine on arm64 runs no x86-64 Windows programs.
      windows) stage_packages windows-build && { [ "$NATIVE_ARCH" != amd64 ] || printf '%s\n' "${WINE_PACKAGES[@]}"; } ;;
      *) echo "stage_packages: no stage $name" >&2; return 1 ;;
    esac
  done
}

# need_stage_packages NAME...: need_packages for those commands and stages.
need_stage_packages() {
  local packages
  packages=$(stage_packages "$@")
  # shellcheck disable=SC2086
  need_packages $packages
}

# debian_sources DIR TYPE [SUITE...]: the machine's own Debian entries of
# its release (the codename's suite, -updates and -security) as TYPE
# entries (deb or deb-src), and the SUITEs named (such as the release's
# backports) on the same archive, in DIR/sources.list (one-line style) and
# DIR/sources.list.d/debian.sources: for a private apt configuration.
debian_sources() {
  local dir=$1 type=$2 codename extra f
  shift 2
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  extra="$*"
  local suites="^${codename}(-updates|-security)?$"
  mkdir -p "$dir/sources.list.d"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk -v s="$suites" -v t="$type" -v c="$codename" -v x="$extra" '
      $1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break
                    if ($(i + 1) !~ s) next
                    $1 = t; print
                    if ($(i + 1) == c) { n = split(x, e, " "); for (j = 1; j <= n; j++) { $(i + 1) = e[j]; print } } }' "$f"
  done >"$dir/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v s="$suites" -v t="$type" -v c="$codename" -v x="$extra" 'BEGIN { RS = ""; FS = "\n" }
      { keep = 0; deb = 0; main = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1
          if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) { if (w[j] ~ s) keep = 1; if (w[j] == c) main = i } }
          if ($i ~ /^Enabled:[ \t]*no/) deb = 0
        }
        if (!deb || !keep) next
        if (main && x != "") $main = $main " " x
        out = $1; for (i = 2; i <= NF; i++) out = out "\n" $i
        sub(/Types:[^\n]*/, "Types: " t, out); print out "\n" }' "$f"
  done >"$dir/sources.list.d/debian.sources"
  if ! grep -q . "$dir/sources.list" "$dir/sources.list.d/debian.sources"; then
    local suite
    for suite in "$codename" $extra; do echo "$type http://deb.debian.org/debian $suite main"; done >"$dir/sources.list"
  fi
}

# private_apt DIR TYPE [SUITE...] [-- APT OPTIONS...]: an apt configuration
# of its own in DIR, with debian_sources' entries, lists and cache there;
# its options are in PRIVATE_APT.
private_apt() {
  local dir=$1 type=$2 suites=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do suites+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  debian_sources "$dir" "$type" "${suites[@]}"
  PRIVATE_APT=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources.list.d"
               -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" "$@")
  # Root's apt would hand the download to the _apt user, who cannot write here.
  [ "$(id -u)" -eq 0 ] && PRIVATE_APT+=(-o APT::Sandbox::User=root)
  return 0
}

# Commands for the end of the script, run in turn however it ends. A
# subshell (a function run in the background) keeps a list of its own: the
# parent's commands are the parent's to run.
EXIT_COMMANDS=()
EXIT_OWNER=$BASHPID
on_exit() {
  if [ "$EXIT_OWNER" != "$BASHPID" ]; then
    EXIT_COMMANDS=()
    EXIT_OWNER=$BASHPID
  fi
  EXIT_COMMANDS+=("$1")
  trap 'for c in "${EXIT_COMMANDS[@]}"; do eval "$c" || true; done' EXIT
}

# A long step says how far it is at least every 20 s: every 18 s by the
# clock, which it reads once a second.
PROGRESS_SECONDS=${PROGRESS_SECONDS:-18}

# run_logged LABEL LOG COMMAND...: runs the command with its output in LOG
# and says every PROGRESS_SECONDS how far it is: the steps of a Ninja build
# done of its total with an estimate of the time left, apt's percentage,
# or else how long it has run. On failure, the end of the log.
run_logged() {
  local label=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  # The output's last lines are kept in memory too: a log on a full disk
  # may hold nothing of the failure it should name.
  [ -d "${MEMORY_DIR:-}" ] || make_memory_dir
  local kept pipe
  kept=$(mktemp -p "$MEMORY_DIR")
  pipe=$kept.pipe
  mkfifo "$pipe"
  tee "$log" <"$pipe" 2>/dev/null | tail -n 40 >"$kept" &
  local reader=$!
  local started=$SECONDS said=$SECONDS status=0
  "$@" >"$pipe" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    (( SECONDS - said >= PROGRESS_SECONDS )) || continue
    said=$SECONDS
    echo "  $label: $(progress_of "$log" $(( SECONDS - started )))"
  done
  wait "$pid" || status=$?
  wait "$reader" || true
  rm -f "$pipe"
  if [ "$status" -ne 0 ]; then
    echo "$label failed (status $status); the end of its output (all of it in $log):" >&2
    cat "$kept" >&2
    rm -f "$kept"
    return "$status"
  fi
  rm -f "$kept"
  echo "  $label: done in $(( SECONDS - started )) s"
}

# MEMORY_DIR: a folder in memory for what must outlive a full disk, in
# the user's runtime folder or /dev/shm where there is one (else the
# temporary folder), this shell's own and removed as it ends, however.
make_memory_dir() {
  local base=${TMPDIR:-/tmp} folder
  for folder in "${XDG_RUNTIME_DIR:-}" /dev/shm; do
    if [ -n "$folder" ] && [ -d "$folder" ] && [ -w "$folder" ]; then
      base=$folder
      break
    fi
  done
  MEMORY_DIR=$(mktemp -d -p "$base" vxremote-run.XXXXXX)
  on_exit "rm -rf '$MEMORY_DIR'"
}

# claim_presets PRESET...: the build folders of those CMake presets for
# this run alone until it ends: another run in the same clone that needs
# one of them waits its turn, saying for whom (two builds in one folder
# spoil each other). Claimed in one order, so that two runs never wait for
# each other; a script that a run holding them calls has them too.
claim_presets() {
  [ "${VX_CLAIMED_ROOT:-}" = "$ROOT" ] || VX_CLAIMED=
  local preset lock fd waited said
  mkdir -p "$ROOT/.vxlocks"
  for preset in $(printf '%s\n' "$@" | sort -u); do
    [[ " ${VX_CLAIMED:-} " == *" $preset "* ]] && continue
    lock=$ROOT/.vxlocks/$preset
    exec {fd}>>"$lock"
    if ! flock -n "$fd"; then
      echo "waiting for another run in this clone, which uses $(preset_dir "$preset"): $(cat "$lock" 2>/dev/null)" >&2
      waited=$SECONDS said=$SECONDS
      until flock -n "$fd"; do
        sleep 1
        (( SECONDS - said >= PROGRESS_SECONDS )) || continue
        said=$SECONDS
        echo "  waiting, $(( SECONDS - waited )) s so far" >&2
      done
    fi
    echo "$(basename "$0") $VX_RUN_ARGUMENTS (process $$, since $(date '+%F %T'))" >"$lock"
    VX_CLAIMED="${VX_CLAIMED:-} $preset"
  done
  VX_CLAIMED_ROOT=$ROOT
  export VX_CLAIMED VX_CLAIMED_ROOT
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

# How far the step logging to LOG is, ELAPSED seconds in: a Ninja build's
# steps, a CTest run's tests, apt's percentage, or the time so far.
progress_of() {
  local log=$1 elapsed=$2 step done total apt tests
  step=$(grep -ao '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1 || true)
  apt=$(grep -a '^pmstatus:' "$log" | tail -n 1 || true)
  tests=$(grep -ao '^ *[0-9]*/[0-9]* Test' "$log" | tail -n 1 || true)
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
  elif [ -n "$tests" ]; then
    sed 's/^ *\([0-9]*\)\/\([0-9]*\) Test/\1 of \2 tests done/' <<<"$tests" | sed "s/\$/, $elapsed s so far/"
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
    # The machine's own architecture's (or one for all): another's, such
    # as an arm64 qt6-base-dev, builds nothing here.
    dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null |
      grep -qE "^install ok installed ($NATIVE_ARCH|all)\$" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    local install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    if command -v sudo >/dev/null; then
      echo "  sudo sh -c '$install'" >&2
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

# within SECONDS COMMAND...: runs the command every 0.1 s until it
# succeeds; fails once SECONDS have passed without. The tests' waits for
# something to happen: generous, since a loaded or emulated run is slow,
# and short whenever it happens.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    (( SECONDS < deadline )) || return 1
    sleep 0.1
  done
}

# The CPUs this process may run on, one a line.
allowed_cpus() {
  local part
  for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
    case $part in
      *-*) seq "${part%-*}" "${part#*-}" ;;
      *) echo "$part" ;;
    esac
  done
}

# cached CACHE NAME RECIPE WHAT HOW_LONG MAKE: the folder in the cache
# folder CACHE that this recipe makes, printed: CACHE/NAME-KEY, KEY a hash
# of RECIPE (everything that shapes what is made, these steps' own text
# among it), made by the function MAKE FOLDER WORK when the cache holds no
# whole one. Call it as folder=$(cached ...): there a failing command of
# MAKE ends it, before the folder is marked whole: the folder is removed
# and the next run makes it again. One run at a time fills a cache:
# another waits for it, saying how far it is, and then uses what it made.
# Folders of other recipes go once nobody has used them for a week
# (another clone may be at another commit). The cache is this user's:
# another user makes it again.
cached() {
  local cache=$1 name=$2 recipe=$3 what=$4 how_long=$5 make=$6 key folder
  key=$(printf '%s' "$recipe" | sha256sum | cut -c1-12)
  folder=$cache/$name-$key
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  if ! flock -n 9; then
    echo "waiting for another run making $what in $cache" >&2
    local waited=$SECONDS said=$SECONDS step
    until flock -n 9; do
      sleep 1
      (( SECONDS - said >= PROGRESS_SECONDS )) || continue
      said=$SECONDS
      step=$(cat "$cache/work-$key"/*.log 2>/dev/null | grep -ao '^\[[0-9]*/[0-9]*\]' | tail -n 1 || true)
      echo "  waiting, $(( SECONDS - waited )) s so far${step:+; the other run is at step $step}" >&2
    done
  fi
  if [ ! -f "$folder/.complete" ]; then
    echo "making $what in $folder (kept for this user's later runs; $how_long)" >&2
    local started=$SECONDS
    # What a run that failed left is no part of this one; a failure here
    # leaves no half folder (a kill may: the next run removes it), only the
    # work folder's logs.
    rm -rf "$folder"
    on_exit "[ -f $(printf %q "$folder/.complete") ] || rm -rf $(printf %q "$folder")"
    "$make" "$folder" "$cache/work-$key" >&2
    printf '%s\n' "$recipe" >"$folder/.recipe"
    touch "$folder/.complete"
    local took=$(( SECONDS - started ))
    (( took < 90 )) && took="$took s" || took="$(( (took + 30) / 60 )) min"
    echo "$what made in $took" >&2
  fi
  touch "$folder/.used"
  local old
  for old in "$cache/$name"-*; do
    if [ "$old" != "$folder" ] && [ -d "$old" ] && [ -z "$(find "$old/.used" -mtime -7 2>/dev/null)" ]; then
      remove_logged "an unused $what removed" "$old" >&2
    fi
  done
  exec 9>&-
  echo "$folder"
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
  claim_presets "$preset"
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

# What the runs skipped, and why, for the end of the test command: one
# line each, the stage, the test (and row) and the reason, in SKIPPED
# (a file of the run's own, where the caller names one).
SKIPPED=${SKIPPED:-}

# note_skips STAGE LOG: what a CTest run (its LastTest.log) skipped: Qt
# Test's "SKIP" rows and the scripts' "skipped:" lines.
note_skips() {
  [ -n "$SKIPPED" ] && [ -f "$2" ] || return 0
  awk -v stage="$1" '
    /^[0-9]+\/[0-9]+ Testing: / { test = $3 }
    /^SKIP   : / { line = substr($0, 10); at = index(line, ") ")
                   print stage "\t" substr(line, 1, at) "\t" substr(line, at + 2) }
    /^skipped: / { print stage "\t" test "\t" substr($0, 10) }' "$2" >>"$SKIPPED"
}

# suite_noting_skips STAGE BUILD_DIR COMMAND...: runs a stage's CTest
# suite (COMMAND) shown as "tests", then notes what it skipped, passed or
# not; gives its status.
suite_noting_skips() {
  local stage=$1 dir=$2 status=0
  shift 2
  run_shown "tests" "$@" || status=$?
  note_skips "$stage" "$dir/Testing/Temporary/LastTest.log"
  return "$status"
}

# note_skip STAGE WHAT WHY: something a stage did not run.
note_skip() {
  [ -z "$SKIPPED" ] || printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$SKIPPED"
}

# print_skips: the skips counted by reason, a line each (a line, not a
# failure: each needs what this machine or user lacks).
print_skips() {
  [ -n "$SKIPPED" ] && [ -s "$SKIPPED" ] || { echo "== nothing skipped"; return 0; }
  echo "== skipped: $(wc -l <"$SKIPPED") tests and rows, each for what this machine or user lacks"
  awk -F '\t' '{ n[$3]++; if (index(" " st[$3] " ", " " $1 " ") == 0) st[$3] = st[$3] (st[$3] ? " " : "") $1
                  if (!(($3) in first)) first[$3] = $2 }
    END { for (r in n) printf "  %3d in %s, such as %s: %s\n", n[r], st[r], first[r], r }' "$SKIPPED" | sort -k3
}

# start_xvfb: a private X server for this script, gone when it ends;
# DISPLAY is set to it. Nothing but this script's programs talk to it.
start_xvfb() {
  local ready
  ready=$(mktemp)
  # -noreset: no server reset (and refused connections meanwhile) each time
  # the last client goes, as between a script's steps.
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
  on_exit "kill $! 2>/dev/null; rm -f '$ready'"
  within 30 test -s "$ready" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(cat "$ready")
}

# shown_window [TITLE]: the id of the window of that title (the remote's,
# "VX Remote Control", by default) once it is shown on DISPLAY, waited for
# 60 s at most; fails where none is.
shown_window() {
  local id
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "^${1:-VX Remote Control}\$" || true)
  [ -n "$id" ] || return 1
  head -n 1 <<<"$id"
}

# start_monitors WxH...: a private X server with one monitor (a RandR
# output) of each size, side by side from the left, gone when the script
# ends: the XWayland of a Weston whose outputs are windows on a private
# Xvfb (Xvfb itself has one output). DISPLAY is set to it.
start_monitors() {
  local dir size n=0 width=0 height=0
  dir=$(mktemp -d)
  on_exit "rm -rf '$dir'"
  {
    printf '[core]\nxwayland=true\n'
    for size; do
      n=$((n + 1)) width=$((width + ${size%x*}))
      (( ${size#*x} <= height )) || height=${size#*x}
      printf '[output]\nname=X%d\nmode=%s\n' "$n" "$size"
    done
  } >"$dir/weston.ini"
  start_xvfb "${width}x${height}x24"
  # Where X servers put their sockets, which Weston's XWayland does not make.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  XDG_RUNTIME_DIR=$dir weston --backend=x11-backend.so --output-count="$#" --use-pixman --xwayland \
    --socket="vx-monitors-$$" --idle-time=0 --config="$dir/weston.ini" --log="$dir/weston.log" >/dev/null 2>&1 &
  on_exit "kill $! 2>/dev/null"
  within 60 grep -q 'xserver listening on display' "$dir/weston.log" ||
    { echo "Weston did not start XWayland:" >&2; cat "$dir/weston.log" >&2; return 1; }
  DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" | head -n 1)
  export DISPLAY
}

# with_arm64_programs QEMU SYSROOT COMMAND...: runs COMMAND where programs
# for 64-bit ARM start through QEMU, as any program does (test scripts
# start the helpers they were given): in a user namespace of its own, every
# user and group id the same as outside, with a binfmt_misc of its own
# (Linux 6.7 and later), so the machine's registrations are not touched and
# nothing is left behind however the run ends. Where there is no such
# namespace (in a chroot, or an older kernel), QEMU is registered with the
# machine's binfmt_misc for the run and removed afterwards (and a
# binfmt_misc mounted for it unmounted again). SYSROOT is seen at a path
# every user can reach (a bind mount, the run's own), given to COMMAND as
# VX_ARM64_SYSROOT: the tests' unprivileged children need it too.
# Gives COMMAND's status; 77, with a line saying why (and noted for the
# end of the test command), where arm64 programs cannot be handed to QEMU
# here (no binfmt_misc of its own, and the machine's only for root). A
# user that is not root gets one only in a namespace of its own. Inside
# the namespace, status 78 says it has no binfmt_misc of its own (root
# takes the fallback) and 79 that the sysroot could not be bound there (a
# failure).
with_arm64_programs() {
  local qemu=$1 sysroot=$2
  shift 2
  # 77 where arm64 programs cannot be handed to qemu, said and noted.
  not_here() {
    echo "$1"
    note_skip arm64 "the arm64 suite" "$1"
    return 77
  }
  local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  local entry=":vxremote-aarch64:M::$magic:$mask:$qemu:F" view status=0
  view=$(mktemp -d) && chmod 0755 "$view"
  on_exit "rmdir '$view' 2>/dev/null; rm -f '$view.go'"
  # A user that is not root is itself in the namespace, beside a root of
  # its own (one of its subordinate ids, by newuidmap): the set-up runs as
  # that root, which the namespace's binfmt_misc needs (util-linux's mount
  # will not mount for another user), and the command as the user again,
  # with no capabilities.
  local me
  me=$(id -u)
  on_exit "rm -f '$view.sh'"
  cat >"$view.sh" <<'SETUP'
for _ in $(seq 3000); do [ -e "$VX_GO" ] && break; sleep 0.01; done
if [ -n "${VX_USER:-}" ] && [ "$(id -u)" -ne 0 ]; then
  exec setpriv --reuid=0 --regid=0 --clear-groups -- bash "$0" "$@"
fi
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || exit 78
echo "$VX_ENTRY" >/proc/sys/fs/binfmt_misc/register || exit 78
mount --bind "$VX_SYSROOT" "$VX_VIEW" || exit 79
export VX_ARM64_SYSROOT=$VX_VIEW
[ -z "${VX_USER:-}" ] || exec setpriv --reuid="${VX_USER%:*}" --regid="${VX_USER#*:}" --clear-groups --inh-caps=-all --ambient-caps=-all -- "$@"
exec "$@"
SETUP
  if unshare --user --mount true 2>/dev/null; then
    local keep=() user=
    [ "$me" -eq 0 ] || { keep=(--keep-caps); user=$me:$(id -g); }
    VX_ENTRY=$entry VX_GO=$view.go VX_SYSROOT=$sysroot VX_VIEW=$view VX_USER=$user \
      unshare --user --mount "${keep[@]}" --propagation private -- bash "$view.sh" "$@" &
    local pid=$! mine
    mine=$(readlink /proc/self/ns/user)
    within 30 eval '[ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" != "$mine" ]' || true
    if [ "$me" -eq 0 ]; then
      # Every id the same as outside: root may map them all.
      echo "0 0 4294967295" >"/proc/$pid/uid_map" && echo "0 0 4294967295" >"/proc/$pid/gid_map"
    elif ! map_user_namespace "$pid"; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      not_here "a user's own namespace needs newuidmap and newgidmap (Debian's uidmap) and ranges of ids in /etc/subuid and /etc/subgid"
      return
    fi
    touch "$view.go"
    wait "$pid" || status=$?
    [ "$status" -eq 78 ] || return "$status"
  fi
  if [ "$me" -ne 0 ]; then
    not_here "no binfmt_misc of its own for the run here (a user's namespace has one from Linux 6.7), and only root may use the machine's"
    return
  fi
  echo "no binfmt_misc of its own for the run here: qemu registered with the machine's for this run, and removed afterwards"
  mount --bind "$sysroot" "$view" 2>/dev/null || { not_here "no binfmt_misc of its own for the run, and no bind mount can be made here"; return; }
  on_exit "umount '$view' 2>/dev/null"
  # A chroot's /proc may have no binfmt_misc mounted: mounted for the run
  # then, and not left there.
  local mounted=
  if [ ! -e /proc/sys/fs/binfmt_misc/register ] && mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
    mounted=1
  fi
  local unregister='[ ! -e /proc/sys/fs/binfmt_misc/vxremote-aarch64 ] || echo -1 >/proc/sys/fs/binfmt_misc/vxremote-aarch64'
  local unmount=${mounted:+'umount /proc/sys/fs/binfmt_misc 2>/dev/null'}
  if ! echo "$entry" >/proc/sys/fs/binfmt_misc/register 2>/dev/null; then
    umount "$view"
    eval "${unmount:-true}"
    not_here "no binfmt_misc of its own for the run, and the machine's cannot be had either"
    return
  fi
  on_exit "$unregister"
  [ -z "$unmount" ] || on_exit "$unmount"
  status=0
  VX_ARM64_SYSROOT=$view "$@" || status=$?
  umount "$view"
  eval "$unregister"
  eval "${unmount:-true}"
  return "$status"
}

# map_user_namespace PID: the user namespace of PID, made by this user,
# holds the user and its group as themselves and, around them, the ids 0
# to 65535 (root among them, and the other users the tests name) as the
# user's subordinate ones.
map_user_namespace() {
  local pid=$1
  command -v newuidmap >/dev/null && command -v newgidmap >/dev/null || return 1
  newuidmap "$pid" $(namespace_ids /etc/subuid "$(id -un)" "$(id -u)") &&
    newgidmap "$pid" $(namespace_ids /etc/subgid "$(id -un)" "$(id -g)")
}

# namespace_ids FILE NAME ID: newuidmap's triples for that map.
namespace_ids() {
  awk -F: -v name="$2" -v id="$3" '
    ($1 == name || $1 == id) && !done {
      done = 1; start = $2; n = $3 < 65536 ? $3 : 65536
      if (id < n) {
        if (id > 0) printf "0 %d %d ", start, id
        printf "%d %d 1", id, id
        if (id + 1 < n) printf " %d %d %d", id + 1, start + id + 1, n - id - 1
      } else {
        printf "0 %d %d %d %d 1", start, n, id, id
      }
    }
    END { if (!done) exit 1 }' "$1"
}

# For Wine: it converts Unix file names through the locale's character
# set, so a clone's path of other than ASCII letters needs a UTF-8 one,
# whatever the caller's (C.UTF-8 is in every Debian).
wine_locale() {
  export LC_ALL=C.UTF-8
}

# pack_archive DIR OUT: DIR, under its own name, as OUT (.zip or .tar.gz)
# that the same files always give bit for bit: names in a fixed order,
# every time stamp the build's (source_date_epoch), fixed permissions, no
# owner; and OUT.sha256 beside it, as sha256sum writes it. OUT appears
# only whole, and its checksum only after it.
pack_archive() {
  local dir=$1 out=$2 epoch parent name part
  epoch=$(source_date_epoch)
  parent=$(dirname "$dir") name=$(basename "$dir")
  rm -f "$out" "$out.sha256"
  chmod -R u=rwX,go=rX "$dir"
  find "$dir" -exec touch -h -d "@$epoch" {} +
  case $out in
    *.zip) part=${out%.zip}.part.zip
           rm -f "$part"
           (cd "$parent" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$part" -@) ;;
    *.tar.gz) part=$out.part
              tar -C "$parent" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
                -cf - "$name" | gzip -9 -n >"$part" ;;
    *) echo "pack_archive: $out is neither .zip nor .tar.gz" >&2; return 1 ;;
  esac
  mv "$part" "$out"
  (cd "$(dirname "$out")" && sha256sum "$(basename "$out")" >"$(basename "$out").sha256")
}

# make_bundle BUILD OUT_DIR: the portable Linux bundle of a build, staged
# and packed as OUT_DIR/<package name>.tar.gz (with its .sha256); prints
# the archive's path. A build that is missing or incomplete makes none.
make_bundle() {
  local build=$1 out=$2 name
  name=$(package_name "$build")
  rm -rf "$out/stage" "$out/$name.tar.gz" "$out/$name.tar.gz.sha256"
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

# What the downloads are built from: a commit that changes none of these
# (the README, the docs, the tests) gives the same archives.
ARCHIVE_SOURCES=(core ui app cmake CMakeLists.txt CMakePresets.json scripts)

# The time stamp of reproducible builds: the date of the last commit that
# changed what the downloads are built from, or given.
source_date_epoch() {
  echo "${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct -- "${ARCHIVE_SOURCES[@]}" 2>/dev/null || echo 1)}"
}

# Whether the tree's sources of the downloads are their commit's, as the
# README's published sums are.
sources_as_committed() {
  git -C "$ROOT" diff --quiet HEAD -- "${ARCHIVE_SOURCES[@]}" 2>/dev/null &&
    [ -z "$(git -C "$ROOT" ls-files --others --exclude-standard -- "${ARCHIVE_SOURCES[@]}" 2>/dev/null)" ]
}

# readme_sum_check ARCHIVE [README]: whether the README publishes the
# archive's SHA-256; where it does not, says which line and the sum the
# archive has, and fails.
readme_sum_check() {
  local archive=$1 readme=${2:-$ROOT/README.md} name sum line
  name=$(basename "$archive")
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  line=$(grep -n -E "^ +[0-9a-f]{64}  $name\$" "$readme" || true)
  if [ -z "$line" ]; then
    echo "$(basename "$readme") has no SHA-256 line for $name; it is: $sum  $name" >&2
    return 1
  fi
  if [ "$(awk '{ print $1 }' <<<"${line#*:}")" != "$sum" ]; then
    echo "$(basename "$readme") line ${line%%:*} is wrong: $name is now $sum" >&2
    return 1
  fi
  echo "the README's SHA-256 of $name is this build's"
}
