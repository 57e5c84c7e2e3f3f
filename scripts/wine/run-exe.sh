#!/usr/bin/env bash
# Starts a Windows program (tavlinor.exe, its installer, ...) under wine as if it ran on a
# Windows desktop of its own, and gives back the program's exit status:
#   - a wine prefix of this network namespace (scripts/isolated.sh gives each test run one),
#     so its wineserver, which makes the program's sockets, lives in the same namespace;
#     the prefix is a hard-linked copy of one prepared once per machine, so it costs no disk;
#   - AppData, LocalAppData and Documents on drive H:, which is TAVLINOR_WINE_HOME (the
#     test's home folder): H:\AppData\Roaming, H:\AppData\Local, H:\Documents; drive H: is
#     the prefix's, so the programs of one namespace run in one home at a time;
#   - a stand-in Edge (C:\Program Files\Microsoft\Edge\Application\msedge.exe) and stand-ins of
#     the system's rundll32.exe and explorer.exe that write down how they were started
#     (scripts/wine/standin.c); TAVLINOR_WINE_EDGE=0 starts without any Edge; the shell opens
#     the program's own file types (.csv, .xlsx, .docx, .pdf, .morvela) and folders with a
#     stand-in too (C:\windows\opener.exe), so a test sees the path the shell was given;
#   - wine's own output goes to TAVLINOR_WINE_LOG (default: wine.log in the home), never to
#     the caller's pipes;
#   - a start that wine itself fails (its loader reports an error, the program never ran) is
#     tried once more.
# Other settings: TAVLINOR_WINE_CACHE (the prepared prefix, default /var/tmp/tavlinor-wine-UID),
# WINEPREFIX (the prefix of this run; default one per namespace under TMPDIR), TAVLINOR_WINE_BIN
# (what starts the program instead of wine64: the wrapper's own tests).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 program.exe [arguments...]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
uid="$(id -u)"
cache="${TAVLINOR_WINE_CACHE:-/var/tmp/tavlinor-wine-$uid}"
netns="$(readlink /proc/self/ns/net 2>/dev/null | tr -dc 0-9)"
prefix="${WINEPREFIX:-${TMPDIR:-/tmp}/tavlinor-wine-$uid-${netns:-0}}"
home="${TAVLINOR_WINE_HOME:-$prefix/home}"
log="${TAVLINOR_WINE_LOG:-$home/wine.log}"

export WINEDEBUG="${WINEDEBUG:--all}"
# No downloads of Mono or Gecko, no window system: the program has no window of its own.
# No debugger on a crash either: a faulting program ends at once, with the fault's status.
# The stand-in rundll32 in system32 runs as it is (wine would take its own for a system program).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;rundll32.exe=n${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export DISPLAY="" WAYLAND_DISPLAY=""
# Hebrew file names pass between wine and Linux programs as UTF-8.
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LANG=C.UTF-8 LC_ALL=C.UTF-8 ;; esac

standin_src="$here/standin.c"
# What a prepared prefix depends on: wine, the stand-in, and how this script lays the prefix out.
layout=5
stamp="$("$wine" --version 2>/dev/null || true) $(sha1sum "$standin_src" | cut -c1-12) layout $layout"

