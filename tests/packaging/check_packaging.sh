#!/usr/bin/env bash
# Checks of the desktop entry, the AppStream metadata, the manual pages, the licences, the install
# rules and the Debian package.
#   check_packaging.sh desktop  PACKAGING_SOURCE
#   check_packaging.sh metainfo PACKAGING_SOURCE VERSION
#   check_packaging.sh man      PACKAGING_BUILD QUORVEL_CONVERT
#   check_packaging.sh licence  SOURCE
#   check_packaging.sh install  BUILD CMAKE VERSION
#   check_packaging.sh deb      BUILD CMAKE CPACK VERSION PACKAGING_SOURCE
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

# The text of the stand-alone License paragraph NAME of a machine-readable copyright FILE,
# unfolded: the leading space of each line removed and "." lines made empty.
license_text() {
  awk -v name="$2" 'BEGIN { RS = ""; FS = "\n" }
    $1 == "License: " name {
      for (i = 2; i <= NF && substr($i, 1, 1) == " "; i++) {
        line = substr($i, 2)
        print (line == "." ? "" : line)
      }
    }' "$1"
}

# The value of FIELD in the paragraph of a copyright FILE that begins with FIRST_LINE.
paragraph_field() {
  awk -v first="$2" -v field="$3" 'BEGIN { RS = ""; FS = "\n" }
    $1 == first {
      for (i = 2; i <= NF; i++) if (index($i, field ": ") == 1) print substr($i, length(field) + 3)
    }' "$1"
}

