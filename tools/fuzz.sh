#!/usr/bin/env bash
# A long fuzz campaign for one loader: the test's own fuzz loop, run in
# chunks of a fixed number of inputs, each chunk with a seed of its own (so
# that memory the loader keeps for the whole run stays small, and a failing
# chunk can be replayed alone with its seed).
#
#   tools/fuzz.sh TARGET INPUTS [JOBS] [CHUNK]
#
# TARGET: saves, lua (saved script values), gettext (catalogues) or pack
# (system and planet XML).  Uses the sanitizer build in build-asan (BUILD
# overrides: a Release build without sanitizers runs many times the inputs in
# the same time, and still catches crashes and failed checks).  With UNTIL set
# to a time ("10:25"), chunks are started one after the other until then and
# INPUTS is only the most: JOBS workers each start chunk after chunk, and a
# chunk still running at that time is stopped and not counted.  The saves
# target runs a chunk's count on each golden save; the closing count says how
# many inputs ran in all.  Prints one line per failing chunk and a closing
# count; a failing chunk's output is kept in BUILD/fuzz/TARGET-SEED.log.
# FIRST (default 1) is the first chunk's seed: a later campaign given the
# next seed after an earlier one's last tries inputs that one did not.
set -uo pipefail
cd "$(dirname "$0")/.."
target=${1:?target: saves, lua, gettext or pack}
total=${2:?number of inputs}
jobs=${3:-1}
chunk=${4:-20000}
build=${BUILD:-build-asan}
case "$target" in
  # A chunk's inputs per golden save: the first of the CI's shards of each
  # save runs them all (the others would each set the game up again).
  saves)   bin=save_test;     filter='Golden/SaveFuzz.*_1of4' ;;
  lua)     bin=qxml_lua_test; filter='QxmlLuaTest.FuzzedDocumentsAreReadSafely' ;;
  gettext) bin=gettext_test;  filter='GettextFuzz.*' ;;
  pack)    bin=space_test;    filter='SpaceOtherPack.FuzzedSystemAndPlanetFilesLoadSafely' ;;
  *) echo "unknown target '$target'" >&2; exit 2 ;;
esac
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy KELVARAN_TEST=1
export MESA_GL_VERSION_OVERRIDE=3.1FC MESA_GLSL_VERSION_OVERRIDE=140
# Runs one chunk, for at most $3 seconds when given.  A finished chunk
# leaves a file holding its count of inputs; one stopped for the time is no
# failure, and counts the inputs of the tests it finished.
run_chunk() {
  local seed=$1 rounds=$2 log="$build/fuzz/$target-$1.log"
  local limit=() all=$rounds
  [ -n "${3:-}" ] && limit=(timeout -s KILL "$3")
  [ "$target" = saves ] && all=$(( rounds * 4 )) # the first of four shards
  KELVARAN_FUZZ_SEED=$seed KELVARAN_FUZZ_ROUNDS=$all \
    xvfb-run -a -s "-screen 0 640x480x24" "${limit[@]}" "$build/test/$bin" --gtest_filter="$filter" >"$log" 2>&1
  local rc=$?
  if [ "$rc" -eq 0 ]; then
    rm -f "$log"
    echo "$per_chunk" >"$build/fuzz/$target-$seed.count"
  elif [ -n "${3:-}" ] && [ "$rc" -eq 137 ]; then
    echo $(( $(grep -c '^\[       OK \]' "$log") * rounds )) >"$build/fuzz/$target-$seed.count"
    rm -f "$log"
  else
    echo "seed $seed ($rounds inputs): FAILED, see $log"
  fi
}
export -f run_chunk
mkdir -p "$build/fuzz"
rm -f "$build/fuzz/$target"-*.count
per_chunk=$chunk
[ "$target" = saves ] && per_chunk=$(( chunk * $(ls test/data/saves/*.qs | wc -l) ))
export target build bin filter per_chunk
chunks=$(( (total + chunk - 1) / chunk ))
first=${FIRST:-1}
last=$(( first + chunks - 1 ))
if [ -n "${UNTIL:-}" ]; then
  end=$(date -d "$UNTIL" +%s)
  # Worker k runs chunks k, k + JOBS, k + 2 JOBS ... while time is left.
  worker() {
    local seed=$(( $1 + first - 1 ))
    while [ "$seed" -le "$last" ]; do
      local left=$(( end - $(date +%s) ))
      [ "$left" -le 0 ] && break
      run_chunk "$seed" "$chunk" "$left"
      seed=$(( seed + jobs ))
    done
  }
  export end last first jobs chunk
  export -f worker
  seq 1 "$jobs" | xargs -P "$jobs" -I{} bash -c "worker {}"
else
  seq "$first" "$last" | xargs -P "$jobs" -I{} bash -c "run_chunk {} $chunk"
fi
ran=$(cat "$build/fuzz/$target"-*.count 2>/dev/null | awk '{ n += $1 } END { print n + 0 }')
started=$(ls "$build/fuzz/$target"-*.count 2>/dev/null | wc -l)
failed=$(ls "$build/fuzz/$target"-*.log 2>/dev/null | wc -l)
echo "$target: $ran inputs in $started chunks, $failed failing chunks"
