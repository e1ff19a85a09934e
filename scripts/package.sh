#!/bin/sh
# Builds span_utils' Debian packages from this tree's files (those git tracks or would), with Debian's
# tools: for amd64 (the default) the source package and the binary packages, with the tests;
# for powerpc the binary packages, cross-built with Debian's cross toolchain (the nocheck
# profile: the ppc preset runs the tests under qemu). Everything lands in build/package/<arch>/,
# the build's chatter in build.log there; lintian's report is lintian.txt, and any error it
# reports fails the build.
#   ./scripts/package.sh [amd64|powerpc]
set -eu
cd "$(dirname "$0")/.."
arch=${1:-amd64}
case $arch in
  amd64) build_args="" ;;
  powerpc)
    build_args="-apowerpc -Pnocheck -B"
    export DEB_BUILD_OPTIONS=nocheck CC=powerpc-linux-gnu-gcc CXX=powerpc-linux-gnu-g++ ;;
  *) echo "usage: $0 [amd64|powerpc]" >&2; exit 2 ;;
esac
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
# The header's version macros are the one source of the version (CMake reads them too).
header=feature/span/utils/include/span_utils.h
part() { sed -n "s/^#define SPAN_UTILS_VERSION_$1 \([0-9]*\)$/\1/p" "$header"; }
project_version="$(part MAJOR).$(part MINOR).$(part PATCH)"
[ "$version" = "$project_version" ] ||
  { echo "debian/changelog is at $version but $header at $project_version" >&2; exit 1; }

out=build/package/$arch
rm -rf "$out"
mkdir -p "$out/span-utils-$version"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$out/span-utils-$version"
log=$out/build.log
echo "package $arch: dpkg-buildpackage (log: $log)"
# shellcheck disable=SC2086
if ! (cd "$out/span-utils-$version" &&
      dpkg-buildpackage --no-sign -j"${SPAN_JOBS:-$(nproc)}" $build_args) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package $arch: dpkg-buildpackage failed (log: $log)" >&2
  exit 1
fi
rm -rf "${out:?}/span-utils-$version"
changes=$(ls "$out"/span-utils_"$version"_"$arch".changes)
echo "package $arch: lintian (report: $out/lintian.txt)"
status=0
lintian --fail-on error --tag-display-limit 0 "$changes" >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
[ "$status" -eq 0 ] || { echo "package $arch: lintian reports errors" >&2; exit 1; }
echo "package $arch: $(ls "$out"/*.deb | wc -l) packages in $out/"
