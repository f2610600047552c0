#!/usr/bin/env bash
# Whole-process comparison of specfloat against the plain scalar program
# (bench/plain_specfloat.cpp: fgets and sscanf a line at a time, one vela()
# run per period), on 100000 samples x 96 periods:
#
#   specfloat 5 100 1 < record        plain_specfloat 5 100 1 < record
#
#   bash bench/whole_process.sh       (from the source tree)
#
# Builds the release preset's programs, writes the deterministic record
# (mkbench), checks that both print the same bytes, then times them in one
# paired run: hyperfine when installed, else a bash loop that alternates
# the two.  Prints the mean (and, with hyperfine, minimum) times and the
# ratio plain / specfloat.
#
# Environment: RUNS (default 30), WARMUP (default 3), NO_HYPERFINE=1 (use the
# bash loop even where hyperfine is installed), NO_BUILD=1 (use the build as
# it is), RECORD (a record file to use instead of mkbench's), BIN (the build
# tree, build/release), SMOKE=1 (a smoke run for CTest: no build, a
# 2000-sample record, one run).  Use an idle
# machine: the ratio is what matters, and both sides of a pair run under the
# same conditions.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=${SMOKE:-}
# The smoke run times with the bash loop (see compare.sh).
if [ -n "$smoke" ]; then RUNS=1 WARMUP=0 NO_BUILD=1 NO_HYPERFINE=1; fi
runs=${RUNS:-30}
warmup=${WARMUP:-3}
bin=${BIN:-build/release}

if [ -z "${NO_BUILD:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target specfloat plain_specfloat mkbench >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
record=${RECORD:-$work/record_100000.txt}
[ -n "${RECORD:-}" ] || "$bin/bench/mkbench" "$([ -n "$smoke" ] && echo 2000 || echo 100000)" >"$record"

# hyperfine, its output to the markdown file only; under a heavy load its
# calibration of the shell can fail, so a failed run is tried once more
# and a second failure shows hyperfine's message.
hf() {
  hyperfine "$@" >/dev/null 2>"$work/hf.err" || hyperfine "$@" >/dev/null 2>"$work/hf.err" || {
    cat "$work/hf.err" >&2
    return 1
  }
}

fast="$bin/specfloat 5 100 1"
plain="$bin/bench/plain_specfloat 5 100 1"

$fast <"$record" >"$work/specfloat.out"
$plain <"$record" >"$work/plain.out"
if ! cmp -s "$work/specfloat.out" "$work/plain.out"; then
  echo "specfloat and plain_specfloat print different bytes on $record" >&2
  exit 1
fi
echo "== specfloat against the plain program, $(wc -l <"$record") samples x 96 periods (same output)"

if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then
  hf --style basic -w "$warmup" -r "$runs" -n specfloat -n plain \
    --export-markdown "$work/times.md" "$fast < $record" "$plain < $record"
  cat "$work/times.md"
  # Means, and minimums (less disturbed by whatever else the machine runs).
  awk -F'|' '$2 ~ /specfloat/ {gsub(/ /,"",$3); gsub(/ /,"",$4); f=$3; fm=$4}
             $2 ~ /plain/ {gsub(/ /,"",$3); gsub(/ /,"",$4); p=$3; pm=$4}
             END {split(f, a, "±"); split(p, b, "±");
                  printf "plain / specfloat = %.2f (means), %.2f (minimums)\n", b[1]/a[1], pm/fm}' "$work/times.md"
else
  echo "(bash loop, $runs alternating pairs; hyperfine absent or NO_HYPERFINE set)"
  for ((i = 0; i < warmup; i++)); do $fast <"$record" >/dev/null; $plain <"$record" >/dev/null; done
  tf=0 tp=0
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME; $fast <"$record" >/dev/null; t1=$EPOCHREALTIME
    $plain <"$record" >/dev/null; t2=$EPOCHREALTIME
    tf=$(awk -v a="$tf" -v x="$t0" -v y="$t1" 'BEGIN {printf "%.6f", a + y - x}')
    tp=$(awk -v a="$tp" -v x="$t1" -v y="$t2" 'BEGIN {printf "%.6f", a + y - x}')
  done
  awk -v f="$tf" -v p="$tp" -v n="$runs" \
    'BEGIN {printf "specfloat %.1f ms, plain %.1f ms, plain / specfloat = %.2f\n", 1000*f/n, 1000*p/n, p/f}'
fi
