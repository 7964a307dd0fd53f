#!/usr/bin/env bash
# Takes the documents' screenshots and sample PDFs in docs/ (contract and label previews, the
# report file browser, the designer, sample-contract.pdf, sample-label.pdf): runs the screenshot
# step of tst_documents on a virtual X display with a small window manager, against the test's
# own throwaway database and its sample vehicle.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${GALVORA_SCREENSHOT_BUILD:-build}"
docs="$(pwd)/docs"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGALVORA_TESTS=ON >/dev/null
cmake --build "$build" --target tst_documents -j"$(nproc)" >/dev/null

display="${GALVORA_SCREENSHOT_DISPLAY:-:93}"
wm=
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
cd "$build"
DISPLAY=$display QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 GALVORA_SCREENSHOTS="$docs" \
  ./tst_documents screenshots
