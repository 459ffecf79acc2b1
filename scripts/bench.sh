#!/usr/bin/env bash
# Sets up, builds and runs every benchmark against bare MuPDF on the 2,415-page R reference
# manual (Debian's r-doc-pdf) and a generated 10,000-page file. Prints the tables; takes a few
# minutes. Run it on a quiet machine: the figures are medians, but a shared machine is noisy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" r-doc-pdf
bash "$root/scripts/build.sh"
manual=/usr/share/R/doc/manual/fullrefman.pdf
bench="$root/build/bench"
export QT_QPA_PLATFORM=offscreen

echo "## Viewing (open, zoom, scroll, rotate, slider, memory)"
"$bench/bench_view" --repeats 5
echo
echo "## Thumbnails"
"$bench/bench_thumbnails" "$manual" 5
echo
echo "## Search"
"$bench/bench_search" "$manual" function 5
echo
echo "## Export of 100 pages"
"$bench/bench_export" "$manual" 101 100 3
echo
echo "## Printing"
"$bench/bench_print" "$manual" 5
echo
echo "## Longest stall of the window (open, slider, scroll, hostile files, scanned page)"
"$bench/bench_stall"
echo
echo "## Launch to page 1 on screen (its own Xvfb; MuPDF's viewer when installed)"
"$bench/bench_launch" --text-floor
