#!/bin/sh
# Runs one command file through tarbek-run and compares its whole standard output with
# the file's .expected twin. Usage: run_script_test.sh TARBEK_RUN SCRIPT.tbk
run="$1"; script="$2"
expected="${script%.tbk}.expected"
actual="$(mktemp)"
"$run" "$script" > "$actual" 2>/dev/null
if diff -u "$expected" "$actual"; then rm -f "$actual"; exit 0; fi
rm -f "$actual"
exit 1
