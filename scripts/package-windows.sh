#!/usr/bin/env bash
# Packs the Windows build for users: a per-user installer (NSIS) and a portable zip.
#   scripts/package-windows.sh [build-dir]   (default build-win; needs build-dir/tavlinor.exe)
# Makes build-dir/Tavlinor-Setup-<version>.exe and build-dir/Tavlinor-<version>-portable.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build-win}" && pwd)"
exe="$build/tavlinor.exe"
test -f "$exe"
version="$(sed -n 's/^project(tavlinor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
setup="$build/Tavlinor-Setup-$version.exe"
zipfile="$build/Tavlinor-$version-portable.zip"

makensis -V2 -WX -DEXE="$exe" -DICON="$PWD/resources/tavlinor.ico" -DVERSION="$version" \
  -DOUTFILE="$setup" installer/windows/tavlinor.nsi

# The portable copy: one folder with the program, unpacked anywhere and started from there.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/Tavlinor"
cp "$exe" "$stage/Tavlinor/tavlinor.exe"
rm -f "$zipfile"
(cd "$stage" && zip -q -X -r "$zipfile" Tavlinor)
ls -l "$exe" "$setup" "$zipfile" | awk '{ print $5, $9 }'
