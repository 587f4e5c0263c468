#!/bin/sh
# Makes the reference pictures of tests/plots/reference/ again: runs the reference-image
# tests of a built tree with TBK_WRITE_PLOT_REFERENCES, which writes each picture into the
# reference folder instead of comparing it. Look at every picture before committing it.
# Usage: tests/plots/make_reference_images.sh [BUILD_FOLDER]   (default: build)
set -e
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target tbk_test_plots tarbek-run
mkdir -p "$root/tests/plots/reference"
TBK_WRITE_PLOT_REFERENCES="$root/tests/plots/reference" \
  "$build/tbk_test_plots" --gtest_filter='ReferenceImages.*'
ls -l "$root/tests/plots/reference"