# The prepared prefix, made once per machine (and again when wine or the stand-in changes).
# One per stamp, so that two checkouts with different stand-ins never take turns rebuilding it.
template="$cache/template-$(echo "$stamp" | sha1sum | cut -c1-12)"
prepare_template() {
  local t="$template"
  if [ -f "$t/.tavlinor-ready" ] && [ "$(cat "$t/.tavlinor-ready")" = "$stamp" ]; then return; fi
  # Those of other stand-ins, made over a day ago, go.
  find "$cache" -maxdepth 1 -name 'template-*' -mtime +1 -exec rm -rf {} + 2>/dev/null || true
  rm -rf "$t"
  mkdir -p "$t"
  # wineboot itself needs wine's own rundll32: none of the overrides of the runs below.
  WINEPREFIX="$t" WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >>"$cache/prepare.log" 2>&1
  WINEPREFIX="$t" /usr/lib/wine/wineserver -w 2>/dev/null || WINEPREFIX="$t" wineserver -w || true
  if [ ! -f "$t/drive_c/windows/system32/kernel32.dll" ]; then
    echo "run-exe: wine could not prepare its prefix (see $cache/prepare.log)" >&2
    rm -rf "$t"
    exit 125
  fi
  local sys="$t/drive_c/windows/system32"
  # The system's own programs the host starts; the desktop's explorer stays system32's.
  x86_64-w64-mingw32-gcc -municode -O2 -o "$t/standin.exe" "$standin_src"
  cp "$t/standin.exe" "$sys/rundll32.exe"
  cp "$t/standin.exe" "$t/drive_c/windows/explorer.exe"
  cp "$t/standin.exe" "$t/drive_c/windows/opener.exe"
  # What the shell opens the program's files and folders with (ShellExecuteExW, verb open).
  {
    printf 'REGEDIT4\r\n\r\n'
    for ext in .csv .xlsx .docx .pdf .morvela; do
      printf '[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s]\r\n@="Tavlinor.TestFile"\r\n\r\n' "$ext"
    done
    for class in Tavlinor.TestFile Folder Directory; do
      printf '[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\shell\\open\\command]\r\n' "$class"
      printf '@="\\"C:\\\\windows\\\\opener.exe\\" \\"%%1\\""\r\n\r\n'
    done
  } >"$t/drive_c/opener.reg"
  WINEPREFIX="$t" WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" regedit /S 'C:\opener.reg' >>"$cache/prepare.log" 2>&1
  rm -f "$t/drive_c/opener.reg"
  WINEPREFIX="$t" /usr/lib/wine/wineserver -w 2>/dev/null || WINEPREFIX="$t" wineserver -w || true
  mkdir -p "$t/drive_c/Program Files/Microsoft/Edge/Application"
  cp "$t/standin.exe" "$t/drive_c/Program Files/Microsoft/Edge/Application/msedge.exe"
  # The user's folders are on drive H:, the test's home.
  local user
  user="$(ls "$t/drive_c/users" | grep -vx Public | head -n1)"
  python3 - "$t/user.reg" "$user" <<'PY'
import sys
path, user = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8", errors="surrogateescape").read()
for sub in ("AppData\\\\Roaming", "AppData\\\\Local", "Documents", "Desktop"):
    for old in ("C:\\\\users\\\\" + user + "\\\\" + sub, "%USERPROFILE%\\\\" + sub):
        text = text.replace(old, "H:\\\\" + sub)
open(path, "w", encoding="utf-8", errors="surrogateescape").write(text)
PY
  echo "$stamp" >"$t/.tavlinor-ready"
}

# This namespace's prefix: hard links to the prepared one, own registry and own Edge folder.
prepare_prefix() {
  if [ -f "$prefix/.tavlinor-ready" ] && [ "$(cat "$prefix/.tavlinor-ready")" = "$stamp" ]; then return; fi
  rm -rf "$prefix"
  cp -al "$template" "$prefix"
  # Files this prefix changes are its own copies, never links into the prepared one.
  for f in system.reg user.reg userdef.reg .tavlinor-ready; do
    rm -f "$prefix/$f"
    cp "$template/$f" "$prefix/$f"
  done
  echo "$stamp" >"$prefix/.tavlinor-ready"
}

mkdir -p "$cache"
(
  flock 9
  prepare_template
  prepare_prefix
) 9>"$cache/lock"

mkdir -p "$home/AppData/Roaming" "$home/AppData/Local/Temp" "$home/Documents" "$home/Desktop"
ln -sfn "$home" "$prefix/dosdevices/h:"
edge="$prefix/drive_c/Program Files/Microsoft/Edge/Application/msedge.exe"
if [ "${TAVLINOR_WINE_EDGE:-1}" = 0 ]; then
  rm -f "$edge"
else
  [ -f "$edge" ] || cp "$prefix/standin.exe" "$edge"
fi
export WINEPREFIX="$prefix"
: "${TAVLINOR_CHROMIUM:=/usr/bin/chromium}"
export TAVLINOR_CHROMIUM
if [ "$uid" -eq 0 ]; then export TAVLINOR_CHROMIUM_ROOT=1; fi

child=""
trap '[ -n "$child" ] && kill -TERM "$child" 2>/dev/null; exit 143' TERM INT

attempt() {
  local mark
  mark=$(stat -c %s "$log" 2>/dev/null || echo 0)
  set +e
  "${TAVLINOR_WINE_BIN:-$wine}" "$@" >>"$log" 2>&1 </dev/null &
  child=$!
  wait "$child"
  status=$?
  set -e
  child=""
  # Wine's own start-up failures are its loader's or its server's lines ("wine: could not load
  # kernel32.dll", "wineserver: ..."); a fault of the program ("wine: Unhandled page fault")
  # or the program's own exit status is no such failure, and is never tried again.
  failed_start=0
  if [ "$status" -ne 0 ]; then
    local seg
    seg="$(tail -c +"$((mark + 1))" "$log" 2>/dev/null || true)"
    if ! grep -qE '^wine: Unhandled' <<<"$seg" &&
       grep -qE '^wine(server)?: .*(could not|cannot|can.t|failed|not owned|error)' <<<"$seg"; then
      failed_start=1
    fi
  fi
}

mkdir -p "$(dirname "$log")"
status=0
attempt "$@"
if [ "$failed_start" = 1 ]; then
  echo "run-exe: wine failed to start $1 (status $status); trying once more" >>"$log"
  attempt "$@"
fi
exit "$status"
