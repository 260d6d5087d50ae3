#!/usr/bin/env bash
# xpmc against libhepmc3's own reader (hepmc3_loop, the same selection in a
# loop over ReaderAscii or ReaderAsciiHepMC2) on toy events written by
# libhepmc3's writers: copies, decays, displaced vertices, several weights
# with negative ones, attributes, a run header; HepMC3 and HepMC2, in GeV
# and MeV, plain and gzip.  HepMC3 gives the same bytes.  libhepmc3 keeps a
# HepMC2 event's particles in another order than the file's, so the sums,
# added in another order, agree to 1e-12 and the counts (the last column of
# a row of sums) exactly.
#
#   bash differential.sh XPMC TOY_EVENTS HEPMC3_LOOP
set -euo pipefail
xpmc=$1 toy=$2 loop=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
compare() {  # FORM FILE PID
  local form=$1 file=$2 pid=$3 loop_args=()
  [[ $form == hepmc2 ]] && loop_args=(--hepmc2)
  "$xpmc" --pid "$pid" "$file" > xpmc.yoda
  "$loop" "${loop_args[@]}" --pid "$pid" "${file%.gz}" > loop.yoda 2> /dev/null
  if [[ $form == hepmc3 ]]; then
    cmp -s xpmc.yoda loop.yoda || { echo "$file --pid $pid: xpmc and libhepmc3 differ"; diff xpmc.yoda loop.yoda | head; failed=1; }
  else
    python3 - xpmc.yoda loop.yoda "$file --pid $pid" <<'PY' || failed=1
import math, sys
a, b = (open(p).read().split("\n") for p in sys.argv[1:3])
def values(line):
    out = []
    for word in line.split():
        try:
            out.append(float(word))
        except ValueError:
            out.append(word)
    return out
bad = [(x, y) for x, y in zip(a, b) if x != y and not (
    len(values(x)) == len(values(y)) and all(
        u == v or (isinstance(u, float) and isinstance(v, float) and math.isclose(u, v, rel_tol=1e-12))
        for u, v in zip(values(x), values(y))) and (len(values(x)) < 7 or values(x)[-1] == values(y)[-1]))]
if len(a) != len(b) or bad:
    print(f"{sys.argv[3]}: xpmc and libhepmc3 differ: {bad[:2]}")
    sys.exit(1)
PY
  fi
}
for seed in 1 2; do
  "$toy" --events 400 --seed $seed s$seed.hepmc3
  "$toy" --events 400 --seed $seed --hepmc2 s$seed.hepmc2 2> /dev/null
  "$toy" --events 200 --seed $seed --mev m$seed.hepmc3
  gzip -k s$seed.hepmc3
  for pid in 211 421 111 22 2212; do
    compare hepmc3 s$seed.hepmc3 $pid
    compare hepmc3 s$seed.hepmc3.gz $pid
    compare hepmc2 s$seed.hepmc2 $pid
    compare hepmc3 m$seed.hepmc3 $pid
  done
done
((failed == 0)) && echo "xpmc and libhepmc3's reader agree on every file and particle"
exit $failed
