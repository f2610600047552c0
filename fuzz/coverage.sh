#!/usr/bin/env bash
# Line and branch coverage of the project's sources by the fuzz corpora
# (the seeds in fuzz/corpus and what fuzz/run.sh has found in
# fuzz/corpus-run), with clang's source-based coverage:
#
#   fuzz/coverage.sh            report per source file
#
# Builds the fuzz targets once more in build/fuzz-cov with coverage
# mapping, runs every corpus input through its target once, and prints
# llvm-cov's report for src/ and tools/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/fuzz-cov
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake --preset fuzz -B "$dir" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" >/dev/null
cmake --build "$dir" --target fuzz_all -j 4 >/dev/null

profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
cov=$(command -v llvm-cov || command -v llvm-cov-14)
rm -f "$dir"/*.profraw
objects=()
for t in fuzz_reader fuzz_records fuzz_specfloat fuzz_specfixed fuzz_fixcore; do
    corpora=("fuzz/corpus/$t")
    [ -d "fuzz/corpus-run/$t" ] && corpora+=("fuzz/corpus-run/$t")
    LLVM_PROFILE_FILE="$dir/$t.profraw" "$dir/fuzz/$t" -runs=0 "${corpora[@]}" >/dev/null 2>&1
    objects+=(-object "$dir/fuzz/$t")
done
"$profdata" merge -sparse "$dir"/*.profraw -o "$dir/fuzz.profdata"
"$cov" report "${objects[@]:1}" -instr-profile="$dir/fuzz.profdata" \
    src/*/*.cpp src/input/formats/*.cpp tools/specfloat.cpp tools/specfixed.cpp tools/specprep.cpp
