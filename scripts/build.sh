#!/usr/bin/env bash
# Configures and builds into build/; JOBS limits the parallel jobs (all cores by default).
# QUORVEL_WERROR=ON makes every compiler warning an error (scripts/test.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}" "$@" \
  >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
