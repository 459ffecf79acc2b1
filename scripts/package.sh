#!/usr/bin/env bash
# Builds the Debian package: a release build in build-deb/ (or $DEB_BUILD_DIR) with Debian's
# hardening flags, then velunorpdf_<version>_<arch>.deb from it by CPack, left in the
# repository's folder. Install it with `apt-get install ./velunorpdf_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DEB_BUILD_DIR:-$root/build-deb}
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the program needs.
bash "$root/scripts/setup.sh" dpkg-dev file

# Debian's own compiler and linker flags, every hardening feature on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# The changelog's date: the last commit's, so that a commit gives the same package each time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
# Only what the package holds; the tests and benchmarks are not built here.
cmake --build "$build" --parallel "$(nproc)" --target velunorpdf velunorpdf-helper man_page deb_changelog
rm -f "$build"/velunorpdf_*.deb
(cd "$build" && cpack --config CPackConfig.cmake)
rm -f "$root"/velunorpdf_*.deb
mv "$build"/velunorpdf_*.deb "$root/"
ls "$root"/velunorpdf_*.deb
