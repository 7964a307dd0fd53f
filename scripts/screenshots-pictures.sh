#!/usr/bin/env bash
# Takes the screenshots of the record editor's "Resim" tab with a picture and of the image tool
# as a user fills it (docs/pictures-tab.png, docs/resize-image-tool.png): the picture tests'
# screenshot helper shows them under a virtual X display with a small window manager, against
# the tests' throwaway database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dpkg-query -W -f='${Status}' openbox 2>/dev/null | grep -q 'install ok installed' ||
  { [ "$(id -u)" -eq 0 ] && sudo_= || sudo_=sudo; $sudo_ apt-get install -y -q openbox; }
build=build-screenshots-pictures
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGALVORA_TESTS=ON >/dev/null
cmake --build "$build" --target tst_vehicle_pictures -j"$(nproc)" >/dev/null

handshake=$(mktemp -d)
display=:93
Xvfb $display -screen 0 1024x600x24 >/dev/null 2>&1 &
xvfb=$!
wm=
helper=
trap 'kill $helper $wm $xvfb 2>/dev/null || true; rm -rf "$handshake"' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
GALVORA_SCREENSHOT=$handshake DISPLAY=$display QT_QPA_PLATFORM=xcb \
  "$build/tst_vehicle_pictures" screenshotHelper >"$handshake/helper.log" 2>&1 &
helper=$!

# Waits for the helper to show what the next picture is of.
ready() {
  for _ in $(seq 600); do
    [ -e "$handshake/$1" ] && { sleep 0.5; return 0; }
    kill -0 $helper 2>/dev/null || break
    sleep 0.1
  done
  echo "the screenshot helper did not show $1:" >&2
  cat "$handshake/helper.log" >&2
  exit 1
}
shot() { DISPLAY=$display import -window root "docs/$1.png"; touch "$handshake/$2"; }

ready ready-tab
shot pictures-tab shot-tab
ready ready-tool
shot resize-image-tool shot-tool
wait $helper || { cat "$handshake/helper.log" >&2; exit 1; }
helper=
echo "docs/pictures-tab.png and docs/resize-image-tool.png taken"
