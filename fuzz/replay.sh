#!/usr/bin/env bash
# Replays the seed corpora of the fuzz targets, each input once, without
# fuzzing.  A crash, a sanitizer report or a wrong result fails the script.
#
#   bash fuzz/replay.sh          # the libFuzzer targets of the fuzz preset
#                                # (clang, sanitizers); a failing input is
#                                # kept under build/fuzz/artifacts/
#   bash fuzz/replay.sh arm64    # the plain replay drivers built by that
#                                # preset (any compiler; a cross preset runs
#                                # them under its emulator): the ctest tests
#                                # fuzz-replay.<target>, which every test
#                                # preset runs with the rest
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_list_read fuzz_format fuzz_extended)
if (($# > 0)); then
  preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "${targets[@]/%/_replay}"
  ctest --preset "$preset" -R '^fuzz-replay\.'
  echo "== replay ($preset): every seed ran clean"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  echo "== replay $t over fuzz/corpus/$t"
  "build/fuzz/fuzz/$t" -runs=0 -artifact_prefix=build/fuzz/artifacts/ "fuzz/corpus/$t"
done
echo "== replay: every seed ran clean"
