#!/usr/bin/env bash
# Whole-run figures of the two programs, on a release build:
#   - instructions of one run, counted by valgrind's callgrind (start-up
#     included): xprates on the example set, systab, and the floor
#     (bench/floor.c: a static C program that only opens, reads and closes
#     the eighteen files and writes one report-sized buffer), all three in
#     the same folder and environment; each program's budget is on its own
#     work: its instructions less the floor's, which the environment does
#     not change (the C library's start-up reads the environment, so the
#     floor and the ratio to it grow with its size: the ratio is shown, the
#     difference checked);
#   - wall time, the median of RUNS runs (process start included);
#   - xprates with a fit-result file whose sixth number is followed on its
#     line by 1 GiB (a sparse file): time (best of five), skip speed, and
#     peak memory next to the runs with a plain file and a 64 MiB line.
#
# Usage: bench/measure.sh [--check] [--parts] [--with-benchmarks]
#   PRESET=bench   the CMake preset to build and measure (default: bench)
#   RUNS=51        runs per wall-time median
#   GNU_TIME=/usr/bin/time  GNU time, for the peak memory
# --check           exit 1 when a budget is missed: the instructions of a
#                   run against the floor, the skip speed, flat memory (CI);
#                   and when one cannot be measured: a tool it needs that
#                   is missing fails the check, named with its package
# --parts           also the instructions of each program by part: start-up
#                   and exit, reading, arithmetic, printing
# --with-benchmarks also builds and runs the Google benchmarks of bench/.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-bench}
runs=${RUNS:-51}
with_benchmarks=0 check=0 parts=0
for arg in "$@"; do
  case $arg in
    --with-benchmarks) with_benchmarks=1 ;;
    --check) check=1 ;;
    --parts) parts=1 ;;
    *) echo "usage: bench/measure.sh [--check] [--parts] [--with-benchmarks]" >&2; exit 2 ;;
  esac
done

# The budgets: a program's own instructions (a whole run less the floor)
# at most these; the long line skipped at 1 GiB/s at least.  xprates' is
# its figure before the reader could tell a listener where each value
# stands: the listener costs it nothing (bench/listener-guard.sh).
budget_xprates=40792
budget_systab=13500

