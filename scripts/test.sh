#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Screen tests start their own
# Xvfb server. Tests labelled "asan" run a second time in a build with AddressSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/setup-env.sh"
jobs="$(nproc)"

bash "$root/scripts/build.sh" -DTAVREL_BUILD_TESTS=ON -DTAVREL_BUILD_BENCH=ON
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs")

BUILD_DIR="$root/build-asan" BUILD_TARGET=asan_tests bash "$root/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON -DTAVREL_BUILD_TESTS=ON -DTAVREL_BUILD_BENCH=OFF
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" -L asan --no-tests=ignore)
