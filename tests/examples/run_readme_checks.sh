#!/bin/sh
# Holds README.md to what the program does. Each verb in the backquotes of the family table
# under "## What it does" must run: typed with an empty option list (`VERB;$`) it must not
# answer "Unrecognized command" (error 1) or error 890. Each command in backquotes under "## What
# it does not do" (a whole command, ending in $) must answer error 890. Fails naming each claim
# that is not true, so the README changes with the program. The runs read examples/.
#
# The verbs share runs: each is typed, then RESET$ clears what it left, then a CALC with a
# number of the verb's own proves that the lines after it still run as commands. A verb whose
# number does not come back (it read the following lines as data, opened a block, ended the
# run) is typed again alone, in a run of its own, and the next run starts after it.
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
  (cd "$work" && TMPDIR="$work/tmp" "$run" --no "$work/cmd.tbk" > "$work/out" 2>&1 \
     < /dev/null)
}
refused() {  # verb: reports the verb when $work/out holds error 1 or 890
  if grep -qE "Error +(1|890):|is not available in this version" "$work/out"; then
    echo "== README lists $1 as running, but typed alone it answers:"
    grep -E "Error|not available" "$work/out" | head -3
    failed=$((failed + 1))
  fi
}
echo "$verbs" | tr '_' ' ' > "$work/pending"
while [ -s "$work/pending" ]; do
  awk '{ printf "%s;$\nRESET$\nCALC;List;%d$\n", $0, 100000 + NR }' "$work/pending" > "$work/cmd.tbk"
  (cd "$work" && TMPDIR="$work/tmp" "$run" --no "$work/cmd.tbk" > "$work/out" \
     2> /dev/null < /dev/null)
  # One line per verb in order, until the first verb whose number did not come back:
  # "ok VERB" or "refused VERB<TAB>its messages".
  awk -v FS='\n' '
    NR == FNR { name[++n] = $0; next }
    $0 == "|-> " name[k + 1] ";$" {
      if (open) exit
      k++; open = 1; inside = 1; said = ""; next
    }
    /^\|-> / { inside = 0 }
    inside && /Error +(1|890):|is not available in this version/ { said = said "\t" $0 }
    open && /\*Result\*= *1[0-9]+\.0+$/ {
      v = $0; sub(/.*= */, "", v)
      if (v + 0 != 100000 + k) exit
      print (said == "" ? "ok\t" : "refused\t") name[k] said; open = 0
    }
  ' "$work/pending" "$work/out" > "$work/verdicts"
  confirmed=$(wc -l < "$work/verdicts")
  checked=$((checked + confirmed))
  while IFS="$(printf '\t')" read -r verdict verb said; do
    [ "$verdict" = refused ] || continue
    echo "== README lists $verb as running, but typed alone it answers:"
    printf '%s\n' "$said" | tr '\t' '\n' | head -3
    failed=$((failed + 1))
  done < "$work/verdicts"
  # The verb after the last confirmed one runs alone; the rest go on sharing runs.
  verb=$(sed -n "$((confirmed + 1))p" "$work/pending")
  if [ -n "$verb" ]; then
    checked=$((checked + 1))
    runone "$verb;\$"
    refused "$verb"
  fi
  tail -n +$((confirmed + 2)) "$work/pending" > "$work/rest"
  mv "$work/rest" "$work/pending"
done
for f in $forms; do
  form=$(echo "$f" | tr '\001' ' ')
  checked=$((checked + 1))
  runone "$(printf 'READ;FILE=examples/mtcars.csv$\n%s' "$form")"
  if ! grep -q "is not available in this version" "$work/out"; then
    echo "== README says '$form' is not available, but it answers:"
    grep -E "Error|Warning" "$work/out" | head -3
    failed=$((failed + 1))
  fi
done
if [ -z "$verbs" ]; then echo "no verbs found in the family table of $readme"; exit 1; fi
echo "$checked claims of $readme checked, $failed false"
[ $failed -eq 0 ]
