#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest; then the same tests in a
# build with the address and undefined-behaviour sanitizers, and each fuzz target for a while.
# Every build treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUORVEL_WERROR=ON
bash scripts/install-deps.sh --tests
bash scripts/build.sh -DQUORVEL_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash scripts/sanitize.sh
bash fuzz/run "${QUORVEL_FUZZ_SECONDS:-20}"
