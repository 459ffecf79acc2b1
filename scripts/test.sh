#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the same tests under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, the tests that use threads under
# ThreadSanitizer, and a one-minute fuzzing run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The desktop files and the Debian package are checked with desktop-file-utils, appstream,
# lintian, dpkg-dev (dpkg-shlibdeps) and file.
bash "$root/scripts/setup.sh" desktop-file-utils appstream lintian dpkg-dev file clang-14 \
  libclang-rt-14-dev

bash "$root/scripts/build.sh"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --timeout 900)

BUILD_DIR="$root/build-asan" bash "$root/scripts/build.sh" -DVELUNOR_SANITIZE=ON
(cd "$root/build-asan" && QT_QPA_PLATFORM=offscreen ctest -j "$(nproc)" --output-on-failure --no-tests=error)

BUILD_DIR="$root/build-tsan" bash "$root/scripts/build.sh" -DVELUNOR_SANITIZE=thread
# ThreadSanitizer's runtime stops at once ("unexpected memory mapping") on kernels that place
# mappings more randomly than it expects; with the randomisation off for the run it works. A
# container may refuse setarch, and then the tests run as they are and show the error. A failure
# can depend on where the mappings fell, so the probe runs a few times.
tsan_run=()
probe=$(mktemp -d)
echo 'int main() { return 0; }' | c++ -fsanitize=thread -x c++ - -o "$probe/tsan_probe"
for _ in 1 2 3 4 5; do
  if ! "$probe/tsan_probe" >/dev/null 2>&1; then
    if setarch "$(uname -m)" -R "$probe/tsan_probe" >/dev/null 2>&1; then
      echo "ThreadSanitizer: running the tests with address randomisation off (setarch -R)"
      tsan_run=(setarch "$(uname -m)" -R)
    else
      echo "ThreadSanitizer does not start here, nor under setarch -R; the tests show why" >&2
    fi
    break
  fi
done
rm -rf "$probe"
(cd "$root/build-tsan" &&
  "${tsan_run[@]}" ctest -j "$(nproc)" -L threads --output-on-failure --no-tests=error)

bash "$root/scripts/fuzz.sh" 60
