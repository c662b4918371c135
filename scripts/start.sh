#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the current X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/setup-env.sh"
bash "$root/scripts/build.sh" -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF
exec "$root/build/bin/Tavrel" "$@"
