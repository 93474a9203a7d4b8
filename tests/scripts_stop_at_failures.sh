#!/usr/bin/env bash
# The set-up commands stop at the first failure and leave nothing that a
# later run takes as made:
# - a cached step (Qt for Windows, the arm64 sysroot) whose making fails
#   part-way fails the run and is not marked made; the next run makes it,
#   the one after takes it from the cache;
# - ./scripts/bundle over a build that fails exits non-zero and leaves no
#   archive or checksum, not even an earlier build's; so does the bundle
#   of a build that is missing;
# - a README whose SHA-256 line is not the archive's fails the check,
#   naming the line and the archive's sum.
source "$(dirname "$0")/../scripts/common.sh"
work=$(mktemp -d)
on_exit "rm -rf '$work'"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A failure names its command and line however the scripts are sourced,
# also inside a function.
out=$(bash -c 'source "$1/scripts/common.sh"; false' bash "$ROOT" 2>&1) && fail "a failing command did not stop the script"
[ "$out" = "bash:1: failed with status 1: false" ] || fail "a failing command at the top of bash -c said: $out"
out=$(bash -c 'source "$1/scripts/common.sh"
step() { test -e /nowhere; }
step' bash "$ROOT" 2>&1) && fail "a failing command in a function did not stop the script"
[[ "$out" == *":2: failed with status 1: test -e /nowhere" ]] || fail "a failing command in a function said: $out"
# Inside a function called through $(…) too: the script stops there, and
# what it made is gone with it.
out=$(bash -c 'source "$1/scripts/common.sh"
made=$(mktemp -d "$2/made.XXXXXX")
on_exit "rm -rf \"$made\""
inner() { test -e /nowhere; echo after; }
value=$(inner)
echo "not stopped: $value"' bash "$ROOT" "$work" 2>&1) && fail "a failing command in \$(function) did not stop the script"
[[ "$out" == *":4: failed with status 1: test -e /nowhere"* && "$out" != *"not stopped"* ]] ||
  fail "a failing command in \$(function) said: $out"
[ -z "$(ls "$work")" ] || fail "a script stopped in \$(function) left: $(ls "$work")"
echo "a failing command is named, at the top of bash -c, in a function, and in a function called through \$(…)"

# A failing step is named by its own last lines, even where its log cannot
# be written (a full disk: /dev/full answers every write so).
out=$(bash -c 'source "$1/scripts/common.sh"; run_logged "a step" /dev/full bash -c "echo its last words; exit 3"' bash "$ROOT" 2>&1) \
  && fail "a failing step on a full disk did not fail"
[[ "$out" == *"a step failed (status 3)"*"its last words"* ]] || fail "a failing step on a full disk said: $out"
echo "a failing step whose log cannot be written is named with its last lines"
# What a step keeps in memory goes with its script, also one killed.
memory=$work/memory
mkdir "$memory"
XDG_RUNTIME_DIR=$memory setsid bash -c 'source "$1/scripts/common.sh"; run_logged "a long step" "$2/long.log" sleep 20' \
  bash "$ROOT" "$work" >/dev/null 2>&1 &
step=$!
for _ in $(seq 100); do [ -n "$(ls "$memory")" ] && break; sleep 0.1; done
[ -n "$(ls "$memory")" ] || fail "a step kept nothing in memory"
# The script and its step, as a Ctrl+C or a kill of the run ends them.
kill -TERM -- "-$step"
wait "$step" 2>/dev/null || true
[ -z "$(ls "$memory")" ] || fail "a killed step left in memory: $(ls "$memory")"
echo "a killed step leaves nothing in memory"

# Two runs in one clone (of the scripts alone: this run holds its own
# clone's folders): the second waits for the first's build folder, saying
# whose it is, and then has it.
mkdir -p "$work/clone"
cp -r "$ROOT/scripts" "$ROOT/cmake" "$ROOT/CMakePresets.json" "$work/clone/"
bash -c 'source "$1/scripts/common.sh"; claim_presets suite; echo held; sleep 3' first-run "$work/clone" >"$work/first" 2>&1 &
first=$!
for _ in $(seq 100); do grep -q held "$work/first" && break; sleep 0.1; done
out=$(bash -c 'source "$1/scripts/common.sh"; claim_presets suite; echo "had it"' second-run "$work/clone" 2>&1)
wait "$first" || fail "the first run failed: $(cat "$work/first")"
[[ "$out" == "waiting for another run in this clone, which uses $work/clone/build: first-run"*"(process $first, since "*"had it" ]] \
  || fail "a second run in the clone said: $out"
echo "a second run in the clone waits for the first, naming it"

# A clone whose path holds a blank, letters other than ASCII and a shell's
# special character, without a UTF-8 locale: a build that keeps no build
# path configures and compiles there, and keeps it out.
odd="$work/a clone ünï \$x/vx"
mkdir -p "$odd"
(cd "$ROOT" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$odd"
object=core/CMakeFiles/vxcore.dir/Unity/unity_0_cxx.cxx.o
if ! (cd "$odd" && env -u LANG -u LC_ALL -u LC_CTYPE cmake --preset bundle && ninja -C build-bundle "$object") >"$work/out" 2>&1; then
  fail "a clone at $odd does not build: $(tail -n 5 "$work/out")"
elif grep -q "a clone" "$odd/build-bundle/$object"; then
  fail "the clone's path is in $object"
fi
rm -rf "$odd"
echo "a clone at a path with a blank, other letters and a \$ builds, its path kept out"

# A step as the recipes are: commands in turn, one of them failing, the
# last succeeding.
cat >"$work/steps.sh" <<'STEPS'
source "$1/scripts/common.sh"
made=$2/made
failing() { mkdir -p "$1"; echo half >"$1/part"; false; echo "$1" >>"$made"; }
working() { mkdir -p "$1"; echo whole >"$1/part"; echo "$1" >>"$made"; }
folder=$(cached "$2/cache" step "recipe" "a test step" "no time" "$3")
echo "$folder"
STEPS
status=0
bash "$work/steps.sh" "$ROOT" "$work" failing >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a cached step that failed part-way exited 0: $(cat "$work/out")"
[ -z "$(find "$work/cache" -name .complete)" ] || fail "a failed step was marked made"
[ -z "$(find "$work/cache" -name part)" ] || fail "a failed step left its half folder"
[ ! -e "$work/made" ] || fail "the failed step went on after its failing command"
echo "a cached step that fails part-way: status $status, not marked made, its half folder gone"
folder=$(bash "$work/steps.sh" "$ROOT" "$work" working 2>/dev/null | tail -n 1) || fail "the next run did not make the step"
[ "$(cat "$folder/part" 2>/dev/null)" = whole ] || fail "the next run kept the failed run's half: $(cat "$folder/part")"
bash "$work/steps.sh" "$ROOT" "$work" failing >/dev/null 2>&1 || fail "a made step was made again"
[ "$(wc -l <"$work/made")" -eq 1 ] || fail "the step was made $(wc -l <"$work/made") times"
echo "the next run made it whole; the one after took it from the cache"

# A copy of the tree whose build fails, with an earlier build's archive.
mkdir "$work/copy"
(cd "$ROOT" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$work/copy"
echo 'message(FATAL_ERROR "this build fails on purpose")' >>"$work/copy/CMakeLists.txt"
mkdir -p "$work/copy/build-bundle"
touch "$work/copy/build-bundle/vxremote-1.0-Linux-x86_64.tar.gz" "$work/copy/build-bundle/vxremote-1.0-Linux-x86_64.tar.gz.sha256"
status=0
"$work/copy/scripts/bundle" >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "./scripts/bundle over a failing build exited 0"
left=$(cd "$work/copy/build-bundle" && ls -- *.tar.gz* 2>/dev/null || true)
[ -z "$left" ] || fail "./scripts/bundle over a failing build left $left"
echo "./scripts/bundle over a failing build: status $status, no archive or checksum left"
mkdir "$work/missing" && echo vxremote-test >"$work/missing/package-name"
status=0
# As the scripts call it: on its own, not as a condition.
bash -c 'source "$1/scripts/common.sh"; archive=$(make_bundle "$2" "$2"); echo "$archive"' bash "$ROOT" "$work/missing" \
  >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the bundle of a missing build was made"
[ -z "$(ls "$work/missing"/*.tar.gz* 2>/dev/null)" ] || fail "the bundle of a missing build left an archive"
echo "the bundle of a missing build: status $status, no archive"

# The README's published sums, against an archive of known bytes.
printf 'an archive' >"$work/vxremote-test.tar.gz"
sum=$(sha256sum "$work/vxremote-test.tar.gz" | cut -d' ' -f1)
printf 'Built from this commit:\n\n    %s  vxremote-test.tar.gz\n' "$sum" >"$work/right.md"
printf 'Built from this commit:\n\n    %s  vxremote-test.tar.gz\n' "$(tr 0-9a-f 1-9a-f0 <<<"$sum")" >"$work/wrong.md"
readme_sum_check "$work/vxremote-test.tar.gz" "$work/right.md" >/dev/null || fail "the right README line was refused"
status=0
said=$(readme_sum_check "$work/vxremote-test.tar.gz" "$work/wrong.md" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a wrong README line passed"
[ "$said" = "wrong.md line 3 is wrong: vxremote-test.tar.gz is now $sum" ] || fail "the wrong line was said as: $said"
echo "a wrong README line fails: $said"
[ "$failures" -eq 0 ] || exit 1
