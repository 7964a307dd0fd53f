#!/usr/bin/env bash
# Takes the record editor's screenshots in docs/ (editor-<tab>-<state>.png, editor-gecmis.png):
# runs the editor's test program in its screenshot mode on a virtual X display with a small
# window manager (for the title bar), against the test program's own throwaway database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox
build_target tst_vehicle_editor
start_display 1024x640
DISPLAY=$display QT_QPA_PLATFORM=xcb GALVORA_EDITOR_SHOTS="$PWD/docs" \
  "$build/tst_vehicle_editor" screenshots historyScreenshot
ls docs/editor-*.png
