#!/usr/bin/env bash
# Whole-process timings of the vela command, each paired in one run with
# the programs it stands in for:
#
#   1. one record of 100000 samples (a PEER AT2 file), the 111 nga-west2
#      periods at 2, 5 and 10 %, against specfloat on the same samples:
#      the cost of one oscillator step, and the whole process;
#   2. a batch of record files (2000 copies of the agency files of
#      shared/data/original): --jobs N against --jobs 1 (parallel
#      efficiency), and against the specprep | specfloat recipe of docs/specfloat-specfixed.md
#      (section "Many records at once") computing the same oscillators;
#   3. peak resident size over 10 files and over the whole batch, and a
#      record of 10 million samples (time and peak resident size);
#   4. a flatfile of PAIRS pairs (the shared RSN8883 and RSN8884 pairs of
#      series/ listed over and over, or, without them, synthetic AT2 pairs
#      made by examples/mkaccel), the 111 nga-west2 periods at 2, 5 and 10 %,
#      sub-steps auto, --jobs N: vela flatfile --pairs against vela rotd -l
#      wide on the same pairs (RotD alone, what the flatfile adds the
#      measures to), velaspectra.flatfile on N threads and
#      velaspectra.dask.flatfile on a LocalCluster of N processes (whole
#      processes, and the call alone), and, given BASE_BIN, the vela
#      flatfile of another build (its bytes must be the same).
#
#   bash bench/vela_command.sh            (from anywhere in the source tree)
#
# Environment:
#   RUNS (10), ROUNDS (3), WARMUP (2)   timed runs per round, rounds, warm-ups
#   BATCH_RUNS (5)                      timed runs per round of the batch runs
#   COPIES (2000)                       record files in the batch
#   PARTS ("1 2 3 4")                   which of the four to run
#   PAIRS (2100)                        pairs in the flatfile of part 4
#   FLAT_RUNS (3)                       timed runs per round of part 4
#   BASE_BIN                            a build tree (or folder with vela) to time part 4 against
#   JOBS (nproc)                        the N of --jobs N
#   PIN (the last CPU)                  CPU that single-threaded runs are pinned to
#   NO_HYPERFINE=1                      use the bash loop even where hyperfine exists
#   SKIP_HUGE=1                         leave out the 10-million-sample record
#   DATA (../shared/data)               the shared accelerograms
#   SMOKE=1                             a smoke run (CTest, label bench_smoke): the programs
#                                       as built in BIN (build/release), no build, 2000-sample
#                                       records, 20 files, one round of one run, no 10^7 record,
#                                       a flatfile of 4 pairs
#
# Each measurement is run ROUNDS times; in a round every command of the
# measurement runs RUNS times (hyperfine: one command after the other; the
# bash loop: the commands in turn, run by run).  The table gives the least
# time of all rounds and the median of the rounds' medians, with the 1-minute
# load average at the start of each round: the machine may be shared, and a
# pair is only comparable within one measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

smoke=${SMOKE:-}
if [ -n "$smoke" ]; then
  RUNS=1 BATCH_RUNS=1 ROUNDS=1 WARMUP=0 COPIES=20 SKIP_HUGE=1 FLAT_RUNS=1 PAIRS=4
fi
runs=${RUNS:-10}
batch_runs=${BATCH_RUNS:-5}
rounds=${ROUNDS:-3}
warmup=${WARMUP:-2}
copies=${COPIES:-2000}
parts=${PARTS:-1 2 3 4}
flat_runs=${FLAT_RUNS:-3}
npairs=${PAIRS:-2100}
ncpu=$(nproc)
jobs=${JOBS:-$ncpu}
pin=${PIN:-$((ncpu - 1))}
data=${DATA:-$src/../shared/data}
orig=$data/original

