#!/usr/bin/env bash
# Takes docs/window.png: starts the real window under Xvfb, without a window manager, and saves
# the part of the screen it covers; and docs/load-window.png, the loading window on Qt's offscreen
# platform. With a Windows build (scripts/build-windows --tests) it also takes
# docs/window-windows.png: quenlo.exe under wine after a run, by tests/windows/window-test.sh, and
# docs/load-window-windows.png: quenlo-load.exe under wine after a load with a refused record, by
# tests/windows/load-window-test.sh.
# Usage: docs/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUENLO_BUILD=$build
# -br: a black root window, so that the window stands out from it.
xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
  "$QUENLO_BUILD/bin/quenlo" & pid=$!
  sleep 3
  "$QUENLO_BUILD/bin/quenlo-grab-screen" docs/window.png
  kill "$pid"'
echo "docs/window.png"
# The loading window after a load, drawn on Qt's offscreen platform.
QT_QPA_PLATFORM=offscreen "$build/bin/quenlo-grab-load-window" docs/load-window.png
echo "docs/load-window.png"
driver="build-windows/bin/quenlo-window-driver.exe"
if [ -f "$driver" ]; then
  bash tests/windows/window-test.sh "$driver" build-windows/bin/quenlo.exe "$PWD" \
    "$PWD/docs/window-windows.png" "$PWD/$build/bin/quenlo-grab-screen"
  echo "docs/window-windows.png"
fi
load_driver="build-windows/bin/quenlo-load-window-driver.exe"
if [ -f "$load_driver" ]; then
  bash tests/windows/load-window-test.sh "$load_driver" build-windows/bin/quenlo-load.exe "$PWD" \
    build-windows/linux/bin/quenlo-convert "$PWD/docs/load-window-windows.png" \
    "$PWD/$build/bin/quenlo-grab-screen"
  echo "docs/load-window-windows.png"
fi
