#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the same tests under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and a one-minute fuzzing run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The desktop files and the Debian package are checked with desktop-file-utils, appstream,
# lintian, dpkg-dev (dpkg-shlibdeps) and file.
bash "$root/scripts/setup.sh" desktop-file-utils appstream lintian dpkg-dev file clang-14 \
  libclang-rt-14-dev

bash "$root/scripts/build.sh"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --timeout 900)

BUILD_DIR="$root/build-asan" bash "$root/scripts/build.sh" -DVELUNOR_SANITIZE=ON
(cd "$root/build-asan" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --timeout 900)

bash "$root/scripts/fuzz.sh" 60
