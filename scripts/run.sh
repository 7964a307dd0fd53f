#!/usr/bin/env bash
# Installs what is missing, builds the program and opens it. With no database server configured
# the program starts its own local one (schema and a demo member on first start).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGALVORA_TESTS=OFF
cmake --build build -j"$(nproc)"
exec ./build/galvora "$@"
