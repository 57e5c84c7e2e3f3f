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

# The build's code-signing certificate (the CMake setting TAVLINOR_SIGN_CERT), empty by default.
sign_cert=""
if [ -f "$build/sign-cert.txt" ]; then sign_cert="$(cat "$build/sign-cert.txt")"; fi

# Signs one file the packages carry, when the build names a certificate. The signing command
# itself is the maker's to put here (with the certificate's password kept out of this
# script); until then a build that names a certificate stops, rather than ship files that
# were meant to be signed and are not. The uninstaller, which the installer writes while it
# installs, would be signed through makensis's !uninstfinalize in the same way.
sign_file() {
  [ -n "$sign_cert" ] || return 0
  echo "package-windows: TAVLINOR_SIGN_CERT names $sign_cert, but no signing command is set up" \
    "(sign_file in scripts/package-windows.sh); $1 would be signed here" >&2
  exit 1
}

sign_file "$exe"
makensis -V2 -WX -DEXE="$exe" -DICON="$PWD/resources/tavlinor.ico" -DVERSION="$version" \
  -DOUTFILE="$setup" installer/windows/tavlinor.nsi
sign_file "$setup"

# The portable copy: one folder with the program, unpacked anywhere and started from there.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/Tavlinor"
cp "$exe" "$stage/Tavlinor/tavlinor.exe"
rm -f "$zipfile"
(cd "$stage" && zip -q -X -r "$zipfile" Tavlinor)
ls -l "$exe" "$setup" "$zipfile" | awk '{ print $5, $9 }'
