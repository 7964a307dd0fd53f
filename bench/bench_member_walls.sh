#!/usr/bin/env bash
# What the tables' own member checks and the views' company indexes cost a member: the same
# statements through a member's account on two private servers in the same run, one set up with
# the scripts of an earlier commit (the reference, default: the commit before the checks) and
# one with the working tree's. Prints the medians and the ratio now / before.
#
#   ./bench/bench_member_walls.sh [reference-commit] [vehicles]
set -euo pipefail
cd "$(dirname "$0")/.."
reference="${1:-2c15f86}"
vehicles="${2:-100000}"
saves=1000
work="$(mktemp -d /tmp/galvora-bench-walls.XXXXXX)"
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--user=root)

# start NAME: a private server on a socket of its own.
start() {
  local dir="$work/$1"
  mkdir -p "$dir"
  mariadb-install-db --no-defaults --datadir="$dir/data" "${as_root[@]}" \
    --auth-root-authentication-method=normal >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/s.sock" --skip-networking \
    "${as_root[@]}" --plugin-load-add=auth_ed25519 --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci --innodb-buffer-pool-size=1G \
    --innodb-flush-log-at-trx-commit=2 >"$dir/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -S "$dir/s.sock" ] && mariadb --no-defaults -S "$dir/s.sock" -uroot -e 'DO 1' 2>/dev/null \
      && return
    sleep 0.2
  done
  echo "server $1 did not start" >&2
  exit 1
}

# setup NAME COMMIT ("now": the working tree): the tables, their upgrade and the member schema, two members (the
# first with the stock), and the members' accounts with known passwords.
setup() {
  local root=(mariadb --no-defaults -S "$work/$1/s.sock" -uroot)
  "${root[@]}" -e "DROP USER IF EXISTS ''@'localhost'; DROP USER IF EXISTS ''@'$(hostname)';
    CREATE DATABASE vistakodata CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  for script in schema upgrade members; do
    if [ "$2" = now ]; then cat "db/$script.sql"; else git show "$2:db/$script.sql"; fi \
      | "${root[@]}" vistakodata
  done
  # The registration routine took four values before salts and attempt tokens, six since.
  local key=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA salt=c2FsdHNhbHRzYWx0c2FsdA
  local count
  count=$("${root[@]}" -N -e "SELECT COUNT(*) FROM information_schema.PARAMETERS
      WHERE SPECIFIC_SCHEMA = 'vistakodata_uye' AND SPECIFIC_NAME = 'UYE_KAYDET'")
  for email in a@x b@x; do
    local token="${email:0:1}${key:1}"
    if [ "$count" -eq 6 ]; then
      "${root[@]}" vistakodata_uye -e "CALL UYE_KAYDET('$email', 'h', '$key', '$salt', '$token', '{}')"
    else
      "${root[@]}" vistakodata_uye -e "CALL UYE_KAYDET('$email', 'h', '$key', '{}')"
    fi
  done >/dev/null
  "${root[@]}" -e "ALTER USER u1@'%' IDENTIFIED VIA ed25519 USING PASSWORD('pa');
    ALTER USER u2@'%' IDENTIFIED VIA ed25519 USING PASSWORD('pb')"
  "${root[@]}" vistakodata -e "SET SESSION max_recursive_iterations = $((vehicles + 10));
    INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, RENK, KILOMETRE)
      WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $vehicles)
      SELECT IF(n % 10 = 0, '2', '1'), CONCAT('34 A ', n), 'FORD', 'BEYAZ', n FROM s;
    ANALYZE TABLE ARACLAR" >/dev/null
}

# median of the numbers on standard input
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# seconds NAME COMMAND...: the wall time of a member's command on server NAME
seconds() {
  local name="$1"
  shift
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
member() { mariadb --no-defaults -S "$work/$1/s.sock" -uu1 -ppa vistakodata_uye "${@:2}"; }

list() { member "$1" --quick -e "SELECT * FROM ARACLAR WHERE SIRKETKODU = '1' ORDER BY KAYITNO"; }
saves() {
  { for i in $(seq $saves); do
      echo "UPDATE ARACLAR SET KILOMETRE = KILOMETRE + 1 WHERE KAYITNO = $((i * 7)) AND SIRKETKODU = '1';"
    done; } | member "$1"
}
inserts() {
  { for i in $(seq 200); do
      echo "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('1', 'YENİ $i');"
    done; } | member "$1"
}

start before
start now
setup before "$reference"
setup now now

printf '%-34s %12s %12s %8s\n' "member's command" "before (s)" "now (s)" "ratio"
for command in list saves inserts; do
  b=$(for _ in 1 2 3 4 5; do seconds before $command before; done | median)
  n=$(for _ in 1 2 3 4 5; do seconds now $command now; done | median)
  case $command in
    list) label="list of $((vehicles * 9 / 10)) vehicles, streamed" ;;
    saves) label="$saves saves of one column" ;;
    inserts) label="200 new vehicles" ;;
  esac
  printf '%-34s %12.3f %12.3f %8.2f\n' "$label" "$b" "$n" "$(echo "$n / $b" | bc -l)"
done
