#!/usr/bin/env bash
# Builds xprates and systab the ways users and packagers build them and
# checks that every build prints the same bytes: xprates on the example set
# and on the generated fit sets against the reference model, systab against
# its golden table.  Only the programs are built (no tests), each
# configuration in build/matrix/<name>.
#
#   bash tests/build-matrix.sh            # the whole matrix
#   bash tests/build-matrix.sh gcc-O3     # configurations whose name matches
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=$(command -v python3)

# name | compiler | build type | extra flags
configs=(
  "gcc-Debug|g++|Debug|"
  "gcc-RelWithDebInfo|g++|RelWithDebInfo|"
  "gcc-Release|g++|Release|"
  "gcc-MinSizeRel|g++|MinSizeRel|"
  "gcc-Release-native|g++|Release|-march=native"
  "clang-Release|clang++|Release|"
  "clang-Debug|clang++|Debug|"
)
if grep -qw avx2 /proc/cpuinfo; then configs+=("gcc-Release-v3|g++|Release|-march=x86-64-v3"); fi

failed=()
for config in "${configs[@]}"; do
  IFS='|' read -r name cxx type flags <<<"$config"
  for link in static dynamic; do
    label="$name-$link"
    [[ $# -eq 0 || $label == *"$1"* ]] || continue
    build=$root/build/matrix/$label
    echo "== $label"
    cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS="$flags" \
      -DSTATIC_PROGRAMS=$([[ $link == static ]] && echo ON || echo OFF) >/dev/null
    cmake --build "$build" --target xprates systab >/dev/null
    ok=true
    (cd examples && "$build/xprates/xprates" | cmp -s - expected-output.txt) ||
      { echo "xprates on examples/ differs from examples/expected-output.txt"; ok=false; }
    "$build/systab/systab" | cmp -s - tests/golden/systab.out ||
      { echo "systab differs from tests/golden/systab.out"; ok=false; }
    "$python" tests/golden/differential.py --xprates "$build/xprates/xprates" >"$build/differential.log" 2>&1 ||
      { cat "$build/differential.log"; ok=false; }
    $ok && echo "same bytes: examples, systab, $(tail -n 1 "$build/differential.log")" || failed+=("$label")
  done
done
if ((${#failed[@]})); then
  echo "== builds that print other bytes: ${failed[*]}"
  exit 1
fi
echo "== every build printed the same bytes"
