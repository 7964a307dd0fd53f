#!/usr/bin/env bash
# Takes the screenshots of the coming dates and the overview in docs/ (due-dates.png,
# overview.png): runs the program under a virtual X display with a small window manager,
# against its own local database in a scratch home folder, with the demo member's vehicles
# bought and sold over the last year and dates ending around today.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox xdotool
build_target galvora
scratch_home
start_display 1280x720
start_program

member=$(local_sql "SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = 'demo@galvora.com.tr'")
# 80 vehicles bought over the last 400 days in three currencies; two in three sold within 90
# days of the purchase; the rest in stock, with insurance, inspection, power of attorney and
# rental ending between 20 days ago and 60 days from today.
local_sql "INSERT INTO ARACLAR (SIRKETKODU, ARACDURUMU, TIPI, PLAKASI, MARKASI, MODEL, KAYITTARIHI,
       SATISTARIHI, SATISTUTARI, SATICIPARABIRIMI, ALISTARIHI, ALISTUTARI, ALICIPARABIRIMI,
       KOMISYONTUTARI, SIGORTABITTARIHI, SMUAYENEBITTARIHI, VEKALETBITTARIHI, KIRABITTARIHI)
     SELECT '$member', IF(MOD(seq, 3) = 0, 'SATILIK', 'SATILDI'),
       ELT(1 + MOD(seq, 5), '1.6 TDI COMFORTLINE', '1.5 DCI JOY', '1.4 FIRE URBAN',
           '320i M SPORT', '1.6 VTEC ELEGANCE'),
       CONCAT(ELT(1 + MOD(seq, 6), '34', '34', '06', '35', '16', '34'), ' ',
              ELT(1 + MOD(seq * 7, 8), 'ABC', 'KZT', 'DR', 'ŞEN', 'GH', 'TRK', 'AY', 'MB'), ' ',
              100 + MOD(seq * 37, 899)),
       ELT(1 + MOD(seq, 5), 'VOLKSWAGEN', 'RENAULT', 'FIAT', 'BMW', 'HONDA'), 2008 + MOD(seq, 15),
       DATE_SUB(CURDATE(), INTERVAL seq * 5 DAY), DATE_SUB(CURDATE(), INTERVAL seq * 5 DAY),
       300000 + MOD(seq * 104723, 800000),
       ELT(1 + MOD(seq * 7, 8), 'TL', 'TL', 'TL', 'TL', 'TL', 'USD', 'EUR', 'TL'),
       IF(MOD(seq, 3) = 0, NULL,
          LEAST(CURDATE(), DATE_ADD(DATE_SUB(CURDATE(), INTERVAL seq * 5 DAY),
                                    INTERVAL MOD(seq * 11, 90) DAY))),
       IF(MOD(seq, 3) = 0, NULL, 400000 + MOD(seq * 7907, 900000)),
       IF(MOD(seq, 3) = 0, NULL,
          ELT(1 + MOD(seq * 7, 8), 'TL', 'TL', 'TL', 'TL', 'TL', 'USD', 'EUR', 'TL')),
       IF(MOD(seq, 3) = 0, NULL, 20000 + MOD(seq * 613, 90000)),
       DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 13, 80) AS SIGNED) - 20 DAY),
       DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 29, 200) AS SIGNED) - 20 DAY),
       IF(MOD(seq, 2) = 0, DATE_ADD(CURDATE(), INTERVAL CAST(MOD(seq * 31, 300) AS SIGNED) - 20 DAY), NULL),
       IF(MOD(seq, 4) = 0, DATE_ADD(CURDATE(), INTERVAL MOD(seq * 7, 60) DAY), NULL)
     FROM seq_1_to_80"

x windowactivate --sync "$login" type --delay 20 'demo@galvora.com.tr'
x key Tab type --delay 20 'galvora'
x key Return
list=$(x search --sync --name 'Galvora - Araçlar' | head -n1)
sleep 2
# "İşlemler" -> "Yaklaşan Tarihler" (after the separator), then "Özet".
x mousemove --sync 162 27 click 1
sleep 0.5
x key Down Down Down Down Return
x search --sync --name 'Galvora - Yaklaşan Tarihler' >/dev/null
sleep 1
shot due-dates
x key Escape
sleep 0.5
x windowactivate --sync "$list"
x mousemove --sync 162 27 click 1
sleep 0.5
x key Down Down Down Down Down Return
x search --sync --name 'Galvora - Özet' >/dev/null
sleep 1.5
shot overview
x key Escape
sleep 0.5
kill "$galvora"
wait "$galvora" || true
