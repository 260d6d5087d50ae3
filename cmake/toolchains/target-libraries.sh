#!/usr/bin/env bash
# The libraries xpmc needs, for a cross target, where the cross toolchain
# of cmake/toolchains/ finds them: /usr/<triplet>/include and lib.  zlib
# comes from Debian's zlib1g-dev of the target's architecture (its package
# is only unpacked, not installed: nothing of the host changes but dpkg's
# list of foreign architectures); fast_float's headers are the same for
# every target.  Without them, a cross build builds every program but xpmc.
#
#   bash cmake/toolchains/target-libraries.sh arm64     (a target of ./targets)
set -euo pipefail
arch=$1
triplet=$(awk -v arch="$arch" '$1 == arch { print $2 }' "$(dirname "$0")/targets")
[[ -n $triplet ]] || { echo "$arch is none of the targets of $(dirname "$0")/targets"; exit 2; }
root=/usr/$triplet
if [[ -f $root/lib/libz.a && -f $root/include/zlib.h && -f $root/include/fast_float/fast_float.h ]]; then exit 0; fi
[[ -d $root/lib ]] || { echo "no $root: apt-get install g++-$triplet"; exit 1; }
[[ -f /usr/include/fast_float/fast_float.h ]] || { echo "no fast_float: apt-get install libfast-float-dev"; exit 1; }
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  dpkg --add-architecture "$arch"
  apt-get update -q
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user must be able to write there
(cd "$work" && apt-get download -q "zlib1g-dev:$arch")
dpkg-deb -x "$work"/zlib1g-dev_*.deb "$work/unpacked"
install -m 644 "$work/unpacked/usr/lib/$triplet/libz.a" "$root/lib/"
install -m 644 "$work/unpacked/usr/include/zlib.h" "$work/unpacked/usr/include/zconf.h" "$root/include/"
mkdir -p "$root/include/fast_float"
install -m 644 /usr/include/fast_float/*.h "$root/include/fast_float/"
echo "zlib and fast_float for $arch in $root"
