#!/usr/bin/env bash
# Takes the documents' screenshots and sample PDFs in docs/ (contract and label previews, the
# report file browser, the designer, sample-contract.pdf, sample-label.pdf): runs the screenshot
# step of tst_documents on a virtual X display with a small window manager, against the test's
# own throwaway database and its sample vehicle.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox
docs="$(pwd)/docs"
build_target tst_documents
start_display 1280x800
cd "$build"
DISPLAY=$display QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 GALVORA_SCREENSHOTS="$docs" \
  ./tst_documents screenshots
