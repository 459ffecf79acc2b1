#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them for SECONDS in all (default 60), each from its
# seeds and its regression corpus: fuzz_document (the PDF layer) for three quarters of the time,
# fuzz_protocol (what a document's helper sends the window) for the rest. Fails on any finding
# (crash, sanitizer report, leak, hang, memory blow-up) of either.
#   bash scripts/fuzz.sh [SECONDS]      # scripts/test.sh runs it for a minute; longer by hand
# Needs the main build (build/ or $BUILD_DIR), whose fixture generator writes the seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
main_build=${BUILD_DIR:-$root/build}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
# The protocol's code is small and quick to cover; MuPDF is neither.
protocol_seconds=$((seconds / 4 > 0 ? seconds / 4 : 1))
document_seconds=$((seconds - protocol_seconds > 0 ? seconds - protocol_seconds : 1))

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" --parallel "$(nproc)"

rm -rf "$build/seeds" "$build/seeds-protocol"
"$main_build/tests/write_fuzz_seeds" "$build/seeds" "$build/seeds-protocol"
# New inputs the fuzzers keep; they carry over between runs on this machine.
mkdir -p "$build/corpus" "$build/corpus-protocol" "$build/findings"

# MuPDF refuses single allocations above a gigabyte, as a malloc would on a smaller machine, and
# carries on; the fuzzer's own limits then only catch real blow-ups. Work per input is capped in
# fuzz/exercise.cpp, so 15 seconds on one input is a hang; fuzz/exercise_protocol.cpp takes
# milliseconds an input, and a read that waits for bytes that never come waits for ever.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
found=()
# fuzz TARGET SECONDS LOG ARGS...: runs one target; a finding's input goes to findings/, its
# name beginning with the target's.
fuzz() {
  local target=$1 time=$2 log=$3
  shift 3
  if "$build/$target" -max_total_time="$time" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$@" >"$log" 2>&1; then
    grep '^stat::' "$log" | sed "s/^/$target /"
    echo "$target: no findings in $time s"
  else
    tail -n 80 "$log"
    echo "$target found a fault; its input is in $build/findings/, named $target-*." >&2
    found+=("$target")
  fi
}
# libFuzzer reads a folder with its subfolders: fuzz_document tries the protocol's regressions too,
# as files that are no PDF.
fuzz fuzz_document "$document_seconds" "$build/fuzz.log" -timeout=15 -dict="$root/fuzz/pdf.dict" \
  "$build/corpus" "$build/seeds" "$root/fuzz/regressions"
fuzz fuzz_protocol "$protocol_seconds" "$build/fuzz-protocol.log" -timeout=10 \
  "$build/corpus-protocol" "$build/seeds-protocol" "$root/fuzz/regressions/protocol"

if ((${#found[@]})); then
  echo "Fix it, then add the input to fuzz/regressions/ (fuzz_document) or" \
    "fuzz/regressions/protocol/ (fuzz_protocol), named after what it broke." >&2
  exit 1
fi
