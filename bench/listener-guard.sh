#!/usr/bin/env bash
# The listener guard: the free-form reader that hears nothing
# (list_read_result, whose listener is NoListener) must cost nothing for
# the listener, on each compiler (g++, clang++) and at each optimisation of
# the builds (-O2, -O3).  It is the same machine code as the reader with
# every call of its listener taken out of the source; or, where the
# compiler lays out the two a little differently (clang's registers), the
# read alone of the example set takes no more instructions than with the
# calls taken out (callgrind, inside list_read_result).  The listener is
# for fitcheck; a change that makes xprates and systab pay for it fails
# here, before it shows in the budget of a whole run.
#
# Usage: bench/listener-guard.sh        (CXXS="g++ clang++" OPTS="-O2 -O3")
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/recio/list_read.cpp
compilers=(${CXXS:-g++ clang++})
opts=(${OPTS:--O2 -O3})
die() { echo "listener-guard: $*" >&2; exit 1; }
for cxx in "${compilers[@]}"; do
  command -v "$cxx" >/dev/null || die "$cxx is needed (apt-get install --no-install-recommends ${cxx%++}$([[ $cxx == g++ ]] && echo ++))"
done
command -v objdump >/dev/null || die "objdump is needed (apt-get install --no-install-recommends binutils)"
command -v valgrind >/dev/null || die "valgrind is needed (apt-get install --no-install-recommends valgrind)"

work=$(mktemp -d /tmp/listener-guard-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The reader without its listener's calls: each is a statement of one line,
# `listener.<event>(...);`.  Every such call must go, or the copy is no
# reader without them.
mkdir -p "$work/bare/recio"
call='^[[:space:]]*listener\.[a-z]+\(.*\);[[:space:]]*$'
sed -E "/$call/d" "$src" >"$work/bare/recio/list_read.cpp"
calls=$(grep -cE "$call" "$src" || true)
((calls > 0)) || die "no call of the listener found in $src: the guard must be brought up to date"
if grep -qE 'listener\.[a-z]+\(' "$work/bare/recio/list_read.cpp"; then
  die "a call of the listener that is not one statement on its line: $(grep -nE 'listener\.[a-z]+\(' "$work/bare/recio/list_read.cpp" | head -n 1)"
fi

# The machine code of every function but those of the traced reader (the
# one that hears), one section per function so that each is laid out from
# its own start; addresses left out, calls named by their relocations.
code() {  # object file
  objdump -dr --no-addresses --no-show-raw-insn -C "$1" |
    awk '/^Disassembly of section/ {next}
         /^[^ \t].*:$/ { keep = ($0 !~ /ReadTrace|list_read_traced/) }
         /file format/ {next}
         keep'
}

failed=()
for cxx in "${compilers[@]}"; do
  for opt in "${opts[@]}"; do
    flags=(-std=c++20 "$opt" -DNDEBUG -ffp-contract=off -fno-fast-math -ffunction-sections -w)
    "$cxx" "${flags[@]}" -I"$root" -c "$src" -o "$work/with.o"
    # The copy includes the same headers, those of the tree.
    "$cxx" "${flags[@]}" -I"$root" -c "$work/bare/recio/list_read.cpp" -o "$work/bare.o"
    code "$work/with.o" >"$work/with.s"
    code "$work/bare.o" >"$work/bare.s"
    grep -q 'list_read_result' "$work/with.s" || die "no list_read_result in the code of $cxx $opt"
    if cmp -s "$work/with.s" "$work/bare.s"; then
      echo "$cxx $opt: the reader without a listener is the code without the listener's calls ($(grep -c . "$work/with.s") lines)"
      continue
    fi
    # Not the same code: the read alone, counted.
    for v in with bare; do
      "$cxx" "${flags[@]}" -I"$root" "$root/bench/listener_guard_read.cpp" "$root/recio/instream.cpp" "$work/$v.o" \
        -o "$work/read-$v"
      valgrind --tool=callgrind --toggle-collect='recio::list_read_result*' --callgrind-out-file="$work/$v.callgrind" \
        "$work/read-$v" "$root"/examples/*.dat 2>"$work/$v.log" || die "the read failed: $(cat "$work/$v.log")"
    done
    with=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/with.log")
    bare=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/bare.log")
    [[ $with =~ ^[0-9]+$ && $bare =~ ^[0-9]+$ ]] || die "callgrind gave no count of instructions"
    if ((with <= bare)); then
      echo "$cxx $opt: other code, but the read of the example set takes $with instructions, $bare without the listener's calls"
    else
      echo "$cxx $opt: the read of the example set takes $with instructions, $bare without the listener's calls:"
      diff "$work/bare.s" "$work/with.s" | head -n 40
      failed+=("$cxx $opt")
    fi
  done
done
if ((${#failed[@]})); then
  die "the listener costs the reader that hears nothing code: ${failed[*]}"
fi
