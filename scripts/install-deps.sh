#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs apt-get only for what is missing; as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format clang libclang-rt-14-dev
  qt6-base-dev libgl-dev qt6-translations-l10n qt6-charts-dev libqt6charts6 libqt6opengl6-dev
  libmariadb-dev mariadb-server mariadb-client
  libvips-dev libxlsxwriter-dev libsodium-dev libqrencode-dev
  xvfb xauth fonts-dejavu-core imagemagick openssl unzip
  graphicsmagick libvips-tools
  fonts-liberation zbar-tools poppler-utils python3
  galera-4 rsync dpkg-dev lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
# The packaged MariaDB service is not used (the program and the tests run private instances),
# so keep the package scripts from starting it.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
