#!/usr/bin/env bash
# What a Linux user installs, checked: `cmake --install` of a built tree, the Debian package CPack
# makes of it (its files, its dependencies, lintian), the installed program started with and
# without a display, and that getting ready to start needs no network.
# Usage, from the checkout, in a network of its own (the program claims its fixed port):
#   scripts/isolated.sh tests/install/check.sh <build folder>
set -euo pipefail
build="$(cd "${1:?usage: $0 <build folder>}" && pwd)"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; exit 1; }
files_of() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | sort; }

id=org.halvesk.Tavlinor
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
sizes=(16 24 32 48 64 256)
expected=(
  usr/bin/tavlinor
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/tavlinor.1.gz
  usr/share/doc/tavlinor/copyright
  usr/share/doc/tavlinor/changelog.gz
)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
printf '%s\n' "${expected[@]}" | sort > "$work/expected"

# cmake --install puts exactly these files in place.
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr > /dev/null
diff -u "$work/expected" <(files_of "$work/staged") || fail "cmake --install gave other files than these"

# The package holds the same files, unpacked into a scratch root.
(cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1) || fail "cpack failed: $(tail -5 "$work/cpack.log")"
deb="$work/deb/tavlinor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package named $(basename "$deb"): $(ls "$work/deb")"
dpkg-deb -x "$deb" "$work/root"
diff -u "$work/expected" <(files_of "$work/root") || fail "the package holds other files than these"
for f in "${expected[@]}"; do
  [ "$f" = usr/bin/tavlinor ] || cmp -s "$work/staged/$f" "$work/root/$f" || fail "$f differs from what cmake --install gives"
done
if readelf -S "$work/root/usr/bin/tavlinor" | grep -q '\.symtab'; then fail "the packaged program is not stripped"; fi
for s in "${sizes[@]}"; do
  png="$work/root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png"
  # A PNG starts with its signature; width and height are the two big-endian words at 16.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')" = "${s}x${s}" ] || fail "$png is not ${s}x${s}"
done
# The desktop icons are the Windows icon's own images (resources/make-icon.py writes both).
python3 - "$repo/resources/tavlinor.ico" "$work/root/usr/share/icons/hicolor" "$id" <<'PY' || fail "the desktop icons differ from tavlinor.ico"
import struct, sys
ico = open(sys.argv[1], "rb").read()
for i in range(struct.unpack("<H", ico[4:6])[0]):
    w, _, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
    side = w or 256
    png = open("%s/%dx%d/apps/%s.png" % (sys.argv[2], side, side, sys.argv[3]), "rb").read()
    if png != ico[offset:offset + size]:
        sys.exit("%dx%d differs" % (side, side))
PY
zcat "$work/root/usr/share/doc/tavlinor/changelog.gz" | head -1 | grep -qF "tavlinor ($version)" \
  || fail "the changelog does not open with this version"

# The control fields: run-time needs beside the libraries dpkg-shlibdeps found.
for field in "Package=tavlinor" "Version=$version" "Architecture=$(dpkg --print-architecture)"; do
  [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] || fail "${field%%=*} is not ${field#*=}"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for need in "chromium | microsoft-edge-stable | google-chrome-stable" "xdg-utils" "fonts-noto-core | culmus" \
            "libc6 (>=" "libcurl4 (>=" "libstdc++6 (>=" "zlib1g (>="; do
  case ", $depends," in *", $need"*) ;; *) fail "Depends lacks \"$need\": $depends" ;; esac
done
# apt would install it on a fresh Debian 12: with no package counted as installed, every
# dependency is found in the package lists and the browser comes along.
apt-get -s -q -o Dir::State::status=/dev/null install "$deb" > "$work/apt.log" 2>&1 \
  || fail "apt cannot install the package: $(tail -5 "$work/apt.log")"
grep -q '^Inst tavlinor ' "$work/apt.log" && grep -Eq '^Inst (chromium|microsoft-edge-stable|google-chrome-stable) ' "$work/apt.log" \
  && grep -q '^Inst xdg-utils ' "$work/apt.log" || fail "apt on a fresh system leaves out the program, a browser or xdg-utils"

# The desktop entry starts the installed program with its icon; the metadata is valid.
entry="$work/root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx "Exec=tavlinor" "$entry" && grep -qx "Icon=$id" "$entry" && grep -q '^Name\[he\]=' "$entry" \
  && grep -qx 'Name=Tavlinor' "$entry" || fail "the desktop entry lacks its program, icon or names"
appstreamcli validate --no-net --no-color "$work/root/usr/share/metainfo/$id.metainfo.xml" > "$work/as.log" 2>&1 \
  || fail "the metadata is not valid: $(cat "$work/as.log")"
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"

# The installed program with no display says where to open it; with one, its window opens and
# nothing is said. A stand-in browser notes what it was started with.
mkdir -p "$work/bin" "$work/nobin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/launched"\n' "$work" > "$work/bin/chromium"
chmod +x "$work/bin/chromium"
url="http://127.0.0.1:47952/"
for row in "no display|$work/nobin|yes" "no display, a browser|$work/bin|yes" "a display and a browser|$work/bin|no"; do
  IFS='|' read -r what path said <<< "$row"
  display=""; [ "$what" = "a display and a browser" ] && display=":99"
  rm -rf "$work/home" "$work/launched"; mkdir -p "$work/home"
  env -i HOME="$work/home" PATH="$path" DISPLAY="$display" "$work/root/usr/bin/tavlinor" 2> "$work/stderr" &
  pid=$!
  for _ in $(seq 100); do curl -sf -o /dev/null "$url" && break; sleep 0.05; done
  curl -sf -o "$work/page" "$url" && grep -q 'data-app="Zemrodalin"' "$work/page" || fail "$what: the installed program does not serve"
  # The window opener starts 150 ms after the program serves; what it did shows soon after.
  for _ in $(seq 100); do
    if [ "$said" = yes ]; then grep -q "in a browser" "$work/stderr" && break
    else [ -s "$work/launched" ] && sleep 0.2 && break; fi
    sleep 0.05
  done
  if [ "$said" = yes ]; then
    grep -qF "Open $url in a browser; the program waits 10 minutes for the first window, and ends by itself 45 seconds after its last window closes." "$work/stderr" \
      && grep -qF "פתחו בדפדפן את הכתובת $url" "$work/stderr" || fail "$what: nothing said on standard error: $(cat "$work/stderr")"
  else
    [ ! -s "$work/stderr" ] || fail "$what: something said although a window opened: $(cat "$work/stderr")"
    grep -qx -- "--app=$url" "$work/launched" || fail "$what: no app window was started"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
done

# Getting ready to start installs no test tool: with every package there and no node_modules,
# the install script finishes without a network (this runs in a namespace with none).
mkdir -p "$work/start/scripts"
cp "$repo/scripts/install-deps.sh" "$work/start/scripts/"
cp "$repo/package.json" "$repo/package-lock.json" "$work/start/"
"$work/start/scripts/install-deps.sh" > "$work/deps.log" 2>&1 || fail "install-deps.sh failed offline: $(tail -5 "$work/deps.log")"
[ ! -e "$work/start/node_modules" ] || fail "install-deps.sh fetched the test tools for a start"

echo "install check: passed"
