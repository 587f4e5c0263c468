#!/usr/bin/env bash
# Regenerates the record I/O oracle tables with gfortran:
#   write_table.txt  formatted output of every case in write_cases.in
#   read_table.txt   formatted and list-directed input of every case in read_cases.in
#   random_table.txt formatted output of random single-item cases (see gen.py)
#   records.bin      unformatted sequential records written by gfortran
# CI never runs this; the tests read the committed tables.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 gen.py fortran write_cases.in read_cases.in > oracle.f90
gfortran -O0 -ffree-line-length-none -o "$work/oracle" oracle.f90
(cd "$work" && ./oracle > raw.txt)
cp "$work/records.bin" records.bin
{
  echo "# gfortran: $(gfortran --version | head -n 1)"
  python3 gen.py merge write_cases.in read_cases.in "$work/raw.txt" write
} > write_table.txt
{
  echo "# gfortran: $(gfortran --version | head -n 1)"
  python3 gen.py merge write_cases.in read_cases.in "$work/raw.txt" read
} > read_table.txt
{
  echo "# gfortran: $(gfortran --version | head -n 1)"
  python3 gen.py merge write_cases.in read_cases.in "$work/raw.txt" random
} > random_table.txt
echo "wrote random_table.txt, write_table.txt, read_table.txt, records.bin"