check_licence() {
  local source=$1
  local license=$source/LICENSE copyright=$source/packaging/copyright
  [ -f "$license" ] || fail "no $license"
  [ -f "$copyright" ] || fail "no $copyright"
  [ "$(head -n 1 "$license")" = "MIT License" ] || fail "LICENSE does not begin with 'MIT License'"
  local holder
  holder=$(sed -n 's/^Copyright (c) //p' "$license")
  [[ $holder =~ ^[0-9]{4}(-[0-9]{4})?\ The\ Quorvel\ developers$ ]] ||
    fail "LICENSE names the copyright holder '$holder'"

  local metainfo_license
  metainfo_license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' \
                     "$source"/packaging/*.metainfo.xml)
  [ "$metainfo_license" = "MIT" ] ||
    fail "the AppStream metadata says project_license '$metainfo_license'"

  [ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not begin with the Format line of the machine-readable format"
  [ "$(paragraph_field "$copyright" "Files: *" Copyright)" = "$holder" ] ||
    fail "the copyright file's 'Files: *' does not name '$holder' as LICENSE does"
  [ "$(paragraph_field "$copyright" "Files: *" License)" = "MIT" ] ||
    fail "the copyright file's 'Files: *' is not under the MIT licence"
  # The package carries the licence as the copyright file's text; it must say what LICENSE says.
  diff <(sed -n '/^Permission is hereby granted/,$p' "$license") <(license_text "$copyright" MIT) ||
    fail "the MIT text of the copyright file differs from LICENSE"

  # Each licence the copyright file names has a paragraph of its own that gives its text.
  local name
  while read -r name; do
    [ -n "$(license_text "$copyright" "$name")" ] ||
      fail "the copyright file gives no text for '$name'"
  done < <(sed -n 's/^License: //p' "$copyright" | sort -u)
  echo "ok"
}

# Installs the build into ROOT with the prefix /usr, as "cmake --install" with DESTDIR does;
# further arguments go to cmake (-DCMAKE_INSTALL_DO_STRIP=1 strips as "--strip" does).
install_into() {
  local build=$1 cmake=$2 root=$3
  shift 3
  # "cmake --install" leaves install_manifest.txt in the build folder, over the list of a real
  # install; a copy of the top install script writes it here instead.
  local script=$scratch/cmake_install.cmake
  sed "s|file(WRITE \"$build/\${CMAKE_INSTALL_MANIFEST}\"|file(WRITE \"$scratch/\${CMAKE_INSTALL_MANIFEST}\"|" \
      "$build/cmake_install.cmake" >"$script"
  if grep -qF "$build/\${CMAKE_INSTALL_MANIFEST}" "$script" ||
     ! grep -qF "$scratch/\${CMAKE_INSTALL_MANIFEST}" "$script"; then
    fail "the install script of $build writes its manifest in an unknown way"
  fi
  DESTDIR=$root "$cmake" -DCMAKE_INSTALL_PREFIX=/usr "$@" -P "$script" >"$scratch/install.log" ||
    fail "install: $(cat "$scratch/install.log")"
}

check_install() {
  local build=$1 cmake=$2 version=$3
  local root=$scratch/root
  install_into "$build" "$cmake" "$root"

  echo "installed under DESTDIR:"
  local listed
  listed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  while read -r file; do echo "  $file"; done <<<"$listed"
  local expected
  expected=$(LC_ALL=C sort <<'EOF'
usr/bin/quorvel
usr/bin/quorvel-convert
usr/share/applications/quorvel.desktop
usr/share/doc/quorvel/changelog.gz
usr/share/doc/quorvel/copyright
usr/share/icons/hicolor/scalable/apps/quorvel.svg
usr/share/man/man1/quorvel-convert.1.gz
usr/share/man/man1/quorvel.1.gz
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

check_deb() {
  local build=$1 cmake=$2 cpack=$3 version=$4 source=$5
  local tool
  for tool in readelf:binutils dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev dpkg-parsechangelog:dpkg-dev \
              lintian:lintian; do
    command -v "${tool%%:*}" >/dev/null ||
      skip "${tool%%:*} is not installed (Debian package ${tool#*:}); the package is not built"
  done

  # The package of the build's install rules, stripped as cpack strips, made from a DESTDIR
  # install: cpack on its own would first build in the build folder and write its manifest there.
  local root=$scratch/root
  install_into "$build" "$cmake" "$root" -DCMAKE_INSTALL_DO_STRIP=1
  # A sanitizer build (scripts/sanitize.sh) links the sanitizers' runtimes: not a build to package.
  local program runtime
  for program in "$root"/usr/bin/*; do
    runtime=$(readelf -d "$program" | grep -oE 'lib(a|ub|t|l)san\.so[.0-9]*' | head -n 1 || true)
    [ -z "$runtime" ] ||
      skip "$(basename "$program") links $runtime: a build with sanitizers is not packaged"
  done
  cat >"$scratch/CPackConfig.cmake" <<END
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$root;.")
END
  "$cpack" -G DEB --config "$scratch/CPackConfig.cmake" -B "$scratch/package" \
    >"$scratch/cpack.log" 2>&1 || fail "cpack: $(cat "$scratch/cpack.log")"
  local debs=("$scratch"/package/quorvel_"$version"_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no quorvel_${version}_*.deb"
  local deb=${debs[0]}
  echo "built $(basename "$deb")"

  local unpacked=$scratch/unpacked
  local doc=$unpacked/usr/share/doc/quorvel
  dpkg-deb -x "$deb" "$unpacked"
  cmp "$doc/copyright" "$source/copyright" ||
    fail "the package's copyright file is not packaging/copyright"
  zcat "$doc/changelog.gz" | cmp - "$source/changelog" ||
    fail "the package's changelog.gz is not packaging/changelog"
  local page
  for page in quorvel.1 quorvel-convert.1; do
    zcat "$unpacked/usr/share/man/man1/$page.gz" | cmp - "$build/packaging/$page" ||
      fail "the package's $page.gz is not the page the build wrote"
  done

  # The changelog's newest entry is the release that the metadata names first.
  local changelog_version changelog_date release_date
  changelog_version=$(dpkg-parsechangelog -l "$source/changelog" -S Version)
  [ "$changelog_version" = "$version" ] ||
    fail "the newest changelog entry is '$changelog_version', the project is $version"
  changelog_date=$(date -u -d "$(dpkg-parsechangelog -l "$source/changelog" -S Date)" +%F)
  release_date=$(sed -n 's:.*<release version="[^"]*" date="\([^"]*\)".*:\1:p' \
                 "$source"/*.metainfo.xml | head -n 1)
  [ "$changelog_date" = "$release_date" ] ||
    fail "the newest changelog entry is dated $changelog_date, the metadata's release $release_date"

  # Qt's own dialogs and menus are translated only when Qt's translations are installed.
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Recommends: $recommends"
  grep -qE '(^|, )qt6-translations-l10n(,|$)' <<<"$recommends" ||
    fail "the package does not recommend qt6-translations-l10n"
  # Each library package that the programs link is named in the copyright file with its licence.
  local depends package
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for package in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
    # Named in a bracketed list: "(libicu72)", "(libstdc++6, libgcc-s1)".
    grep -qF -e "($package," -e "($package)" -e " $package," -e " $package)" "$doc/copyright" ||
      fail "the copyright file does not name $package, which the package depends on"
  done

  echo "lintian $(basename "$deb")"
  local out status=0
  out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
  echo "$out"
  if grep -qE '^[EW]: ' <<<"$out"; then fail "lintian reports errors or warnings"; fi
  [ "$status" -eq 0 ] || fail "lintian exited with $status"
  echo "ok"
}

case "${1:-}" in
  desktop) check_desktop "$2" ;;
  metainfo) check_metainfo "$2" "$3" ;;
  man) check_man "$2" "$3" ;;
  licence) check_licence "$2" ;;
  install) check_install "$2" "$3" "$4" ;;
  deb) check_deb "$2" "$3" "$4" "$5" "$6" ;;
  *) fail "usage: check_packaging.sh desktop|metainfo|man|licence|install|deb ARGS" ;;
esac