has() { [[ " $parts " == *" $1 "* ]]; }
# 77: what CTest takes for a skipped smoke run.  Part 4 alone makes its own
# records when there are none.
has 1 || has 2 || has 3 || [ -d "$orig" ] || orig=
[ -z "$orig" ] || [ -d "$orig" ] || { echo "vela_command.sh: no record files in $orig (set DATA)" >&2; exit "$([ -n "$smoke" ] && echo 77 || echo 1)"; }
use_hyperfine=
if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then use_hyperfine=1; fi
pinned=""
if command -v taskset >/dev/null; then pinned="taskset -c $pin "; fi

# CPUs busy while this script sleeps half a second: what the machine's other
# users take (the load average also counts this script's own last runs).
busy() {
  local a b
  a=$(awk '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6}' /proc/stat)
  sleep 0.5
  b=$(awk '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6}' /proc/stat)
  awk -v a="$a" -v b="$b" -v n="$ncpu" 'BEGIN {split(a, x, " "); split(b, y, " ");
    u = y[1] - x[1]; i = y[2] - x[2]; printf "%.1f", (u + i > 0 ? n * u / (u + i) : 0)}'
}

if [ -z "$smoke" ]; then
  echo "== build (release preset)"
  cmake --preset release >/dev/null
  # The vela command's target is vela_command (the library is "vela").
  cmake --build --preset release --target vela_command specfloat specprep mkbench mkaccel >/dev/null
  # The Python package, where this build has one.
  if has 4; then cmake --build --preset release --target velaspectra >/dev/null 2>&1 || true; fi
fi
bin=$(cd "${BIN:-$src/build/release}" && pwd)
q() { printf '%q' "$1"; }
V=$(q "$bin/vela")
F=$(q "$bin/specfloat")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=$(q "$work")

echo "== machine"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /'
echo "cpus: $ncpu; jobs N = $jobs; single-threaded runs pinned: ${pinned:-no (no taskset)}"
echo "timer: $([ -n "$use_hyperfine" ] && hyperfine --version || echo bash loop); $rounds rounds x $runs runs (+$warmup warm-up)"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); CPUs busy: $(busy)"

