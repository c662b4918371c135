#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Screen tests start their own
# Xvfb server. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/setup-env.sh"
bash "$root/scripts/build.sh" -DTAVREL_BUILD_TESTS=ON -DTAVREL_BUILD_BENCH=ON
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)"
