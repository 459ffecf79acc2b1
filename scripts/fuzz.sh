#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for SECONDS (default 60) from the seeds and the
# regression corpus; fails on any finding (crash, sanitizer report, leak, hang, memory blow-up).
#   bash scripts/fuzz.sh [SECONDS]      # scripts/test.sh runs it for a minute; longer by hand
# Needs the main build (build/ or $BUILD_DIR), whose fixture generator writes the seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
main_build=${BUILD_DIR:-$root/build}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" --parallel "$(nproc)"

rm -rf "$build/seeds"
"$main_build/tests/write_fuzz_seeds" "$build/seeds"
# New inputs the fuzzer keeps; they carry over between runs on this machine.
mkdir -p "$build/corpus" "$build/findings"

# MuPDF refuses single allocations above a gigabyte, as a malloc would on a smaller machine, and
# carries on; the fuzzer's own limits then only catch real blow-ups. Work per input is capped in
# fuzz/exercise.cpp, so 15 seconds on one input is a hang.
log="$build/fuzz.log"
if ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz_document" -max_total_time="$seconds" -timeout=15 -rss_limit_mb=2048 \
  -malloc_limit_mb=2048 -dict="$root/fuzz/pdf.dict" -artifact_prefix="$build/findings/" \
  -print_final_stats=1 "$build/corpus" "$build/seeds" "$root/fuzz/regressions" >"$log" 2>&1; then
  grep '^stat::' "$log"
  echo "fuzzing: no findings in ${seconds} s"
else
  tail -n 80 "$log"
  echo "fuzzing found a fault; its input is in $build/findings/." >&2
  echo "Fix it, then add the input to fuzz/regressions/ (named after what it broke)." >&2
  exit 1
fi
