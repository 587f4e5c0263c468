#!/bin/sh
# Runs one command file through tarbek-run and compares its whole standard output with the
# file's .expected twin. The run gets a temporary directory of its own (TMPDIR), which must
# be empty again afterwards (the engine deletes its copy of the commands), and the command
# file itself must be unchanged. The clock is fixed (SOURCE_DATE_EPOCH=0) so that the
# start-up banner reads the same in every run. When a NAME.listing file stands beside the
# script, the run also writes an output file, which must equal it; when a NAME.plots file
# stands beside it, the run writes its plot requests (--plot-data), which must equal it. The
# plots' pictures go into a folder of the run's own (--plots), so no run leaves files behind.
# Usage: run_script_test.sh TARBEK_RUN SCRIPT.tbk [EXPECTED]
# (EXPECTED defaults to the script's twin; the examples keep theirs under tests/examples/.)
run="$1"; script="$2"
expected="${3:-${script%.tbk}.expected}"
listing="${expected%.expected}.listing"
plots="${expected%.expected}.plots"
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/pictures"
cp "$script" "$work/original.tbk"
set -- --plots "$work/pictures"
if [ -f "$listing" ]; then set -- "$@" --output "$work/listing"; fi
if [ -f "$plots" ]; then set -- "$@" --plot-data "$work/plots"; fi
SOURCE_DATE_EPOCH=0 TMPDIR="$work/tmp" "$run" "$script" "$@" > "$work/actual" 2>/dev/null
status=0
if ! diff -u "$expected" "$work/actual"; then status=1; fi
if [ -f "$listing" ] && ! diff -u "$listing" "$work/listing"; then status=1; fi
if [ -f "$plots" ] && ! diff -u "$plots" "$work/plots"; then status=1; fi
if [ -n "$(ls -A "$work/tmp")" ]; then
  echo "temporary files left behind:"; ls -A "$work/tmp"; status=1
fi
if ! cmp -s "$script" "$work/original.tbk"; then
  echo "the command file was changed by the run"; status=1
fi
exit $status
