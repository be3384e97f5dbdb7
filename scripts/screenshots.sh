#!/usr/bin/env bash
# Screenshots of the real window under Xvfb with a window manager (openbox): the first start,
# each type selected, and a finished run of the sample log. Needs xvfb, xauth, openbox, xdotool
# and imagemagick. Writes PNGs into the folder given (default: build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake -S . -B build >/dev/null && cmake --build build --target quorvel -j "$(nproc)" >/dev/null

if [ -z "${QUORVEL_SHOT_INNER:-}" ]; then
  exec env QUORVEL_SHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x640x24" bash "$0" "$out"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
openbox >/dev/null 2>&1 &
sleep 1
cp build/app/quorvel "$work/quorvel"
cp samples/board.log "$work/board.log"

# shot NAME SETTINGS [KEYS...]: starts the window on these settings, presses the keys, shoots.
shot() {
  local name=$1 settings=$2
  shift 2
  printf '%b' "$settings" >"$work/quorvel.ini"
  TZ=JST-9 "$work/quorvel" &
  local pid=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --sync --onlyvisible --name '^Quorvel$' 2>/dev/null | head -1) && break
    sleep 0.1
  done
  sleep 0.5
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.7
  done
  import -window root -crop 760x460+150+70 "$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

paths="EditSrc=$work/board.log\r\nEditDst=$work/board.txt\r\nOpenOutput=0\r\n"
shot start "[Common]\r\n"
shot mail "[Common]\r\n${paths}LogType=0\r\n"
shot nifty "[Common]\r\n${paths}LogType=1\r\nEditTotal=150\r\n"
shot security "[Common]\r\n${paths}LogType=2\r\nAddURL=0\r\n"
shot run "[Common]\r\n${paths}LogType=0\r\n" Return Return
echo "screenshots in $out"
