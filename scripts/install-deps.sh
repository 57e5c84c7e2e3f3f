#!/usr/bin/env bash
# Installs from Debian 12's packages what the program needs to be built and run; with --tests
# also the test tools and the browser-test driver (npm ci), which starting the program never
# needs, so that it starts on a machine without a network once its packages are there.
# Idempotent: packages already present are left as they are. Runs as root or through sudo.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

packages=(
  # build
  build-essential cmake pkg-config git
  libboost1.81-dev libcurl4-openssl-dev zlib1g-dev
  # run: the browser of the app windows and of PDF printing
  chromium
  # fonts: Hebrew letters and the emoji of the labels, so pages and PDFs render fully;
  # Liberation stands in for Arial and Times New Roman (the browser takes only such
  # metric-compatible stand-ins for named fonts) and carries Hebrew
  fonts-noto-core fonts-noto-color-emoji culmus fonts-dejavu-core fonts-liberation2
  # opening files and links on a desktop; gdbus asks the file manager to show a saved file
  xdg-utils libglib2.0-bin
)

# Only the tests use these.
test_packages=(
  # Windows cross-build
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # the Windows build tested under wine (64-bit only), its installer (NSIS) and portable zip
  wine wine64 nsis zip
  # tests
  googletest libgtest-dev curl python3 iproute2 util-linux
  nodejs npm poppler-utils
  # Word documents read back: the archive tested, and opened by a real word processor
  unzip libreoffice-writer-nogui
  # spreadsheets made and read back by a real spreadsheet program (import fixtures, .xlsx export)
  libreoffice-calc-nogui
  # fuzz targets: libFuzzer's engine (driven by GCC's coverage) and libxml2 to read Word parts back
  libfuzzer-16-dev libxml2-dev
  # the Debian package checked, with its desktop entry and software-centre metadata
  lintian desktop-file-utils appstream
)
if [ "$tests" -eq 1 ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node may come from elsewhere (a newer nodejs that bundles npm); keep it when it works.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Browser-test driver from the npm registry (no browser download: Debian's Chromium is used).
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$tests" -eq 1 ] && [ -f "$here/package.json" ] && [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
