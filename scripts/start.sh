#!/usr/bin/env bash
# Installs what is missing, builds, and converts the sample log shipped in samples/, showing
# the result (the log is Shift-JIS; the result is shown converted to UTF-8).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQUORVEL_BUILD_TESTS=OFF
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TZ=${TZ:-JST-9} build/cli/quorvel-convert -t mail samples/board.log "$out/board.txt"
echo "----- $out/board.txt (shown as UTF-8) -----"
iconv -f CP932 -t UTF-8 "$out/board.txt"
