#!/usr/bin/env bash
# xpmc against a read loop over libhepmc3's own ReaderAscii that makes the
# same selection (hepmc3_loop), on one core: toy e+e- events written by
# libhepmc3's writer (toy_events), the CPU time (user + system) of each,
# best of RUNS, for the D0 (--pid 421) and the charged pion (--pid 211,
# 35% of the toy events' particle lines).  Both must write the same histogram.
# With --check, fails unless xpmc takes at most 1/8 of the loop's time for
# the D0 (the figure of bench/README.md is 1/10; a busy machine gets room).
#
#   bash bench/xpmc_speed.sh [--check] BUILD   (BUILD: a native build folder)
#   EVENTS=30000 RUNS=5 (defaults)
set -euo pipefail
check=false
if [[ ${1:-} == --check ]]; then check=true; shift; fi
build=${1:?usage: xpmc_speed.sh [--check] BUILD}
events=${EVENTS:-30000} runs=${RUNS:-5}
for tool in xpmc/xpmc xpmc/toy_events xpmc/hepmc3_loop; do
  [[ -x $build/$tool ]] || { echo "no $build/$tool: a native build with libhepmc3-dev and zlib1g-dev"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/xpmc/toy_events" --events "$events" --seed 11 "$work/events.hepmc3"
bytes=$(stat -c %s "$work/events.hepmc3")
# The best CPU time in seconds of RUNS runs of a command.
best() {
  local t best=
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$work/time" -f '%U %S' "$@" > /dev/null
    t=$(awk '{print $1 + $2}' "$work/time")
    [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}' && best=$t
  done
  echo "$best"
}
status=0
for pid in 421 211; do
  "$build/xpmc/xpmc" -j 1 --pid $pid "$work/events.hepmc3" > "$work/xpmc.yoda"
  "$build/xpmc/hepmc3_loop" --pid $pid "$work/events.hepmc3" > "$work/loop.yoda"
  cmp -s "$work/xpmc.yoda" "$work/loop.yoda" || { echo "--pid $pid: xpmc and libhepmc3's loop fill other histograms"; exit 1; }
  ours=$(best "$build/xpmc/xpmc" -j 1 --pid $pid "$work/events.hepmc3")
  theirs=$(best "$build/xpmc/hepmc3_loop" --pid $pid "$work/events.hepmc3")
  awk -v n="$events" -v b="$bytes" -v o="$ours" -v t="$theirs" -v p=$pid 'BEGIN {
    printf "--pid %s: %d events, %.0f MB: xpmc %.3f s (%.2f M events/s, %.0f MB/s), libhepmc3 loop %.3f s (%.0f MB/s): %.1fx\n",
      p, n, b / 1e6, o, n / o / 1e6, b / o / 1e6, t, b / t / 1e6, t / o }'
  if $check && [[ $pid == 421 ]] && ! awk -v o="$ours" -v t="$theirs" 'BEGIN{exit !(t >= 8 * o)}'; then
    echo "xpmc takes more than 1/8 of libhepmc3's loop's time"
    status=1
  fi
done
exit $status
