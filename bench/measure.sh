#!/usr/bin/env bash
# Whole-run figures of the two programs, on a release build:
#   - instructions of one run, counted by valgrind's callgrind (start-up
#     included): xprates on the example set, systab;
#   - wall time, the median of RUNS runs (process start included);
#   - xprates with a fit-result file whose sixth number is followed on its
#     line by 1 GiB (a sparse file): time (best of five), skip speed, and
#     peak memory next to the runs with a plain file and a 64 MiB line.
#
# Usage: bench/measure.sh [--with-benchmarks]
#   PRESET=bench   the CMake preset to build and measure (default: bench)
#   RUNS=51        runs per wall-time median
# --with-benchmarks also builds and runs the Google benchmarks of bench/.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-bench}
runs=${RUNS:-51}
with_benchmarks=0
[[ ${1:-} == --with-benchmarks ]] && with_benchmarks=1

die() { echo "measure: $*" >&2; exit 1; }
command -v valgrind >/dev/null || die "valgrind is needed (apt-get install valgrind)"

work=$(mktemp -d /tmp/recio-measure-XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- build -----------------------------------------------------------------
build=$root/build/$preset
targets=(xprates systab)
((with_benchmarks)) && targets+=(recio_bench)
echo "building (preset $preset) ..."
if ! { (cd "$root" && cmake --preset "$preset") && cmake --build "$build" --target "${targets[@]}"; } \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  die "build failed"
fi
xprates=$build/xprates/xprates
systab=$build/systab/systab

linking() {
  if readelf -l "$1" 2>/dev/null | grep -q 'Requesting program interpreter'; then echo dynamic; else echo static; fi
}

# --- the example set, and variants with a long line in dafit3.dat ------------
# The first line of dafit3.dat holds six numbers and a blank; `truncate`
# then extends the file with a hole of NUL bytes, so the long run sits on
# the same line, after the sixth number, up to the end of the file.
six="0 0 0 0 4321.5 65.7"
mkdir "$work/examples" "$work/plain" "$work/64m" "$work/1g"
for d in examples plain 64m 1g; do cp "$root"/examples/*.dat "$work/$d/"; done
printf '%s\n' "$six" >"$work/plain/dafit3.dat"
printf '%s ' "$six" >"$work/64m/dafit3.dat"
printf '%s ' "$six" >"$work/1g/dafit3.dat"
truncate -s +64M "$work/64m/dafit3.dat"
truncate -s +1G "$work/1g/dafit3.dat"

(cd "$work/examples" && "$xprates" >"$work/xprates.out") || die "xprates failed on the example set"
cmp -s "$work/xprates.out" "$root/examples/expected-output.txt" ||
  echo "note: xprates output differs from examples/expected-output.txt"

# --- instructions ------------------------------------------------------------
instructions() {  # folder program
  (cd "$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" >/dev/null 2>"$work/callgrind.log") ||
    die "$2 failed under callgrind: $(cat "$work/callgrind.log")"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}
ir_xprates=$(instructions "$work/examples" "$xprates")
ir_systab=$(instructions "$work" "$systab")

# --- wall time -------------------------------------------------------------
# Microseconds of one run of $1, as seen from this shell.
run_us() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$1" >/dev/null
  t1=$EPOCHREALTIME
  echo $((${t1/./} - ${t0/./}))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
median_us() {  # folder program runs
  (
    cd "$1"
    for ((i = 0; i < 3; i++)); do run_us "$2" >/dev/null; done
    for ((i = 0; i < $3; i++)); do run_us "$2"; done
  ) | median
}
us_xprates=$(median_us "$work/examples" "$xprates" "$runs")
us_systab=$(median_us "$work" "$systab" "$runs")
# What starting any process costs here, for scale.
us_true=$(median_us "$work" /bin/true "$runs")

# --- the long-line runs: time and peak memory --------------------------------
have_time=0
[[ -x /usr/bin/time ]] && have_time=1
# One run in folder $1: "<microseconds> <peak RSS KiB or n/a>"; output to $2.
timed_run() {
  local t0 t1 rss=n/a
  t0=$EPOCHREALTIME
  if ((have_time)); then
    (cd "$1" && /usr/bin/time -f %M -o "$work/rss" "$xprates" >"$2") || die "xprates failed in $1"
    rss=$(tail -n 1 "$work/rss")
  else
    (cd "$1" && "$xprates" >"$2") || die "xprates failed in $1"
  fi
  t1=$EPOCHREALTIME
  echo "$((${t1/./} - ${t0/./})) $rss"
}
# Best of five: the fastest run is the one least disturbed by the rest of
# the machine.
declare -A big_us big_rss
for d in plain 64m 1g; do
  results=$(for i in 1 2 3 4 5; do timed_run "$work/$d" "$work/$d.out"; done)
  big_us[$d]=$(awk '{print $1}' <<<"$results" | sort -n | head -n 1)
  big_rss[$d]=$(awk '{print $2}' <<<"$results" | sort -n | tail -n 1)
done
for d in 64m 1g; do
  cmp -s "$work/$d.out" "$work/plain.out" || die "the $d-line run printed other output than the plain run"
done
# Skip speed: the time the 1 GiB line adds to the run.
gibps=$(awk -v a="${big_us[1g]}" -v b="${big_us[plain]}" 'BEGIN {d = a - b; if (d <= 0) d = 1; printf "%.1f", 1e6 / d}')

# --- table -----------------------------------------------------------------
yesno() { if eval "$1"; then echo yes; else echo NO; fi; }
group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
kib() {
  if [[ $1 == n/a ]]; then echo n/a; else awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; fi
}
ms() { awk -v u="$1" 'BEGIN {printf "%.2f ms", u / 1000}'; }
flat=n/a
if ((have_time)); then
  flat=$(yesno "(( ${big_rss[1g]} - ${big_rss[plain]} < 1024 ))")
fi

echo
echo "build: preset $preset ($(linking "$xprates") programs), $(nproc) CPUs, $runs runs per median"
printf '%-40s %16s  %-12s %s\n' measure value goal met
printf '%-40s %16s  %-12s %s\n' "xprates instructions (example set)" "$(group "$ir_xprates")" "< 450,000" \
  "$(yesno "(( ir_xprates < 450000 ))")"
printf '%-40s %16s  %-12s %s\n' "systab instructions" "$(group "$ir_systab")" "< 250,000" \
  "$(yesno "(( ir_systab < 250000 ))")"
printf '%-40s %16s\n' "xprates wall time (median)" "$(ms "$us_xprates")"
printf '%-40s %16s\n' "systab wall time (median)" "$(ms "$us_systab")"
printf '%-40s %16s\n' "/bin/true wall time (median)" "$(ms "$us_true")"
printf '%-40s %16s\n' "xprates, plain dafit3.dat: time (best)" "$(ms "${big_us[plain]}")"
printf '%-40s %16s\n' "xprates, 1 GiB line: time (best)" "$(ms "${big_us[1g]}")"
printf '%-40s %16s  %-12s %s\n' "xprates, 1 GiB line: skip speed" "$gibps GiB/s" ">= 1 GiB/s" \
  "$(yesno "awk -v g=$gibps 'BEGIN {exit !(g >= 1)}'")"
printf '%-40s %16s\n' "peak memory, plain dafit3.dat" "$(kib "${big_rss[plain]}")"
printf '%-40s %16s\n' "peak memory, 64 MiB line" "$(kib "${big_rss[64m]}")"
printf '%-40s %16s  %-12s %s\n' "peak memory, 1 GiB line" "$(kib "${big_rss[1g]}")" "flat" "$flat"

if ((with_benchmarks)); then
  echo
  "$build/bench/recio_bench"
fi
