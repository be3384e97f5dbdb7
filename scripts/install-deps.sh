#!/usr/bin/env bash
# Installs the Debian packages that are missing (as root, or through sudo).
#
#   scripts/install-deps.sh            what building and running the programs need
#   scripts/install-deps.sh --tests    that and what the tests need as well
set -euo pipefail

# Building and running: the compiler, ICU, Qt 6 Widgets for the window, Qt's own translations
# (the file dialog and the context menus in the user's language), IPA's gothic fonts (drawn to
# the metrics of the Japanese fonts the window was laid out for), xdg-utils (the desktop's
# program opens a result).
run_packages=(g++ make cmake pkg-config libicu-dev
              qt6-base-dev libgl-dev qt6-translations-l10n fonts-ipafont-gothic xdg-utils)

# The tests: GoogleTest, clang with libFuzzer for the fuzz targets, python3 for the mail-reader
# checks, Dovecot's IMAP server that serves the mbox files to them and notmuch that indexes
# them, the validators of the desktop entry, the AppStream metadata and the manual pages, and
# what builds the Debian package (dpkg-dev for dpkg-shlibdeps) and checks it (lintian);
# setpriv and unshare (util-linux) and mount, for the saves tried as a normal user and on a
# small file system; for the web archive html5lib and headless Chromium driven through selenium,
# npm that installs the accessibility rules (axe-core) the browser runs on the pages, and
# poppler's pdftotext that reads back the pages printed to PDF;
# Qt's private headers, with which the window's accessibility test turns on Qt's accessibility
# events as a screen reader's arrival does.
test_packages=(libgtest-dev clang libclang-rt-14-dev python3 dovecot-imapd notmuch
               desktop-file-utils appstream man-db dpkg-dev lintian util-linux mount
               python3-html5lib python3-selenium chromium chromium-driver qt6-base-private-dev
               npm poppler-utils)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  # A Node.js installed from elsewhere brings an npm of its own, which Debian's npm conflicts with.
  [ "$package" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
