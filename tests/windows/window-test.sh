#!/usr/bin/env bash
# Drives quenlo.exe under wine on an Xvfb display of its own, from inside wine, with
# quenlo-window-driver.exe: a whole run against the command line's script with plain and Cyrillic
# names, a blank table name, a missing export, Stop and closing during a run, the inputs disabled
# during a run, the file dialogs, the keyboard (Enter and Space on the focused button, the focus
# after a box or dialog, F10 and Alt for the menu) and the warning after a text a NUL byte ended. Given a PNG file and the grabber, it saves there instead the
# window's picture after a run (docs/screenshot.sh).
# Usage: window-test.sh DRIVER.exe QUENLO.exe SOURCE_DIR [SCREENSHOT.png GRAB_SCREEN]
set -euo pipefail
driver=$1
quenlo=$2
source_dir=$3
screenshot=${4:-}
grab=${5:-}
# A prefix of its own: its wine server and desktop then belong to the display started here, not
# to the display-less runs of the other tests.
export WINEPREFIX=${QUENLO_WINDOW_PREFIX:-$(realpath -m "$(dirname "$driver")/../wine-window")}
work=$(mktemp -d)
xvfb=
cleanup() {
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A real Russian UTF-8 locale: without one, wine cannot map Cyrillic file names.
mkdir -p "$work/locale"
localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" 2>/dev/null || true
# Given to wine only: this shell cannot take a locale from LOCPATH.
russian=(env LOCPATH="$work/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
QUENLO_WINE_DISPLAY=:$(cat "$work/display")
export QUENLO_WINE_DISPLAY

# Windows names of the files here: wine shows the root of the file system as drive Z:.
win() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }
mkdir "$work/files"
arguments=("$(win "$quenlo")" "$(win "$work/files")" "$(win "$source_dir/examples/books.txt")"
  "$(win "$source_dir/examples/books.sql")")
status=0
if [ -n "$screenshot" ]; then
  "${russian[@]}" "$source_dir/scripts/wine-run" "$driver" "${arguments[@]}" 20 >"$work/driver.out" &
  driver_pid=$!
  for _ in $(seq 600); do
    grep -q ready "$work/driver.out" && break
    sleep 0.1
  done
  sleep 1
  DISPLAY=$QUENLO_WINE_DISPLAY QT_QPA_PLATFORM=xcb "$grab" "$screenshot" || status=$?
  wait "$driver_pid" || true
else
  "${russian[@]}" "$source_dir/scripts/wine-run" "$driver" "${arguments[@]}" || status=$?
fi
wineserver --wait 2>/dev/null || true
exit $status
