#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan, UBSan) and runs every fuzz
# target for a bounded time, from its seed corpus in fuzz/corpus/<target>.
# Fails on the first finding: a crash, a sanitizer report, a failed check,
# a leak, a timeout or running out of memory.  The input that did it is left
# in fuzz/findings/<target>/ to reproduce with
#   build/fuzz/fuzz/<target> fuzz/findings/<target>/<file>
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# New inputs the fuzzer finds go to fuzz/corpus-run/<target> (not kept in
# git); the seeds in fuzz/corpus are only read.  Extra libFuzzer options may
# come from FUZZ_FLAGS, e.g. FUZZ_FLAGS=-fork=4 to fuzz on four cores;
# FUZZ_NO_BUILD=1 skips the build; FUZZ_JOBS=N runs N targets at once
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_reader fuzz_records fuzz_plain fuzz_specfloat fuzz_specfixed fuzz_fixcore fuzz_specplot fuzz_measures fuzz_flatfile fuzz_options fuzz_fourier fuzz_process)

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
fi

# Longest input per target: the programs run every period over each sample,
# so a few thousand bytes keep an execution near a millisecond; the reader
# can also repeat its input past its 64 KiB block (see fuzz_reader.cpp).
# Record files need room for a header: an SMC or COSMOS one alone is some
# 2 KiB.
max_len() {
    case $1 in
    fuzz_reader) echo 8192 ;;
    fuzz_records) echo 16384 ;;
    fuzz_plain) echo 8192 ;;
    fuzz_specfloat | fuzz_specfixed) echo 4096 ;;
    fuzz_fixcore) echo 4096 ;;
    fuzz_specplot) echo 8192 ;;
    fuzz_measures) echo 4096 ;;
    fuzz_flatfile) echo 16384 ;;
    fuzz_options) echo 4096 ;;
    fuzz_fourier) echo 16384 ;;
    fuzz_process) echo 65536 ;;
    esac
}

# Tokens the mutations can splice in (fuzz/dict): number forms sscanf treats
# specially, line ends, argument separators.
dict() {
    case $1 in
    fuzz_reader) echo -dict=fuzz/dict/records.dict ;;
    fuzz_records | fuzz_flatfile) echo -dict=fuzz/dict/formats.dict ;;
    fuzz_plain) echo -dict=fuzz/dict/plain.dict ;;
    fuzz_specfloat | fuzz_specfixed) echo -dict=fuzz/dict/programs.dict ;;
    fuzz_options) echo -dict=fuzz/dict/options.dict ;;
    esac
}

# Options of one target.  fuzz_records: what one input may allocate at
# once, since the record readers take a header's count as a claim only and
# must not reserve memory for it up front (a few MiB is all a 16 KiB input
# can honestly need); and mutations on the whole seed from the start, as a
# record file is mostly header and libFuzzer would otherwise cut its seeds
# to a short length that grows only slowly.
target_flags() {
    case $1 in
    fuzz_records) echo -malloc_limit_mb=16 -len_control=0 ;;
    esac
}

# fuzz_records also starts from the heads of the shared real files in other
# formats, when they are there (never copied into fuzz/corpus): each file's
# first 4 KiB, and the same with a byte flipped in the middle.
shared_formats=${VELA_SHARED_DATA:-../shared/data}/formats
shared_seeds() {
    local out=fuzz/corpus-run/fuzz_records-shared
    mkdir -p "$out"
    [ -d "$shared_formats" ] || return 0
    local f n
    for f in "$shared_formats"/*/*; do
        [ -f "$f" ] || continue
        n=$(basename "$f")
        head -c 4096 "$f" >"$out/$n.head"
        cp "$out/$n.head" "$out/$n.flipped"
        printf '\x7f' | dd of="$out/$n.flipped" bs=1 seek=2048 conv=notrunc status=none
    done
}

# One target for the time given; its log and its exit status are left in
# $logs/<target>.log and .status for the report below.
run_target() {
    local t=$1 bin=build/fuzz/fuzz/$1 work=fuzz/corpus-run/$1 findings=fuzz/findings/$1
    mkdir -p "$work" "$findings"
    # Runs from the working corpus and the seeds; new inputs go to the
    # first directory only.
    local extra=()
    [ "$t" = fuzz_records ] && extra=(fuzz/corpus-run/fuzz_records-shared)
    local rc=0
    "$bin" "$work" "fuzz/corpus/$t" "${extra[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        $(dict "$t") $(target_flags "$t") ${FUZZ_FLAGS:-} >"$logs/$t.log" 2>&1 || rc=$?
    echo "$rc" >"$logs/$t.status"
}

# The targets run side by side, FUZZ_JOBS at a time (default: one per
# core), each single-threaded: a run takes about seconds x targets / cores.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
shared_seeds
running=0
for t in "${targets[@]}"; do
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

status=0
for t in "${targets[@]}"; do
    echo "== $t: ${seconds}s"
    if [ "$(cat "$logs/$t.status" 2>/dev/null)" = 0 ]; then
        # The last status line: executions, edges covered (cov), features
        # (ft), corpus size, speed.
        grep -E '^#[0-9]+' "$logs/$t.log" | tail -1 || true
    else
        status=1
        tail -60 "$logs/$t.log"
        echo "== $t: FINDING (input in fuzz/findings/$t/)"
    fi
done
exit $status
