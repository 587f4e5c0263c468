#!/bin/sh
# Holds README.md to what the program does. Each verb in the backquotes of the family table
# under "## What it does" must run: typed with an empty option list (`VERB;$`) it must not
# answer "Unrecognized command" (error 1) or error 890. Each command in backquotes under "## What
# it does not do" (a whole command, ending in $) must answer error 890. Fails naming each claim
# that is not true, so the README changes with the program. The runs read examples/.
# Usage: run_readme_checks.sh TARBEK_RUN README.md
run="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; readme="$2"
root="$(cd "$(dirname "$readme")" && pwd)"
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
ln -s "$root/examples" "$work/examples"
verbs=$(awk '/^## What it does$/ { on = 1; next } /^## / { on = 0 } on && /^\| \[/' "$readme" |
        cut -d'|' -f3 | sed 's/ and `;.*//' | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '_')
forms=$(awk '/^## What it does not do/ { on = 1; next } /^## / { on = 0 } on' "$readme" |
        grep -o '`[^`]*\$`' | tr -d '`' | tr ' ' '\001')
checked=0; failed=0
runone() {  # command text -> output in $work/out
  printf '%s\n' "$1" > "$work/cmd.tbk"
  (cd "$work" && TMPDIR="$work/tmp" "$run" --no "$work/cmd.tbk" > "$work/out" 2>&1 < /dev/null)
}
for v in $verbs; do
  verb=$(echo "$v" | tr '_' ' ')
  checked=$((checked + 1))
  runone "$verb;\$"
  if grep -qE "Error +(1|890):|is not available in this version" "$work/out"; then
    echo "== README lists $verb as running, but typed alone it answers:"
    grep -E "Error|not available" "$work/out" | head -3
    failed=$((failed + 1))
  fi
done
for f in $forms; do
  form=$(echo "$f" | tr '\001' ' ')
  checked=$((checked + 1))
  runone "$form"
  if ! grep -q "is not available in this version" "$work/out"; then
    echo "== README says '$form' is not available, but it answers:"
    grep -E "Error|Warning" "$work/out" | head -3
    failed=$((failed + 1))
  fi
done
if [ -z "$verbs" ]; then echo "no verbs found in the family table of $readme"; exit 1; fi
echo "$checked claims of $readme checked, $failed false"
[ $failed -eq 0 ]
