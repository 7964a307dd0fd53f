#!/usr/bin/env bash
# Takes the screenshots of the vehicle list in docs/ (list.png, list-search.png, list-export.png):
# runs the program under a virtual X display with a small window manager, against its own local
# database in a scratch home folder, with a few dozen vehicles of the demo member.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/lib/screenshots.sh
need_packages openbox xdotool
build_target galvora
scratch_home
start_display 1280x720
start_program

# The demo member's vehicles, straight into the program's own local database.
member=$(local_sql "SELECT KAYITNO FROM KULLANICILAR WHERE EMAIL = 'demo@galvora.com.tr'")
local_sql "INSERT INTO ARACLAR (SIRKETKODU, ARACDURUMU, ARACPORTFOYTURU, TIPI, PLAKASI, ARACCINSI,
       MARKASI, MODEL, RENK, VITESTURU, YAKITTURU, KILOMETRE, ONERILENSATISTUTARI, BORCUYOKTUR,
       ARACHDURUMU, MASRAFTOPLAMI, SATICICARIUNVAN, ALISTARIHI, ALISTUTARI, ARACNEREDE,
       KAYITTARIHI, KOMISYONTUTARI, SATISTARIHI, SATISTUTARI, ALICICARIUNVAN)
     SELECT '$member', ELT(1 + MOD(seq, 3), 'SATILIK', 'SATILDI', 'KAPORALI'),
       ELT(1 + MOD(seq, 2), 'KENDİ', 'KONSİNYE'),
       ELT(1 + MOD(seq, 5), '1.6 TDI COMFORTLINE', '1.5 DCI JOY', '1.4 FIRE URBAN',
           '320i M SPORT', '1.6 VTEC ELEGANCE'),
       CONCAT(ELT(1 + MOD(seq, 6), '34', '34', '06', '35', '16', '34'), ' ',
              ELT(1 + MOD(seq * 7, 8), 'ABC', 'KZT', 'DR', 'ŞEN', 'GH', 'TRK', 'AY', 'MB'), ' ',
              100 + MOD(seq * 37, 899)),
       ELT(1 + MOD(seq, 3), 'OTOMOBİL', 'ARAZİ TAŞITI', 'HAFİF TİCARİ'),
       ELT(1 + MOD(seq, 5), 'VOLKSWAGEN', 'RENAULT', 'FIAT', 'BMW', 'HONDA'),
       2008 + MOD(seq, 15), ELT(1 + MOD(seq, 4), 'BEYAZ', 'SİYAH', 'GRİ', 'KIRMIZI'),
       ELT(1 + MOD(seq, 2), 'MANUEL', 'OTOMATİK'), ELT(1 + MOD(seq, 3), 'DİZEL', 'BENZİN', 'LPG'),
       15000 + MOD(seq * 7919, 180000), 350000 + MOD(seq * 104729, 900000), 'E',
       ELT(1 + MOD(seq, 3), 'HASARSIZ', 'BOYALI', 'DEĞİŞENLİ'), MOD(seq * 61, 9000) + 0.5,
       ELT(1 + MOD(seq, 4), 'AHMET YILMAZ', 'ÖZGÜR ÇELİK', 'AYŞE KAYA', 'ŞÜKRÜ GÜNEŞ'),
       DATE_ADD('2023-01-02', INTERVAL seq * 5 DAY), 300000 + MOD(seq * 104723, 800000),
       ELT(1 + MOD(seq, 2), 'GALERİ', 'DEPO'), DATE_ADD('2023-01-02', INTERVAL seq * 5 DAY),
       MOD(seq * 13, 5000), IF(MOD(seq, 3) = 1, DATE_ADD('2023-03-01', INTERVAL seq * 5 DAY), NULL),
       IF(MOD(seq, 3) = 1, 400000 + MOD(seq * 7907, 900000), NULL),
       IF(MOD(seq, 3) = 1, 'MEHMET DEMİR', NULL)
     FROM seq_1_to_60"

# Sign in as the demo member: the vehicle list opens, maximised.
x windowactivate --sync "$login" type --delay 20 'demo@galvora.com.tr'
x key Tab type --delay 20 'galvora'
x key Return
list=$(x search --sync --name 'Galvora - Araçlar' | head -n1)
sleep 2
shot list
# A quick search typed into the search box (before the grid in tab order).
x windowactivate --sync "$list" key shift+Tab
x type --delay 60 '34 a'
sleep 1
shot list-search
# "İşlemler" -> "Excele Aktar": the export dialog (the maximised window's menu bar).
x mousemove --sync 162 27 click 1
sleep 0.5
x key Down Down Return
sleep 1.5
shot list-export
x key Escape
sleep 0.5
x key Escape
sleep 0.5
kill "$galvora"
wait "$galvora" || true
