#!/bin/sh
# The batch recipe of docs/specfloat-specfixed.md, word for word between the marks,
# run on records with names a careless script would break on.
#   batch_recipe.sh SPECFLOAT EXAMPLE
set -eu
specfloat_prog=$1
example=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vela-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$specfloat_prog" "$work/bin/specfloat"
PATH="$work/bin:$PATH"
cd "$work"
mkdir records
nl='
'
for name in "plain" "with space" "it's" "-dash" '$(touch pwned)' "new${nl}line" '*'; do
  cp "$example" "records/$name.txt"
done
printf '1\nnot a number\n' > records/bad.txt

set +e
# --- recipe ---
mkdir -p spectra
find records -maxdepth 1 -type f -name '*.txt' -print0 |
  xargs -0 -r -n 1 -P "$(nproc)" sh -c '
    f=${1##*/}; out=spectra/${f%.txt}.m
    if specfloat 5 100 980.665 < "$1" > "$out.part"; then mv -- "$out.part" "$out"
    else rm -f -- "$out.part"; echo "failed: $1" >&2; exit 1; fi' sh
# --- end ---
status=$?
set -e

fail() { echo "batch recipe: $*" >&2; exit 1; }
[ "$status" -eq 123 ] || fail "xargs ended with $status, not 123 for the one bad record"
[ ! -e pwned ] || fail "a file name ran a command"
specfloat 5 100 980.665 < "$example" > expected.m
for name in "plain" "with space" "it's" "-dash" '$(touch pwned)' "new${nl}line" '*'; do
  cmp -s expected.m "spectra/$name.m" || fail "no or wrong spectra for '$name'"
done
[ ! -e spectra/bad.m ] || fail "the bad record left spectra"
count=$(find spectra -type f -exec printf x \; | wc -c)
[ "$count" -eq 7 ] || fail "$count files in spectra/, not 7"
echo "batch recipe: 7 records done, the bad one reported"
