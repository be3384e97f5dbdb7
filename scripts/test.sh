#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQUORVEL_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
