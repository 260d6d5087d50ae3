#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang, sanitizers) and
# runs each once over every input of its seed corpus, without fuzzing.  A
# crash, a sanitizer report or a wrong result fails the script; the failing
# input is kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_list_read fuzz_format fuzz_extended)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  echo "== replay $t over fuzz/corpus/$t"
  "build/fuzz/fuzz/$t" -runs=0 -artifact_prefix=build/fuzz/artifacts/ "fuzz/corpus/$t"
done
echo "== replay: every seed ran clean"
