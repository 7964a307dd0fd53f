#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with warnings as errors under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the tests, each against a
# throwaway MariaDB server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${GALVORA_TEST_BUILD:-build-tests}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGALVORA_WERROR=ON -DGALVORA_SANITIZE=ON \
  -DGALVORA_TESTS=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure
