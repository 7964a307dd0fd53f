#!/usr/bin/env bash
# Runs every test: installs what is missing, builds everything with GCC and warnings as errors
# under AddressSanitizer and UndefinedBehaviorSanitizer, and runs the tests, each against a
# throwaway MariaDB server of its own. Then builds everything again with Clang under
# ThreadSanitizer (so the sources are known to compile with both) and runs the tests of the
# threaded code there. Last, builds the Debian package and tries it installed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${GALVORA_TEST_BUILD:-build-tests}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGALVORA_WERROR=ON -DGALVORA_SANITIZE=ON \
  -DGALVORA_TESTS=ON
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure)

threaded=(tst_list_reader tst_vehicle_list tst_waiting tst_database tst_database_waits
  tst_report_tools tst_vehicle_pictures)
tsan="${GALVORA_TSAN_BUILD:-build-tsan}"
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DGALVORA_WERROR=ON -DGALVORA_TSAN=ON \
  -DGALVORA_TESTS=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build "$tsan" -j"$(nproc)"
(cd "$tsan" && ctest --output-on-failure -R "^($(IFS='|'; echo "${threaded[*]}"))\$")

# The Debian package: built, installed, started and removed again.
./scripts/package-test.sh