die() { echo "measure: $*" >&2; exit 1; }
# The tools, with the Debian package of each.  Without valgrind or gcc
# nothing is measured; without GNU time the peak memory is not, which
# --check does not let pass: every budget it checks is measured.
need_tool() {  # command package what-for
  command -v "$1" >/dev/null || die "$1 is needed $3 (apt-get install --no-install-recommends $2)"
}
need_tool valgrind valgrind "to count instructions"
need_tool gcc gcc "to build the floor"
((parts)) && need_tool callgrind_annotate valgrind "to split a run by part"
gnu_time=${GNU_TIME:-/usr/bin/time}
((check)) && need_tool "$gnu_time" time "(GNU time) to measure the peak memory"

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
# The floor, built as its comment says.
floor=$work/floor
gcc -O2 -static -o "$floor" "$root/bench/floor.c" 2>"$work/floor.log" || { cat "$work/floor.log" >&2; die "the floor did not build"; }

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
# Every count is taken in the folder of the example set (systab and the
# floor ignore nothing there but read what they need) and in this shell's
# environment, which the C library's start-up reads.
instructions() {  # program name
  (cd "$work/examples" && valgrind --tool=callgrind --callgrind-out-file="$work/$2.callgrind" "$1" \
    >/dev/null 2>"$work/callgrind.log") || die "$1 failed under callgrind: $(cat "$work/callgrind.log")"
  local n
  n=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")
  [[ $n =~ ^[0-9]+$ ]] || die "callgrind gave no count of instructions for $1: $(cat "$work/callgrind.log")"
  echo "$n"
}
ir_floor=$(instructions "$floor" floor)
ir_xprates=$(instructions "$xprates" xprates)
ir_systab=$(instructions "$systab" systab)
ratio() { awk -v a="$1" -v b="$ir_floor" 'BEGIN {printf "%.2f", a / b}'; }
within() { (( $1 - ir_floor <= $2 )); }  # instructions budget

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
[[ -x $gnu_time ]] && have_time=1
# One run in folder $1: "<microseconds> <peak RSS KiB or n/a>"; output to $2.
timed_run() {
  local t0 t1 rss=n/a
  t0=$EPOCHREALTIME
  if ((have_time)); then
    (cd "$1" && "$gnu_time" -f %M -o "$work/rss" "$xprates" >"$2") || die "xprates failed in $1"
    rss=$(tail -n 1 "$work/rss")
    [[ $rss =~ ^[0-9]+$ ]] || die "$gnu_time gave no peak memory (GNU time is needed, package time): $rss"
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
# met CONDITION MESSAGE: sets `v` to yes, or to NO and notes MESSAGE.
met() { if eval "$1"; then v=yes; else v=NO failed+=("$2"); fi; }
failed=()
group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
kib() {
  if [[ $1 == n/a ]]; then echo n/a; else awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; fi
}
ms() { awk -v u="$1" 'BEGIN {printf "%.2f ms", u / 1000}'; }
flat=n/a
if ((have_time)); then
  met "(( ${big_rss[1g]} - ${big_rss[plain]} < 1024 ))" "peak memory grows with the line"
  flat=$v
else
  echo "note: the peak memory is not measured: $gnu_time (GNU time, package time) is missing" >&2
fi

echo
echo "build: preset $preset ($(linking "$xprates") programs), $(nproc) CPUs, $runs runs per median"
row() { printf '%-40s %16s  %-12s %s\n' "$@"; }
row measure value goal met
row "floor instructions (bench/floor.c)" "$(group "$ir_floor")"
row "xprates instructions (example set)" "$(group "$ir_xprates")"
met "within $ir_xprates $budget_xprates" "xprates over its instruction budget"
row "xprates less the floor" "$(group $((ir_xprates - ir_floor)))" "<= $(group $budget_xprates)" "$v"
row "xprates against the floor" "$(ratio "$ir_xprates")x"
row "systab instructions" "$(group "$ir_systab")"
met "within $ir_systab $budget_systab" "systab over its instruction budget"
row "systab less the floor" "$(group $((ir_systab - ir_floor)))" "<= $(group $budget_systab)" "$v"
row "systab against the floor" "$(ratio "$ir_systab")x"
row "xprates wall time (median)" "$(ms "$us_xprates")"
row "systab wall time (median)" "$(ms "$us_systab")"
row "/bin/true wall time (median)" "$(ms "$us_true")"
row "xprates, plain dafit3.dat: time (best)" "$(ms "${big_us[plain]}")"
row "xprates, 1 GiB line: time (best)" "$(ms "${big_us[1g]}")"
met "awk -v g=$gibps 'BEGIN {exit !(g >= 1)}'" "the long line skipped below 1 GiB/s"
row "xprates, 1 GiB line: skip speed" "$gibps GiB/s" ">= 1 GiB/s" "$v"
row "peak memory, plain dafit3.dat" "$(kib "${big_rss[plain]}")"
row "peak memory, 64 MiB line" "$(kib "${big_rss[64m]}")"
row "peak memory, 1 GiB line" "$(kib "${big_rss[1g]}")" "flat" "$flat"

# The instructions of each program by part, from the functions' own counts:
# the run-time's reader (with the steps that read the fit-result files),
# the arithmetic (with the steps that compute, whose progress lines are
# expanded in them), the printing (the formats, the field editors, the
# output buffer and write(2), and the programs' steps that print, where
# compiled writes are expanded), and the rest: the C library's start-up and
# exit, the programs' other steps, signals and units.
if ((parts)); then
  echo
  printf '%-10s %10s %10s %10s %10s %10s\n' program start+exit reading arithmetic printing total
  for name in floor xprates systab; do
    callgrind_annotate --threshold=100 "$work/$name.callgrind" 2>/dev/null |
      sed -n '/file:function/,$p' | sed -E -n 's/^ *([0-9,]+) \([^)]*\) +[^:]*:(.*) \[[^]]*\]$/\1\t\2/p' |
      awk -F'\t' -v name="$name" '
        { n = $1; gsub(",", "", n); f = $2
          if (f ~ /list_read|read_(mc|data)_fits|InStream|scan_|to_double|from_chars|strtod|open_old|close_unit|input_of|^(__)?(open|read|close|fstat|fstatat)(64)?$/) part = "reading"
          else if (f ~ /arith::|Extended|ieee::|_rate\(|compute_(ger|mcr|dar)|apply_bias_correction|weighted_sum|sums_of|_row\(|hquad|vsum|hsum|SquareSum|udivmod|sqrt/) part = "arithmetic"
          else if (f ~ /edit_|render|format|Format|list_write|fmt_write|write_bytes|append_out|flush_out|start_write|commit_output|put_digits|finish_f|^(__)?write(v)?$/) part = "printing"
          # The steps that print, where the compiled writes and their field
          # editors are expanded (with the odd float operation of a row).
          else if (f ~ /report_pass|rows_block|::rows\(|totals_block|final_listing|print_header|print_row|print_with_errors|^systab::hquad\(|^program_body/) part = "printing"
          else part = "start+exit"
          sum[part] += n; total += n }
        END { printf "%-10s %10d %10d %10d %10d %10d\n", name, sum["start+exit"], sum["reading"], sum["arithmetic"], sum["printing"], total }'
  done
fi

if ((with_benchmarks)); then
  echo
  "$build/bench/recio_bench"
fi

if ((check && ${#failed[@]})); then
  printf 'measure: %s\n' "${failed[@]}" >&2
  exit 1
fi
