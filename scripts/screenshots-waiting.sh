#!/usr/bin/env bash
# Takes the screenshot of the waiting box in docs/ (waiting-box.png): the program's own local
# database is paused (as a remote server that stops answering) while the editor opens a
# vehicle from the list; the box offers "İptal", which gives the list back at once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox xdotool
build_target galvora
server=
cleanup='[ -n "$server" ] && kill -CONT $server 2>/dev/null || true; '
scratch_home
start_display 1280x720
start_program
member=$(local_sql "SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = 'demo@galvora.com.tr'")
local_sql "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, MODEL, RENK, KILOMETRE)
     SELECT '$member', CONCAT('34 ABC ', 100 + seq), 'RENAULT', 2015 + MOD(seq, 8), 'BEYAZ',
            20000 + seq * 1000 FROM seq_1_to_5"
server=$(pgrep -f "datadir=$home/.local/share/Galvora/mariadb/data" | head -n1)

x windowactivate --sync "$login" type --delay 20 'demo@galvora.com.tr'
x key Tab type --delay 20 'galvora'
x key Return
list=$(x search --sync --name 'Galvora - Araçlar' | head -n1)
sleep 2
# The server stops answering; F4 opens the focused vehicle: the box comes after a moment.
kill -STOP "$server"
x windowactivate --sync "$list" key F4
sleep 1.5
shot waiting-box
# İptal (Esc on the box): the list is back at once, the server is told to stop.
x key Escape
sleep 0.5
echo "window after İptal: $(x getactivewindow getwindowname)"
kill -CONT "$server"
sleep 0.5
kill "$galvora"
wait "$galvora" || true
