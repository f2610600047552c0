#!/usr/bin/env bash
# Whole-process comparison of the programs against themselves forced onto
# the scalar oscillator code, on 100000 samples x 96 periods, plus the
# kernel and reader benchmarks, and last specfloat against the plain scalar
# program (bench/whole_process.sh).
#
#   bash bench/compare.sh            (from the source tree)
#
# Builds the release preset (programs, mkbench, plain_specfloat and, when
# Google Benchmark is installed, bench_vela and bench_reader), writes the
# deterministic 100000-sample record, checks that both paths print the same
# bytes, then times each program in one paired run: hyperfine when
# installed, else a bash loop that alternates the two.  Prints the mean
# times and the ratio scalar / default.
#
# Environment: RUNS (default 30), WARMUP (default 3), NO_HYPERFINE=1 (use the
# bash loop even where hyperfine is installed), BIN (the build tree,
# build/release), SMOKE=1 (a smoke run for CTest: no build, a 2000-sample
# record, one run, the benchmarks in their smoke mode).  Use an idle machine:
# the ratio is what matters, and both sides of a pair run under the same
# conditions.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=${SMOKE:-}
min_time=0.5
# The smoke run times with the bash loop: hyperfine cannot put commands of
# a millisecond side by side (it refuses their relative speed).
if [ -n "$smoke" ]; then RUNS=1 WARMUP=0 NO_HYPERFINE=1 min_time=0.000001; export VELA_BENCH_SMOKE=1; fi
runs=${RUNS:-30}
warmup=${WARMUP:-3}
bin=${BIN:-build/release}

if [ -z "$smoke" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target specfloat specfixed mkbench plain_specfloat >/dev/null
  # bench_vela and bench_reader exist only where Google Benchmark was found.
  cmake --build --preset release --target bench_vela bench_reader >/dev/null 2>&1 || true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
record="$work/record_100000.txt"
"$bin/bench/mkbench" "$([ -n "$smoke" ] && echo 2000 || echo 100000)" >"$record"

float_args=(5 100 1)
fixed_args=(5 100 1 10)

# hyperfine, its output to the markdown file only; under a heavy load its
# calibration of the shell can fail, so a failed run is tried once more
# and a second failure shows hyperfine's message.
hf() {
  hyperfine "$@" >/dev/null 2>"$work/hf.err" || hyperfine "$@" >/dev/null 2>"$work/hf.err" || {
    cat "$work/hf.err" >&2
    return 1
  }
}

echo "== machine"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /'
echo "kernel chosen by default: $(grep -qw avx512f /proc/cpuinfo && echo avx512 || (grep -qw avx2 /proc/cpuinfo && echo avx2 || echo scalar))"

echo "== same output on both paths"
for p in specfloat specfixed; do
  if [ $p = specfloat ]; then args=("${float_args[@]}"); else args=("${fixed_args[@]}"); fi
  VELA_KERNEL=scalar "$bin/$p" "${args[@]}" <"$record" >"$work/$p.scalar.out" 2>"$work/$p.scalar.err"
  "$bin/$p" "${args[@]}" <"$record" >"$work/$p.default.out" 2>"$work/$p.default.err"
  cmp "$work/$p.scalar.out" "$work/$p.default.out"
  cmp "$work/$p.scalar.err" "$work/$p.default.err"
  if [ -s "$work/$p.default.err" ]; then
    echo "$p wrote to stderr (the record is not the intended one):"; cat "$work/$p.default.err"; exit 1
  fi
  echo "$p: identical ($(wc -l <"$work/$p.default.out") lines)"
done

if [ -x "$bin/bench/bench_vela" ]; then
  echo "== kernels (per_step: ns per period per sample)"
  "$bin/bench/bench_vela" --benchmark_min_time=$min_time 2>/dev/null | grep -E '^(BM_|-|Benchmark)'
fi
if [ -x "$bin/bench/bench_reader" ]; then
  echo "== reader (per_line: ns per input line)"
  "$bin/bench/bench_reader" --benchmark_min_time=$min_time 2>/dev/null | grep -E '^(BM_|-|Benchmark)'
fi

echo "== peak resident size (KiB)"
for p in specfloat specfixed; do
  if [ $p = specfloat ]; then args=("${float_args[@]}"); else args=("${fixed_args[@]}"); fi
  for k in scalar default; do
    if [ $k = scalar ]; then export VELA_KERNEL=scalar; else unset VELA_KERNEL; fi
    rss=$( { /usr/bin/time -f '%M' "$bin/$p" "${args[@]}" <"$record" >/dev/null; } 2>&1 ) || rss="?"
    echo "$p $k: $rss"
  done
  unset VELA_KERNEL
done 2>/dev/null || echo "(no /usr/bin/time)"

echo "== whole process, $(wc -l <"$record") samples x 96 periods"
if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then
  for p in specfloat specfixed; do
    if [ $p = specfloat ]; then args="${float_args[*]}"; else args="${fixed_args[*]}"; fi
    hf --style basic -w "$warmup" -r "$runs" -n "$p scalar" -n "$p default" \
      --export-markdown "$work/$p.md" \
      "VELA_KERNEL=scalar $bin/$p $args < $record" "$bin/$p $args < $record"
    cat "$work/$p.md"
    # Means, and minimums (less disturbed by whatever else the machine runs).
    awk -F'|' '/scalar/ {gsub(/ /,"",$3); gsub(/ /,"",$4); s=$3; sm=$4}
               /default/ {gsub(/ /,"",$3); gsub(/ /,"",$4); d=$3; dm=$4}
               END {split(s, a, "±"); split(d, b, "±");
                    printf "%s: scalar / default = %.2f (means), %.2f (minimums)\n\n", p, a[1]/b[1], sm/dm}' \
      p="$p" "$work/$p.md"
  done
else
  echo "(bash loop, $runs alternating pairs; hyperfine absent or NO_HYPERFINE set)"
  for p in specfloat specfixed; do
    if [ $p = specfloat ]; then args=("${float_args[@]}"); else args=("${fixed_args[@]}"); fi
    for ((i = 0; i < warmup; i++)); do "$bin/$p" "${args[@]}" <"$record" >/dev/null; done
    ts=0 td=0
    for ((i = 0; i < runs; i++)); do
      t0=$EPOCHREALTIME; VELA_KERNEL=scalar "$bin/$p" "${args[@]}" <"$record" >/dev/null; t1=$EPOCHREALTIME
      "$bin/$p" "${args[@]}" <"$record" >/dev/null; t2=$EPOCHREALTIME
      ts=$(awk -v a="$ts" -v x="$t0" -v y="$t1" 'BEGIN {printf "%.6f", a + y - x}')
      td=$(awk -v a="$td" -v x="$t1" -v y="$t2" 'BEGIN {printf "%.6f", a + y - x}')
    done
    awk -v p="$p" -v s="$ts" -v d="$td" -v n="$runs" \
      'BEGIN {printf "%s: scalar %.1f ms, default %.1f ms, scalar / default = %.2f\n", p, 1000*s/n, 1000*d/n, s/d}'
  done
fi

NO_BUILD=1 BIN="$bin" RUNS="$runs" WARMUP="$warmup" RECORD="$record" NO_HYPERFINE="${NO_HYPERFINE:-}" bash bench/whole_process.sh