# ---------------------------------------------------------------- timing
# measure KEY RUNS NAME CMD [NAME CMD ...]: times the commands (shell strings),
# paired, and records per NAME the least time, the median of the round
# medians, the mean CPU time (user + system), the load ranges and the mean
# number of CPUs others kept busy.
declare -A t_min t_med t_cpu t_load t_busy
measure() {
  local key=$1 nruns=$2; shift 2
  local names=() cmds=() i r
  while [ $# -gt 0 ]; do names+=("$1"); cmds+=("$2"); shift 2; done
  local raw=$work/raw.$key
  : >"$raw"
  for ((r = 0; r < rounds; r++)); do
    local load; load=$(cut -d' ' -f1 /proc/loadavg)/$(busy)
    if [ -n "$use_hyperfine" ]; then
      local args=()
      for i in "${!names[@]}"; do args+=(-n "${names[i]}" "${cmds[i]}"); done
      # Its warnings (runs under 5 ms) are shown only if it fails.
      hyperfine -S bash --style none -w "$warmup" -r "$nruns" --export-csv "$work/h.csv" "${args[@]}" \
        >/dev/null 2>"$work/h.err" || { cat "$work/h.err" >&2; return 1; }
      # command,mean,stddev,median,user,system,min,max (names have no commas)
      tail -n +2 "$work/h.csv" | awk -F, -v l="$load" '{print $1, $7, $4, $5 + $6, l}' >>"$raw"
    else
      local TIMEFORMAT='%3R %3U %3S' k
      for ((k = 0; k < warmup; k++)); do
        for i in "${!cmds[@]}"; do eval "${cmds[i]}" >/dev/null 2>&1; done
      done
      for i in "${!cmds[@]}"; do : >"$work/loop.$i"; done
      for ((k = 0; k < nruns; k++)); do
        for i in "${!cmds[@]}"; do
          { time eval "${cmds[i]}" >/dev/null 2>&1; } 2>>"$work/loop.$i"
        done
      done
      for i in "${!cmds[@]}"; do
        sort -n "$work/loop.$i" | awk -v n="${names[i]}" -v l="$load" '
          {t[NR] = $1; c += $2 + $3}
          END {m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
               print n, t[1], m, c / NR, l}' >>"$raw"
      done
    fi
  done
  for i in "${!names[@]}"; do
    local line
    line=$(awk -v n="${names[i]}" '$1 == n' "$raw" | sort -k3,3g | awk '
      {mn = (NR == 1 || $2 < mn) ? $2 : mn; md[NR] = $3; c += $4; split($5, lb, "/");
       llo = (NR == 1 || lb[1] < llo) ? lb[1] : llo; lhi = (NR == 1 || lb[1] > lhi) ? lb[1] : lhi;
       blo = (NR == 1 || lb[2] < blo) ? lb[2] : blo; bhi = (NR == 1 || lb[2] > bhi) ? lb[2] : bhi; bs += lb[2]}
      END {m = NR % 2 ? md[(NR + 1) / 2] : (md[NR / 2] + md[NR / 2 + 1]) / 2;
           printf "%.6f %.6f %.6f %s-%s/%s-%s %.2f\n", mn, m, c / NR, llo, lhi, blo, bhi, bs / NR}')
    local n=${names[i]} mn md cpu ld bs
    read -r mn md cpu ld bs <<<"$line"
    t_min[$n]=$mn t_med[$n]=$md t_cpu[$n]=$cpu t_load[$n]=$ld t_busy[$n]=$bs
  done
}

rows=()
row() {  # row NAME DESCRIPTION: a line of the timing table
  rows+=("$(printf '%-10s %-66s %10.1f %10.1f %9.1f  %s' "$1" "$2" \
    "$(awk -v x="${t_min[$1]}" 'BEGIN {print 1000 * x}')" "$(awk -v x="${t_med[$1]}" 'BEGIN {print 1000 * x}')" \
    "$(awk -v x="${t_cpu[$1]}" 'BEGIN {print 1000 * x}')" "${t_load[$1]}")")
}
calc() { awk "BEGIN {printf \"%.9g\", $1}"; }     # calc EXPR: its value
fmt() { awk "BEGIN {printf \"$1\", $2}"; }         # fmt FORMAT EXPR
figures=()
mem=()

# ---------------------------------------------------------------- data
# A PEER AT2 file of 100000 samples: the El Centro file's header with the
# count changed, and mkbench's record in g, five values a line, each written
# as the NGA files write theirs (".9984852E-03", fields of 15).
echo "== data"
if has 1; then
n1=$([ -n "$smoke" ] && echo 2000 || echo 100000)
"$bin/bench/mkbench" "$n1" >"$work/record.txt"
{
  head -n 3 "$orig/RSN6_IMPVALL.I_I-ELC180-hor1.AT2"
  printf 'NPTS=%7d, DT=   .0100 SEC,%-46s\n' "$n1" ''
  awk '{
    s = sprintf("%.6E", $1 / 980.665); neg = substr(s, 1, 1) == "-"; if (neg) s = substr(s, 2)
    d = substr(s, 1, 1) substr(s, 3, 6); e = substr(s, 10) + 1; if (d + 0 == 0) e = 0
    line = line sprintf("%15s", sprintf("%s.%sE%s%02d", neg ? "-" : "", d, e < 0 ? "-" : "+", e < 0 ? -e : e))
    if (NR % 5 == 0) {print line; line = ""}
  } END {if (line != "") print line}' "$work/record.txt"
} >"$work/big.AT2"
# specfloat's input: the same samples, as the file writes them.
"$bin/specprep" "$work/big.AT2" >"$work/big.txt" 2>/dev/null

# Both programs see the same samples: the 96 Sd of the long list agree to
# specfloat's ten decimals.  specfloat steps at the samples, so vela does
# too here (--substeps off); the timings below count one step a sample.
"$bin/specfloat" 5 100 980.665 <"$work/big.txt" | sed -n '/^Sd/,/]/p' | tr -d 'Sd=[]; ' | grep . >"$work/f.sd"
"$bin/vela" spectrum --substeps off -p long -d 5 "$work/big.AT2" | awk -F, 'NR > 1 {printf "%.10f\n", $5}' >"$work/v.sd"
cmp -s "$work/f.sd" "$work/v.sd" || { echo "vela and specfloat disagree on the $n1-sample record" >&2; exit 1; }
echo "$n1-sample AT2: vela and specfloat give the same 96 Sd"

# Oscillators computed: each program runs a repeated (period, damping)
# once, and the wide layout has one column per distinct period.
distinct() { "$bin/vela" spectrum -p "$1" -l wide "$orig/RSN1044_DirRot2.AT2" |
  awk -F, 'NR == 1 {for (i = 1; i <= NF; i++) n += $i ~ /_T/} END {print n}'; }
osc_nga=$(($(distinct nga-west2) * 3))
osc_long=$(distinct long)
osc_short=$(distinct short)
fi

# The batch: copies of the agency files under distinct names (parts 2 and 3).
make_batch() {
  mkdir "$work/records"
  mapfile -t originals < <(find "$orig" -maxdepth 1 -type f | sort)
  for ((i = 0; i < copies; i++)); do
    f=${originals[i % ${#originals[@]}]}
    cp "$f" "$work/records/$(printf '%05d' "$i")-${f##*/}"
  done
  echo "batch: $copies files ($(du -sh "$work/records" | cut -f1)), copies of the ${#originals[@]} files of $orig"
}

# The recipe of docs/specfloat-specfixed.md, word for word: the sh block that reads specprep --info.
make_recipe() {
  awk '/^```sh$/ {inb = 1; blk = ""; next}
       /^```$/ {if (inb && blk ~ /specprep --info "\$1"/) printf "%s", blk; inb = 0; next}
       inb {blk = blk $0 "\n"}' "$src/docs/specfloat-specfixed.md" >"$work/recipe.sh"
  grep -q 'xargs' "$work/recipe.sh" || { echo "no specprep recipe found in docs/specfloat-specfixed.md" >&2; exit 1; }
  (cd "$work" && PATH=$bin:$PATH sh recipe.sh)
  [ "$(find "$work/spectra" -name '*.m' | wc -l)" -eq "$copies" ] || { echo "the recipe did not write $copies spectra" >&2; exit 1; }
}

# ---------------------------------------------------------------- 1. one record
part_one() {
  echo "== 1. one record of $n1 samples"
  measure one "$runs" \
    v333 "${pinned}$V spectrum --substeps off --jobs 1 -d 2,5,10 $W/big.AT2 >/dev/null" \
    v11 "${pinned}$V spectrum --substeps off --jobs 1 -p short -d 5 $W/big.AT2 >/dev/null" \
    f96 "${pinned}$F 5 100 980.665 < $W/big.txt >/dev/null" \
    f11 "${pinned}$F 5 100 980.665 -j < $W/big.txt >/dev/null" \
    vN "$V spectrum --substeps off --jobs $jobs -d 2,5,10 $W/big.AT2 >/dev/null" \
    vstart "${pinned}$V --version >/dev/null" \
    fstart "${pinned}$F 5 100 1 < /dev/null >/dev/null"
  row v333 "vela --jobs 1, nga-west2 x 2,5,10 % ($osc_nga oscillators, sub-steps off)"
  row v11 "vela --jobs 1, -p short, 5 % ($osc_short oscillators, sub-steps off)"
  row f96 "specfloat 5 % ($osc_long distinct of its 96 periods)"
  row f11 "specfloat 5 % -j ($osc_short periods)"
  row vN "vela --jobs $jobs, nga-west2 x 2,5,10 %, sub-steps off (threads split)"
  row vstart "vela --version (start-up)"
  row fstart "specfloat on an empty record (start-up)"
  for s in min med; do
    declare -n T=t_$s
    # Seconds per oscillator step, and what is left of the small run: reading,
    # start-up and writing.
    vs=$(calc "(${T[v333]} - ${T[v11]}) / ($n1 * ($osc_nga - $osc_short))")
    fs=$(calc "(${T[f96]} - ${T[f11]}) / ($n1 * ($osc_long - $osc_short))")
    vr=$(calc "${T[v11]} - $vs * $n1 * $osc_short")
    fr=$(calc "${T[f11]} - $fs * $n1 * $osc_short")
    f3=$(calc "3 * ${T[f96]} * $osc_nga / 3 / $osc_long")
    figures+=("1. ns per oscillator step ($s): vela $(fmt %.3f "1e9 * $vs"), specfloat $(fmt %.3f "1e9 * $fs"): vela / specfloat = $(fmt %.2f "$vs / $fs")  [target <= 1.2]")
    figures+=("   whole process ($s): vela $(fmt %.1f "1000 * ${T[v333]}") ms; 3 specfloat runs scaled by $((osc_nga / 3))/$osc_long distinct periods: $(fmt %.1f "1000 * $f3") ms, vela / that = $(fmt %.2f "${T[v333]} / $f3"); scaled by 111/96 instead: $(fmt %.2f "${T[v333]} / (3 * ${T[f96]} * 111 / 96)")")
    figures+=("   left of the $osc_short-oscillator runs, reading and start-up ($s): vela $(fmt %.1f "1000 * $vr") ms, specfloat $(fmt %.1f "1000 * $fr") ms")
    unset -n T
  done
}

# ---------------------------------------------------------------- 2. many records
part_two() {
  echo "== 2. $copies record files, -p long -d 5"
  j8=$((jobs < 8 ? jobs : 8))
  R="$W/records/*"
  measure many "$batch_runs" \
    bN "$V spectrum --jobs $jobs -p long -d 5 $R >/dev/null" \
    b8 "$V spectrum --jobs $j8 -p long -d 5 $R >/dev/null" \
    b1 "${pinned}$V spectrum --jobs 1 -p long -d 5 $R >/dev/null" \
    bP "printf '%s\\0' $R | xargs -0 -n $(((copies + jobs - 1) / jobs)) -P $jobs $V spectrum --jobs 1 -p long -d 5 >/dev/null"
  row bN "vela --jobs $jobs, to standard output"
  row b8 "vela --jobs $j8, to standard output"
  row b1 "vela --jobs 1, to standard output"
  row bP "$jobs processes of vela --jobs 1, each on 1/$jobs of the files"
  for s in min med; do
    declare -n T=t_$s
    figures+=("2. parallel efficiency t1 / (N tN) ($s): N=$jobs: $(fmt %.0f "100 * ${T[b1]} / ($jobs * ${T[bN]})") %, N=$j8: $(fmt %.0f "100 * ${T[b1]} / ($j8 * ${T[b8]})") %  [target >= 80 % at N=$jobs]")
    unset -n T
  done
  figures+=("   CPU time (user + system) over that of --jobs 1: N=$jobs: $(fmt %.2f "${t_cpu[bN]} / ${t_cpu[b1]}"), N=$j8: $(fmt %.2f "${t_cpu[b8]} / ${t_cpu[b1]}"), $jobs processes: $(fmt %.2f "${t_cpu[bP]} / ${t_cpu[b1]}")")
  # What the others leave: at most ncpu - busy CPUs for the N threads.
  free=$(calc "$ncpu - ${t_busy[bN]}")
  nfree=$(calc "($free < $jobs ? $free : $jobs)")
  for s in min med; do
    declare -n T=t_$s
    figures+=("   on the CPUs the others left ($(fmt %.1f "$nfree") of $ncpu, busy measured before each round), t1 / (min(N, free) tN) ($s): $(fmt %.0f "100 * ${T[b1]} / ($nfree * ${T[bN]})") %")
    unset -n T
  done
  for s in min med; do
    declare -n T=t_$s
    figures+=("   $jobs separate processes, t1 / (N tP) ($s): $(fmt %.0f "100 * ${T[b1]} / ($jobs * ${T[bP]})") % (what this machine gives $jobs independent workers)")
    unset -n T
  done

  measure recipe "$batch_runs" \
    vdir "cd $W && $V spectrum --jobs $jobs -p long -d 5 -o spectra_vela records/*" \
    recipe "cd $W && PATH=$(q "$bin"):\$PATH sh recipe.sh"
  row vdir "vela --jobs $jobs -o DIR (one file per record)"
  row recipe "README recipe: xargs -P $ncpu, specprep --info | specfloat"
  for s in min med; do
    declare -n T=t_$s
    figures+=("   README recipe / vela -o ($s): $(fmt %.1f "${T[recipe]} / ${T[vdir]}")  [target >= 3]")
    unset -n T
  done
}

# ---------------------------------------------------------------- 3. memory
part_three() {
  echo "== 3. peak resident size"
  peak() {  # peak DESCRIPTION CMD...: median over three runs of %M (KiB) and the least %e (s)
    local d=$1 k out=() load; shift
    load=$(cut -d' ' -f1 /proc/loadavg)/$(busy)
    for k in 1 2 3; do
      /usr/bin/time -o "$work/time.out" -f '%M %e' "$@" >/dev/null
      out+=("$(tail -n 1 "$work/time.out")")
    done
    mem+=("$(printf '%s\n' "${out[@]}" | sort -n | awk -v d="$d" -v l="$load" '
      {m[NR] = $1; t = (NR == 1 || $2 < t) ? $2 : t}
      END {printf "%-66s %10.1f %10.2f  %s", d, m[2] / 1024, t, l}')")
  }
  mapfile -t first10 < <(find "$work/records" -type f | sort | head -n 10)
  mapfile -t first100 < <(find "$work/records" -type f | sort | head -n 100)
  mapfile -t all < <(find "$work/records" -type f | sort)
  longest=$(find "$orig" -maxdepth 1 -type f -printf '%s %f\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
  if [ -x /usr/bin/time ]; then
    peak "vela --jobs $jobs, 10 files" "$bin/vela" spectrum --jobs "$jobs" -d 2,5,10 "${first10[@]}"
    # Records in flight: four per thread (tools/vela/batch.cpp), so the peak
    # rises until that many are read at once and then stays.
    if [ "$copies" -gt 100 ]; then
      peak "vela --jobs $jobs, 100 files" "$bin/vela" spectrum --jobs "$jobs" -d 2,5,10 "${first100[@]}"
    fi
    peak "vela --jobs $jobs, $copies files" "$bin/vela" spectrum --jobs "$jobs" -d 2,5,10 "${all[@]}"
    peak "vela --jobs 1, 10 files" "$bin/vela" spectrum --jobs 1 -d 2,5,10 "${first10[@]}"
    peak "vela --jobs 1, $copies files" "$bin/vela" spectrum --jobs 1 -d 2,5,10 "${all[@]}"
    peak "vela, the longest of them alone ($longest)" "$bin/vela" spectrum -d 2,5,10 "$orig/$longest"
    peak "vela, the $n1-sample AT2" "$bin/vela" spectrum -d 2,5,10 "$work/big.AT2"
    if [ -z "${SKIP_HUGE:-}" ]; then
      "$bin/bench/mkbench" 10000000 >"$work/huge.txt"
      huge=(--sps 100 --input-units cm/s2 "$work/huge.txt")
      peak "vela --jobs $jobs, 10^7 samples, nga-west2 x 5 %" "$bin/vela" spectrum --jobs "$jobs" "${huge[@]}"
      peak "vela --jobs 1, 10^7 samples, nga-west2 x 5 %" "$bin/vela" spectrum --jobs 1 "${huge[@]}"
      peak "vela --jobs 1, 10^7 samples, one period (reading)" "$bin/vela" spectrum --jobs 1 -p 1 "${huge[@]}"
      rm -f "$work/huge.txt"
    fi
  else
    mem+=("(no /usr/bin/time)")
  fi
}

# ---------------------------------------------------------------- 4. flatfile
part_four() {
  echo "== 4. a flatfile of $npairs pairs, nga-west2 x 2,5,10 %, sub-steps auto"
  local series=$data/series opts=() h1 h2 i
  if [ -f "$series/rsn8883_anaheim_090_g.txt" ] && [ -f "$series/rsn8884_brea_360_g.txt" ]; then
    opts=(--dt 0.005 --input-units g)
    for ((i = 0; i < npairs; i++)); do
      if ((i % 2 == 0)); then echo "$series/rsn8883_anaheim_090_g.txt,$series/rsn8883_anaheim_360_g.txt"
      else echo "$series/rsn8884_brea_090_g.txt,$series/rsn8884_brea_360_g.txt"; fi
    done >"$work/pairs.txt"
    echo "pairs: the shared RSN8883 and RSN8884 pairs of $series (16,396 and 16,596 samples at 200 sps), $npairs in all"
  else
    # Two synthetic pairs at 200 sps, 30 s (6000 samples a component).
    "$bin/mkaccel" --at2 H1 19400518 200 250 >"$work/s1h1.AT2"
    "$bin/mkaccel" --at2 H2 19400519 200 180 >"$work/s1h2.AT2"
    "$bin/mkaccel" --at2 H1 19400520 200 300 >"$work/s2h1.AT2"
    "$bin/mkaccel" --at2 H2 19400521 200 210 >"$work/s2h2.AT2"
    for ((i = 0; i < npairs; i++)); do
      if ((i % 2 == 0)); then echo "$work/s1h1.AT2,$work/s1h2.AT2"; else echo "$work/s2h1.AT2,$work/s2h2.AT2"; fi
    done >"$work/pairs.txt"
    echo "pairs: synthetic AT2 pairs of examples/mkaccel (6000 samples at 200 sps), $npairs in all"
  fi
  # A smoke run starts no cluster of every CPU.
  local fj=$jobs
  [ -z "$smoke" ] || fj=$((jobs < 2 ? jobs : 2))
  local args=(--pairs "$work/pairs.txt" -d 2,5,10 --jobs "$fj" "${opts[@]}")
  local job="--pairs $W/pairs.txt -d 2,5,10 --jobs $fj ${opts[*]}"
  local cmds=(ffN "$V flatfile $job >/dev/null" rotdN "$V rotd -l wide $job >/dev/null")
  local base=
  if [ -n "${BASE_BIN:-}" ]; then
    base=$(cd "$BASE_BIN" && pwd)/vela
    "$bin/vela" flatfile "${args[@]}" >"$work/ff.new"
    "$base" flatfile "${args[@]}" >"$work/ff.base"
    cmp -s "$work/ff.new" "$work/ff.base" || { echo "vela flatfile of $base writes other bytes" >&2; exit 1; }
    echo "base: $base (the same bytes)"
    cmds+=(ffB "$(q "$base") flatfile $job >/dev/null")
  fi
  local py=
  if [ -d "$bin/python/velaspectra" ] && [ -x /usr/bin/python3 ] &&
     PYTHONPATH=$bin/python /usr/bin/python3 -c 'import velaspectra, pandas' 2>/dev/null; then
    py="PYTHONPATH=$(q "$bin/python") /usr/bin/python3 $(q "$src/bench/bench_python.py") --flatfile $W/pairs.txt --jobs $fj ${opts[*]} --times $W/py.times"
    cmds+=(pyT "$py --mode threads")
    local dask=
    if PYTHONPATH=$bin/python /usr/bin/python3 -c 'import distributed' 2>/dev/null; then dask=1; cmds+=(pyD "$py --mode dask"); fi
    # The Python package of BASE_BIN, where it has one.
    if [ -n "$base" ] && [ -d "$BASE_BIN/python/velaspectra" ]; then
      local pyb=${py/PYTHONPATH=$(q "$bin\/python")/PYTHONPATH=$(q "$(cd "$BASE_BIN" && pwd)/python")}
      pyb=${pyb/--times $W\/py.times/--times $W\/pyb.times}
      cmds+=(pyTB "$pyb --mode threads")
      [ -z "$dask" ] || cmds+=(pyDB "$pyb --mode dask")
    fi
  fi
  : >"$work/py.times"
  : >"$work/pyb.times"
  measure flat "$flat_runs" "${cmds[@]}"
  row ffN "vela flatfile --pairs, $npairs pairs, --jobs $fj"
  row rotdN "vela rotd -l wide --pairs, the same pairs (RotD alone)"
  [ -z "$base" ] || row ffB "vela flatfile of BASE_BIN"
  if [ -n "$py" ]; then
    row pyT "velaspectra.flatfile, $fj threads (whole process)"
    [ -z "${t_min[pyD]:-}" ] || row pyD "velaspectra.dask.flatfile, LocalCluster of $fj processes (whole process)"
    [ -z "${t_min[pyTB]:-}" ] || row pyTB "velaspectra.flatfile of BASE_BIN"
    [ -z "${t_min[pyDB]:-}" ] || row pyDB "velaspectra.dask.flatfile of BASE_BIN"
  fi
  for s in min med; do
    declare -n T=t_$s
    local line="4. ($s) vela flatfile: $(fmt %.2f "${T[ffN]}") s, $(fmt %.2f "1000 * $jobs * ${T[ffN]} / $npairs") ms of thread time a pair ($fj threads), $(fmt %.2f "${T[ffN]} / ${T[rotdN]}")x RotD alone"
    [ -z "$base" ] || line+="; BASE_BIN / this: $(fmt %.2f "${T[ffB]} / ${T[ffN]}")"
    [ -z "$py" ] || line+="; threads / command: $(fmt %.2f "${T[pyT]} / ${T[ffN]}")"
    [ -z "${T[pyD]:-}" ] || line+=", dask / command: $(fmt %.2f "${T[pyD]} / ${T[ffN]}")"
    figures+=("$line  [target: Python <= 1.2x]")
    unset -n T
  done
  figures+=("   CPU time (user + system) of vela flatfile: $(fmt %.2f "${t_cpu[ffN]}") s, $(fmt %.2f "1000 * ${t_cpu[ffN]} / $npairs") ms a pair; 21,000 pairs at this rate on $fj CPUs: $(fmt %.1f "21000 * ${t_cpu[ffN]} / $npairs / $fj") s")
  # The calls alone (no start-up, the cluster's workers warm), against
  # the command's whole process.
  local m f
  for f in py pyb; do
    for m in threads dask; do
      local best; best=$(awk -v m="$m" '$1 == m {b = (b == "" || $2 < b) ? $2 : b} END {print b}' "$work/$f.times")
      [ -z "$best" ] || figures+=("   the velaspectra.$([ "$m" = dask ] && echo dask.)flatfile call alone$([ "$f" = pyb ] && echo " of BASE_BIN") (least): $(fmt %.2f "$best") s, $(fmt %.2f "$best / ${t_min[ffN]}")x the command's least whole process")
    done
  done
}

# ---------------------------------------------------------------- run
if has 2 || has 3; then make_batch; fi
if has 2; then make_recipe; fi
if has 1; then part_one; fi
if has 2; then part_two; fi
if has 3; then part_three; fi
if has 4; then part_four; fi

# ---------------------------------------------------------------- report
echo
if [ ${#rows[@]} -gt 0 ]; then
  echo "== whole-process times, ms: least of all runs, median of the round medians, mean CPU time (user + system);"
  echo "   load: 1-minute load average / CPUs busy just before the rounds (ranges over the rounds)"
  printf '%-10s %-66s %10s %10s %9s  %s\n' name command min median cpu load/busy
  printf '%s\n' "${rows[@]}"
  echo
fi
if [ ${#mem[@]} -gt 0 ]; then
  echo "== peak resident size (median of 3) and time (least of 3)"
  printf '%-66s %10s %10s  %s\n' run MiB s load/busy
  printf '%s\n' "${mem[@]}"
  echo
fi
if [ ${#figures[@]} -gt 0 ]; then
  echo "== figures"
  if has 1; then
    echo "(one oscillator step: one sample of one distinct (period, damping); the step cost is the"
    echo " difference between a run of many oscillators and one of $osc_short, over the extra steps,"
    echo " so reading and start-up cancel out)"
  fi
  printf '%s\n' "${figures[@]}"
fi
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
