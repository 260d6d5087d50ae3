#!/usr/bin/env bash
# fitcheck on a fit-result file with 1 GiB of line ends before its values,
# next to xprates on the same folder: time (best of RUNS) and peak memory,
# and the same with 64 MiB, to show that memory does not grow with the
# file.  fitcheck reads each file once, as xprates does; its budget is at
# most twice xprates' time.  A measurement, not a test: CI runs it with --check.
#
# Usage: bench/fitcheck_big.sh [--check]
#   PRESET=bench   the CMake preset to build and measure (default: bench)
#   RUNS=3         runs per figure (the best is kept)
# --check  exit 1 when fitcheck takes more than twice xprates' time on the
#          1 GiB file, or its peak memory grows by more than 1 MiB from
#          the 64 MiB file to the 1 GiB one.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-bench}
runs=${RUNS:-3}
check=0
for arg in "$@"; do
  case $arg in
    --check) check=1 ;;
    *) echo "usage: bench/fitcheck_big.sh [--check]" >&2; exit 2 ;;
  esac
done
die() { echo "fitcheck_big: $*" >&2; exit 1; }
[[ -x /usr/bin/time ]] || die "GNU time is needed for peak memory (apt-get install time)"

work=$(mktemp -d /tmp/fitcheck-big-XXXXXX)
trap 'rm -rf "$work"' EXIT

build=$root/build/$preset
echo "building (preset $preset) ..."
if ! { (cd "$root" && cmake --preset "$preset") && cmake --build "$build" --target xprates fitcheck; } \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  die "build failed"
fi
xprates=$build/xprates/xprates
fitcheck=$build/fitcheck/fitcheck

# dafit3.dat: line ends, then its six values.  Line ends are separators, so
# both programs must go through all of them (a hole of NUL bytes would not
# do: NUL is no separator).
for size in 64M 1G; do
  mkdir "$work/$size"
  cp "$root"/examples/*.dat "$work/$size/"
  head -c "$size" /dev/zero | tr '\0' '\n' >"$work/$size/dafit3.dat"
  cat "$root/examples/dafit3.dat" >>"$work/$size/dafit3.dat"
done

# The best of $runs runs of program $2 in folder $1: "<seconds> <peak KiB>".
best() {
  local bt="" bm="" t0 t1 us kib
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    (cd "$1" && /usr/bin/time -f %M -o "$work/rss" "$2" >/dev/null) || [[ $? == 3 ]] || die "$2 failed in $1"
    t1=$EPOCHREALTIME
    us=$((${t1/./} - ${t0/./}))
    kib=$(tail -n 1 "$work/rss")
    [[ -z $bt || $us -lt $bt ]] && bt=$us
    [[ -z $bm || $kib -lt $bm ]] && bm=$kib
  done
  echo "$bt $bm"
}

read -r x64_us x64_kib < <(best "$work/64M" "$xprates")
read -r f64_us f64_kib < <(best "$work/64M" "$fitcheck")
read -r x1g_us x1g_kib < <(best "$work/1G" "$xprates")
read -r f1g_us f1g_kib < <(best "$work/1G" "$fitcheck")
# fitcheck must find the values after the line ends.
(cd "$work/1G" && "$fitcheck" --json dafit3.dat) | grep -q '"values": \[1001237, 48833.6' ||
  die "fitcheck did not read the values after 1 GiB"

sec() { awk -v u="$1" 'BEGIN {printf "%.2f s", u / 1e6}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }
printf '%-34s %12s %12s\n' "" xprates fitcheck
printf '%-34s %12s %12s\n' "time, 64 MiB before the values" "$(sec "$x64_us")" "$(sec "$f64_us")"
printf '%-34s %12s %12s\n' "time, 1 GiB before the values" "$(sec "$x1g_us")" "$(sec "$f1g_us")"
printf '%-34s %12s %12s\n' "peak memory, 64 MiB" "$(mib "$x64_kib")" "$(mib "$f64_kib")"
printf '%-34s %12s %12s\n' "peak memory, 1 GiB" "$(mib "$x1g_kib")" "$(mib "$f1g_kib")"
ratio=$(awk -v f="$f1g_us" -v x="$x1g_us" 'BEGIN {printf "%.2f", f / x}')
echo "fitcheck against xprates, 1 GiB: ${ratio}x (goal: at most 2x)"
if ((check)); then
  awk -v r="$ratio" 'BEGIN {exit !(r <= 2)}' || die "fitcheck takes ${ratio}x xprates' time"
  ((f1g_kib - f64_kib <= 1024)) || die "fitcheck's memory grows with the file: $f64_kib KiB to $f1g_kib KiB"
fi
