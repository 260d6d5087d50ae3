#!/usr/bin/env bash
# Builds xprates and systab the ways users and packagers build them and
# checks that every build prints the same bytes: xprates on the example set
# and on the generated fit sets against the reference model, systab against
# its golden table.  Only the programs are built (no tests), each
# configuration in build/matrix/<name>.  The cross builds (cross-<arch>, for
# each target of cmake/toolchains/targets: Debian's g++-<triplet>) run the
# programs under qemu-user.
#
#   bash tests/build-matrix.sh                  # the whole matrix
#   bash tests/build-matrix.sh gcc-O3 cross-    # configurations whose name holds one of these
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=$(command -v python3)

# name | compiler, or cross:<toolchain file> | build type | extra flags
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
# Other architectures, the targets of cmake/toolchains/targets: -O2
# (RelWithDebInfo, the default build) and -O3 (Release) with each target's
# g++, linked statically (the default; the C library is the same code
# linked either way).
while read -r arch triplet _; do
  [[ -z $arch || $arch == \#* ]] && continue
  configs+=("cross-$arch-O2|cross:$arch:$triplet|RelWithDebInfo|" "cross-$arch-O3|cross:$arch:$triplet|Release|")
done < cmake/toolchains/targets

# Whether a configuration's name holds one of the patterns given (all when none).
selected() {
  (($# == 1)) && return 0
  local label=$1 pattern
  shift
  for pattern in "$@"; do [[ $label == *"$pattern"* ]] && return 0; done
  return 1
}

failed=()
for config in "${configs[@]}"; do
  IFS='|' read -r name cxx type flags <<<"$config"
  links=(static dynamic)
  [[ $cxx == cross:* ]] && links=(static)
  for link in "${links[@]}"; do
    label="$name-$link"
    selected "$label" "$@" || continue
    build=$root/build/matrix/$label
    echo "== $label"
    if [[ $cxx == cross:* ]]; then
      IFS=: read -r _ arch triplet <<<"$cxx"
      compiler=(--toolchain "$root/cmake/toolchains/cross.cmake" -DCROSS_ARCH="$arch")
      if ! command -v "$triplet-g++" >/dev/null; then
        echo "no $triplet-g++: apt-get install g++-$triplet qemu-user (bash .ci/run installs them)"
        failed+=("$label")
        continue
      fi
    else
      compiler=(-DCMAKE_CXX_COMPILER="$cxx")
    fi
    # The build's bin/ (cmake/programs.cmake): links to the programs, or in
    # a cross build scripts that start them under the emulator.
    run_xprates=$build/bin/xprates run_systab=$build/bin/systab
    cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF "${compiler[@]}" \
      -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS="$flags" \
      -DSTATIC_PROGRAMS=$([[ $link == static ]] && echo ON || echo OFF) >/dev/null
    # Ninja prints a failed command's errors on standard output: shown
    # when the build fails, which ends the matrix.
    cmake --build "$build" --target xprates systab >"$build/build.log" 2>&1 ||
      { cat "$build/build.log"; echo "$label: the build failed" >&2; exit 1; }
    ok=true
    (cd examples && "$run_xprates" | cmp -s - expected-output.txt) ||
      { echo "xprates on examples/ differs from examples/expected-output.txt"; ok=false; }
    "$run_systab" | cmp -s - tests/golden/systab.out ||
      { echo "systab differs from tests/golden/systab.out"; ok=false; }
    "$python" tests/golden/differential.py --xprates "$run_xprates" >"$build/differential.log" 2>&1 ||
      { cat "$build/differential.log"; ok=false; }
    $ok && echo "same bytes: examples, systab, $(tail -n 1 "$build/differential.log")" || failed+=("$label")
  done
done
if ((${#failed[@]})); then
  echo "== builds that failed or print other bytes: ${failed[*]}"
  exit 1
fi
echo "== every build printed the same bytes"
