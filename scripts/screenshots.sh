#!/usr/bin/env bash
# Takes the screenshots in docs/: runs the program under a virtual X display with a small
# window manager (for the title bars), against its own local database in a scratch home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox icewm xdotool
build_target galvora
home=$(mktemp -d)
galvora=
cleanup='kill $galvora 2>/dev/null || true; wait $galvora 2>/dev/null || true; rm -rf "$home"'
start_display 1024x640
HOME=$home DISPLAY=$display GALVORA_VENDOR_URL=https://www.galvora.com.tr "./$build/galvora" \
  >/dev/null 2>&1 &
galvora=$!

window() { DISPLAY=$display xdotool search --sync --name "$1" | head -n1; }

login=$(window 'KARVEN YAZILIM - PORTAL')
sleep 1
shot login
# Sign in with a wrong password: the message the member sees.
DISPLAY=$display xdotool windowactivate --sync "$login" type --delay 20 'demo@galvora.com.tr'
DISPLAY=$display xdotool key Tab type --delay 20 'yanlis'
DISPLAY=$display xdotool key Return
sleep 1
shot login-wrong-password
# Dismiss the message and sign in as the demo member: the vehicle list opens.
DISPLAY=$display xdotool key Return
sleep 0.5
DISPLAY=$display xdotool windowactivate --sync "$login"
DISPLAY=$display xdotool key ctrl+a type --delay 20 'galvora'
DISPLAY=$display xdotool key Return
sleep 2
echo "window after signing in: $(DISPLAY=$display xdotool getactivewindow getwindowname)"
# The program stops its local database as it ends.
kill "$galvora"
wait "$galvora" || true

# Openbox never lets a window remove its minimise button (maximise does nothing on it); a window
# manager that honours the window's hints (IceWM here) shows only the menu and close buttons.
kill "$wm"
DISPLAY=$display icewm >/dev/null 2>&1 &
wm=$!
sleep 1
HOME=$home DISPLAY=$display GALVORA_VENDOR_URL=https://www.galvora.com.tr "./$build/galvora" \
  >/dev/null 2>&1 &
galvora=$!
window 'KARVEN YAZILIM - PORTAL' >/dev/null
sleep 2
shot login-title-buttons
kill "$galvora"
wait "$galvora" || true
