#!/usr/bin/env bash
# Screenshots of the real window under Xvfb with a window manager (openbox): the first start,
# each type selected, the file dialog, and a finished run of the sample log (also cut to the
# window alone, as docs/window.png), the code-page list, a dark theme and scale 2, in a Japanese
# desktop's locale. Needs xvfb, xauth, openbox, xdotool and imagemagick. Writes PNGs into the
# folder given (default: build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake -S . -B build >/dev/null && cmake --build build --target quorvel -j "$(nproc)" >/dev/null

if [ -z "${QUORVEL_SHOT_INNER:-}" ]; then
  exec env QUORVEL_SHOT_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$out"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
openbox >/dev/null 2>&1 &
sleep 1
cp build/app/quorvel "$work/quorvel"

# The window shows the paths it is given as they are. So that the pictures show the paths a user
# has (~/logs/board.log) and not the random name of a temporary folder, the window runs in a
# mount namespace of its own in which a folder of $work stands in for /home; nothing outside
# the window sees it. Where no namespace can be made, the real folder is shown.
mkdir -p "$work/home/user/logs"
cp samples/board.log "$work/home/user/logs/board.log"
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
in_home() { "${namespace[@]}" sh -c 'mount --bind "$0" /home && exec "$@"' "$work/home" "$@"; }
if [ -d /home ] && in_home true 2>/dev/null; then
  home=/home/user
else
  echo "no mount namespace here: the pictures show $work/home/user" >&2
  home=$work/home/user
  in_home() { "$@"; }
fi

# shot NAME SETTINGS [KEYS...]: starts the window on these settings (and the environment in
# $look), presses the keys, shoots the part of the screen in $crop.
crop=760x460+150+70
look=()
shot() {
  local name=$1 settings=$2
  shift 2
  printf '%b' "$settings" >"$work/quorvel.ini"
  in_home env -u LC_ALL -u LANGUAGE LANG=ja_JP.UTF-8 HOME="$home" TZ=JST-9 "${look[@]}" \
    "$work/quorvel" &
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
  import -window root -crop "$crop" "$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # The next shot starts once this window is gone from the screen.
  for _ in $(seq 30); do
    xdotool search --onlyvisible --name '^Quorvel$' >/dev/null 2>&1 || break
    sleep 0.1
  done
}

paths="EditSrc=$home/logs/board.log\r\nEditDst=$home/logs/board.txt\r\nOpenOutput=0\r\n"
shot start "[Common]\r\n"
shot mail "[Common]\r\n${paths}LogType=0\r\n"
shot nifty "[Common]\r\n${paths}LogType=1\r\nEditTotal=150\r\n"
shot security "[Common]\r\n${paths}LogType=2\r\nAddURL=0\r\n"
shot run "[Common]\r\n${paths}LogType=0\r\n" Return Return
# The window alone, frame included, as docs/window.png shows it.
convert "$out/run.png" +repage -crop 692x394+42+37 +repage "$out/window.png"
# The code-page list open (Alt+K, then Alt+Down), scale 2 on this 1280x900 screen, where the
# window is moved to fit, and a dark desktop theme (GTK's Adwaita, through Qt's GTK theme).
shot encoding "[Common]\r\n${paths}LogType=1\r\nOutputEncoding=utf-8\r\n" alt+k alt+Down
look=(QT_SCALE_FACTOR=2)
crop=1280x900+0+0 shot scale2 "[Common]\r\n${paths}LogType=2\r\nAddURL=0\r\n"
look=(QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark)
shot dark "[Common]\r\n${paths}LogType=1\r\n"
look=()
# Last: the window of the file dialog may outlive the shot.
crop=1024x640+0+0 shot dialog "[Common]\r\n${paths}LogType=0\r\n" alt+a
echo "screenshots in $out"
