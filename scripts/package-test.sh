#!/usr/bin/env bash
# Builds the Debian package in a Release build folder of its own, checks it with lintian and
# appstreamcli, installs it with apt, runs `galvora --version`, and starts the installed program
# offscreen against a scratch home until it reports its sign-in window and the template folder
# it found; then ends it with SIGTERM, checks that its local server stopped and that no file
# under the install prefix changed, and removes the package again. As root, or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${GALVORA_PACKAGE_BUILD:-build-package}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# Debian's hardening flags, as a package of the distribution gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGALVORA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/galvora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/galvora_*.deb)
lintian --fail-on error "$deb"
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null

home=$(mktemp -d)
galvora=
cleanup() {
  [ -z "$galvora" ] || kill -KILL "$galvora" 2>/dev/null || true
  rm -rf "$home"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q galvora >/dev/null || true
}
trap cleanup EXIT
# The packaged MariaDB service is not needed by the test: keep the scripts from starting it.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 \
  apt-get install -y -q "./$deb" >/dev/null
galvora --version

# The package's files and the folders it owns, with size, time and mode.
listing() {
  dpkg -L galvora | while read -r f; do [ -f "$f" ] && stat -c '%n %s %Y %a' "$f"; done
  find /usr/share/galvora -printf '%p %s %T@ %m\n'
}
before=$(listing | sort)

ready="$home/ready.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME="$home" QT_QPA_PLATFORM=offscreen GALVORA_READY_FILE="$ready" galvora &
galvora=$!
for _ in $(seq 240); do [ -s "$ready" ] && break; sleep 0.5; done
cat "$ready"
grep -q "şablon klasörü: /usr/share/galvora$" "$ready"
server="$home/.local/share/Galvora/mariadb"
server_pid=$(cat "$server/mysqld.pid")
kill -0 "$server_pid"

kill -TERM "$galvora"
wait "$galvora"
galvora=
# A server that has ended may stay a zombie until somebody reaps it: that one counts as ended.
state=$(ps -o stat= -p "$server_pid" || true)
if [ -n "$state" ] && [[ $state != Z* ]]; then
  echo "The local server still runs after SIGTERM" >&2
  exit 1
fi
after=$(listing | sort)
diff <(echo "$before") <(echo "$after")
echo "Package test passed: $deb"
