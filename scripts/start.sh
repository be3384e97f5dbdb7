#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window. On the first start (no settings file
# beside the program yet) the sample log in samples/ is its source. Without a display it says so
# and converts the sample log with the batch converter instead, showing the result (the log is
# Shift-JIS; the result is shown converted to UTF-8).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQUORVEL_BUILD_TESTS=OFF

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -e build/app/quorvel.ini ]; then
    exec build/app/quorvel
  fi
  exec build/app/quorvel "$PWD/samples/board.log"
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): the window cannot open here."
echo "Converting samples/board.log with the batch converter quorvel-convert instead."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TZ=${TZ:-JST-9} build/cli/quorvel-convert -t mail samples/board.log "$out/board.txt"
echo "----- $out/board.txt (shown as UTF-8) -----"
iconv -f CP932 -t UTF-8 "$out/board.txt"
