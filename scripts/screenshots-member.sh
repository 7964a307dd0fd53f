#!/usr/bin/env bash
# Takes the registration window's screenshots in docs/ (member-<page>-<state>.png): runs the
# window's test program in its screenshot mode on a virtual X display with a small window
# manager (for the title bar), against the test program's own throwaway database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox
build_target tst_member_window
start_display 1024x768
DISPLAY=$display QT_QPA_PLATFORM=xcb GALVORA_MEMBER_SHOTS="$PWD/docs" \
  "$build/tst_member_window" screenshots
ls docs/member-*.png
