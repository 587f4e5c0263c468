#!/bin/sh
# Installs the Debian packages Tarbek builds with, when any is missing, and says why each is
# needed. As root it uses apt-get; otherwise it names the packages to install.
set -e

# package|why it is needed (one line each)
PACKAGES="build-essential|the C++ compiler and make
cmake|the build description
ninja-build|runs the compiles in parallel
ccache|keeps compiled files, so a rebuild of unchanged code takes seconds
lld|links the programs in a third of the default linker's time
libgtest-dev|the unit tests (GoogleTest)
libgmock-dev|the unit tests (GoogleMock)
libboost-dev|distributions, special functions and random deviates (Boost.Math, Boost.Random)
libeigen3-dev|QR, eigenvalue and singular value decompositions
coinor-libclp-dev|linear programming (least absolute deviations, MINIMIZE;Alg=SI)
clang-format|the formatting check of the sources
binutils|nm, with which the architecture tests list the engine's mutable globals
python3|the check that the files compiled together share no file-local name
universal-ctags|reads the sources' names for that check
qt6-base-dev|the plot pictures (Qt Gui draws them; its offscreen platform needs no display)
fonts-dejavu-core|the plot pictures' texts (DejaVu Sans, the same on every machine)"
if [ -n "$TBK_EXTRA_PACKAGES" ]; then
  for p in $TBK_EXTRA_PACKAGES; do
    PACKAGES="$PACKAGES
$p|asked for by TBK_EXTRA_PACKAGES"
  done
fi

missing=""
reasons=""
newline='
'
IFS_SAVED=$IFS
IFS=$newline
for entry in $PACKAGES; do
  p=${entry%%|*}
  why=${entry#*|}
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
    reasons="$reasons  $p: $why$newline"
  fi
done
IFS=$IFS_SAVED
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Tarbek needs these Debian packages:" >&2
  printf '%s' "$reasons" >&2
  echo "Install them as root: apt-get install$missing" >&2
  exit 1
fi
echo "Installing the Debian packages Tarbek needs:"
printf '%s' "$reasons"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
