#!/usr/bin/env bash
# Checks of the desktop entry, the AppStream metadata, the manual pages and the install rules.
#   check_packaging.sh desktop  PACKAGING_SOURCE
#   check_packaging.sh metainfo PACKAGING_SOURCE VERSION
#   check_packaging.sh man      PACKAGING_BUILD QUORVEL_CONVERT
#   check_packaging.sh install  BUILD CMAKE VERSION
# Exits 77 (skipped) when the tool that a check needs is missing, after saying which.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1"
}

check_desktop() {
  local source=$1 entry=$1/quorvel.desktop
  [ -f "$entry" ] || fail "no $entry"

  local icon exec
  icon=$(desktop_value "$entry" Icon)
  [ -f "$source/$icon.svg" ] || fail "Icon=$icon, but there is no $icon.svg to install"
  exec=$(desktop_value "$entry" Exec)
  # The window takes one optional path.
  [ "$exec" = "quorvel %f" ] || fail "Exec=$exec, expected 'quorvel %f'"
  grep -q '^Comment\[ja\]=' "$entry" || fail "no Japanese comment"

  command -v desktop-file-validate >/dev/null ||
    skip "desktop-file-validate is not installed (Debian package desktop-file-utils); the entry's own checks passed"
  echo "desktop-file-validate $entry"
  local out
  # It exits 0 on hints as well; anything it prints is taken as a finding.
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  echo "ok"
}

check_metainfo() {
  local source=$1 version=$2
  local files=("$source"/*.metainfo.xml)
  if [ ${#files[@]} -ne 1 ] || [ ! -f "${files[0]}" ]; then
    fail "expected one *.metainfo.xml in $source"
  fi
  local file=${files[0]}

  local id
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$file")
  [ "$(basename "$file")" = "$id.metainfo.xml" ] ||
    fail "$(basename "$file") does not match its id '$id'"
  local launchable
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$file")
  [ -f "$source/$launchable" ] || fail "launchable '$launchable' is not in $source"
  local binaries
  binaries=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$file" | sort | tr '\n' ' ')
  [ "$binaries" = "quorvel quorvel-convert " ] || fail "provided binaries: $binaries"
  local release
  release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$file" | head -n 1)
  [ "$release" = "$version" ] ||
    fail "the newest release in $(basename "$file") is '$release', the project is $version"

  command -v appstreamcli >/dev/null ||
    skip "appstreamcli is not installed (Debian package appstream); the metadata's own checks passed"
  echo "appstreamcli validate --no-net --pedantic $file"
  local out
  out=$(appstreamcli validate --no-net --pedantic --explain "$file" 2>&1) ||
    fail "appstreamcli: $out"
  echo "$out"
  # Pedantic hints do not fail the validator; here they count as well.
  if grep -q '^[EWIP]: ' <<<"$out"; then fail "appstreamcli has findings"; fi
}

check_man() {
  local build=$1 convert=$2
  local pages=("$build/quorvel.1" "$build/quorvel-convert.1")
  for page in "${pages[@]}"; do
    [ -f "$page" ] || fail "no $page"
    if grep -q '@[A-Z_]*@' "$page"; then fail "$page holds an unreplaced @VARIABLE@"; fi
  done

  # Every option that the converter's help names has its entry in the page.
  local help option missing=()
  help=$("$convert" --help)
  while read -r option; do
    grep -qF -- "${option//-/\\-}" "$build/quorvel-convert.1" || missing+=("$option")
  done < <(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u)
  [ ${#missing[@]} -eq 0 ] || fail "quorvel-convert.1 lacks ${missing[*]}"

  command -v man >/dev/null || skip "man is not installed (Debian package man-db); the pages' own checks passed"
  for page in "${pages[@]}"; do
    echo "man --warnings -l $page"
    local out
    # As Debian's lintian checks a page: any warning of groff counts.
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
          man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man: $out"
    [ -z "$out" ] || fail "$page: $out"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | grep -q '^NAME' ||
      fail "$page shows no NAME section"
  done
  echo "ok"
}

check_install() {
  local build=$1 cmake=$2 version=$3
  local root=$scratch/root
  # "cmake --install" leaves install_manifest.txt in the build folder, over the list of a real
  # install; a copy of the top install script writes it here instead.
  local script=$scratch/cmake_install.cmake
  sed "s|file(WRITE \"$build/\${CMAKE_INSTALL_MANIFEST}\"|file(WRITE \"$scratch/\${CMAKE_INSTALL_MANIFEST}\"|" \
      "$build/cmake_install.cmake" >"$script"
  if grep -qF "$build/\${CMAKE_INSTALL_MANIFEST}" "$script" ||
     ! grep -qF "$scratch/\${CMAKE_INSTALL_MANIFEST}" "$script"; then
    fail "the install script of $build writes its manifest in an unknown way"
  fi
  DESTDIR=$root "$cmake" -DCMAKE_INSTALL_PREFIX=/usr -P "$script" >"$scratch/install.log" ||
    fail "install: $(cat "$scratch/install.log")"

  echo "installed under DESTDIR:"
  local listed
  listed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  while read -r file; do echo "  $file"; done <<<"$listed"
  local expected
  expected=$(LC_ALL=C sort <<'EOF'
usr/bin/quorvel
usr/bin/quorvel-convert
usr/share/applications/quorvel.desktop
usr/share/icons/hicolor/scalable/apps/quorvel.svg
usr/share/man/man1/quorvel-convert.1
usr/share/man/man1/quorvel.1
usr/share/metainfo/io.github.quorvel.quorvel.metainfo.xml
EOF
)
  [ "$listed" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$listed") || true)"
  [ "$(sed "s|^/||" "$scratch/install_manifest.txt" | LC_ALL=C sort)" = "$expected" ] ||
    fail "the install manifest differs from the files"

  for program in quorvel quorvel-convert; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
    # An installed program must not look for libraries in the build folder.
    if command -v readelf >/dev/null &&
       readelf -d "$root/usr/bin/$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
      fail "usr/bin/$program keeps a run path into $build"
    fi
  done
  local shown
  shown=$("$root/usr/bin/quorvel-convert" --version)
  [ "$shown" = "quorvel-convert $version" ] || fail "installed quorvel-convert --version: $shown"

  # The metadata as a software centre finds it: beside the desktop entry it names.
  if command -v appstreamcli >/dev/null; then
    echo "appstreamcli validate-tree --no-net --pedantic DESTDIR"
    local out
    out=$(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1) || fail "appstreamcli: $out"
    if grep -q '^ *[EWIP]: ' <<<"$out"; then fail "appstreamcli: $out"; fi
  else
    echo "appstreamcli is not installed (Debian package appstream): the installed tree is not validated"
  fi
  echo "ok"
}

case "${1:-}" in
  desktop) check_desktop "$2" ;;
  metainfo) check_metainfo "$2" "$3" ;;
  man) check_man "$2" "$3" ;;
  install) check_install "$2" "$3" "$4" ;;
  *) fail "usage: check_packaging.sh desktop|metainfo|man|install ARGS" ;;
esac
