#!/usr/bin/env bash
# Takes the registration window's screenshots in docs/ (member-<page>-<state>.png): runs the
# window's test program in its screenshot mode on a virtual X display with a small window
# manager (for the title bar), against the test program's own throwaway database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for p in openbox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { [ "$(id -u)" -eq 0 ] && sudo_= || sudo_=sudo; $sudo_ apt-get install -y -q "$p"; }
done
build="${GALVORA_SHOTS_BUILD:-build-shots}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGALVORA_TESTS=ON >/dev/null
cmake --build "$build" --target tst_member_window -j"$(nproc)" >/dev/null

display=:94
Xvfb $display -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb GALVORA_MEMBER_SHOTS="$PWD/docs" \
  "$build/tst_member_window" screenshots
ls docs/member-*.png
