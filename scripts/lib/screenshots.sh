# Shared by the screenshot scripts: the packages they need, a build of one target, and a virtual
# X display with a window manager (for the title bars) that is taken down when the script ends.
# Source it from the top of the checkout after `set -euo pipefail`.

# Installs the Debian packages named, if missing (as root directly, otherwise through sudo).
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# Builds `target` (tests included) in $build, a release build with debug information.
build="${GALVORA_SHOTS_BUILD:-build-shots}"
build_target() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGALVORA_TESTS=ON >/dev/null
  cmake --build "$build" --target "$1" -j"$(nproc)" >/dev/null
}

# Starts Xvfb of the given size ("1024x640") with openbox on $display. Anything the script
# adds to $cleanup runs first when it ends.
display="${GALVORA_SHOTS_DISPLAY:-:93}"
cleanup=
start_display() {
  Xvfb "$display" -screen 0 "$1x24" >/dev/null 2>&1 &
  xvfb=$!
  wm=
  trap 'eval "$cleanup"; kill $wm $xvfb 2>/dev/null || true' EXIT
  sleep 1
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
}

# Saves the whole screen as docs/<name>.png.
shot() { DISPLAY=$display import -window root "docs/$1.png"; }

# xdotool on the virtual display.
x() { DISPLAY=$display xdotool "$@"; }

# A scratch home folder $home for the program; the program ($galvora) is ended and the folder
# removed when the script ends, after whatever the script adds to $cleanup later.
scratch_home() {
  home=$(mktemp -d)
  galvora=
  cleanup="${cleanup}"'kill $galvora 2>/dev/null || true; wait $galvora 2>/dev/null || true; rm -rf "$home"'
}

# Starts the program (variables such as NAME=value may come first) against its own local
# database in the scratch home folder $home (scratch_home), and waits for the sign-in window
# ($login).
start_program() {
  env HOME="$home" DISPLAY="$display" GALVORA_EMPTY_DEMO=1 "$@" "./$build/galvora" >/dev/null 2>&1 &
  galvora=$!
  login=$(x search --sync --name 'KARVEN YAZILIM - PORTAL' | head -n1)
  sleep 1
}

# A statement on the program's local database, as its administrator; rows tab-separated.
local_sql() {
  mariadb --no-defaults --socket="$home/.local/share/Galvora/mariadb/mysqld.sock" \
    --user="$(id -un)" vistakodata -N -e "$1"
}
