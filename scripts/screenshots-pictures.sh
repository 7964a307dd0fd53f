#!/usr/bin/env bash
# Takes the screenshots of the record editor's "Resim" tab with a picture and of the image tool
# as a user fills it (docs/pictures-tab.png, docs/resize-image-tool.png): the picture tests'
# screenshot helper shows them under a virtual X display with a small window manager, against
# the tests' throwaway database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox
build_target tst_vehicle_pictures
handshake=$(mktemp -d)
helper=
cleanup='kill $helper 2>/dev/null || true; rm -rf "$handshake"'
start_display 1024x600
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
# Takes the picture, then tells the helper it may go on.
shot_then() { shot "$1"; touch "$handshake/$2"; }

ready ready-tab
shot_then pictures-tab shot-tab
ready ready-tool
shot_then resize-image-tool shot-tool
wait $helper || { cat "$handshake/helper.log" >&2; exit 1; }
helper=
echo "docs/pictures-tab.png and docs/resize-image-tool.png taken"
