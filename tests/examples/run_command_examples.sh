#!/bin/sh
# Runs every ```tbk block of a page of the documentation as a command file of its own, in a
# folder of its own where examples/ (the data the blocks read) is at hand, and fails, naming
# the block's line, when a run reports an error or a warning or ends with a status other
# than 0.
# Usage: run_command_examples.sh TARBEK_RUN PAGE.md
run="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; page="$2"
root="$(cd "$(dirname "$page")/.." && pwd)"
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
ln -s "$root/examples" "$work/examples"
mkdir "$work/tmp"
awk -v dir="$work" '
  /^```tbk[ \t]*$/ { n++; file = sprintf("%s/block%03d.tbk", dir, n); inside = 1;
                     print FNR > (dir "/block" sprintf("%03d", n) ".line"); next }
  /^```/ && inside { inside = 0; close(file); next }
  inside           { print > file }
' "$page"
count=0; failed=0
for block in "$work"/block*.tbk; do
  [ -f "$block" ] || continue
  count=$((count + 1))
  line=$(cat "${block%.tbk}.line")
  (cd "$work" && SOURCE_DATE_EPOCH=0 TMPDIR="$work/tmp" "$run" "$block" > "$work/out" 2>&1)
  status=$?
  if [ -n "$TBK_SHOW_EXAMPLES" ]; then echo "== $page:$line"; cat "$work/out"; fi
  if [ $status -ne 0 ] || grep -qE "^(Error|Warning)" "$work/out"; then
    echo "== the example at $page:$line failed (exit status $status):"
    cat "$block"; echo "-- its output:"; grep -B2 -A2 -E "Error|Warning" "$work/out" | head -20
    failed=$((failed + 1))
  fi
done
if [ $count -eq 0 ]; then echo "no examples found in $page"; exit 1; fi
echo "$count examples run, $failed failed"
[ $failed -eq 0 ]
