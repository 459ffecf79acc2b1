#!/usr/bin/env bash
# Photographs the real window under Xvfb for the README: docs/screenshot-empty.png (no document
# open), docs/screenshot-document.png (a PDF open on a page), docs/screenshot-search.png (its
# hits of a search marked), docs/screenshot-link-preview.png (the pointer resting on a link of
# its contents, the target previewed) and docs/screenshot-selection.png (text of the page
# selected). Rerun it after a change of look; an argument names another
# PDF to show, a second one its page number, a third the text to search for, a fourth and fifth
# the contents page and which of its links to rest on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
show="$root/build/tools/show_window"

# Inside Xvfb: start the window, wait for it, take the picture. No window manager runs, so the
# window sits at the screen's top-left corner without a frame, and the picture is the root
# window cut to the window's own size.
if [ "${1:-}" = --inside ]; then
  out=$2
  shift 2
  "$show" "$@" &
  app=$!
  id=
  for _ in $(seq 50); do
    sleep 0.2
    # Found by its window class: the title changes to the file's name.
    id=$(xwininfo -root -children | awk '/"VelunorPDF"\)/ { print $1; exit }')
    [ -n "$id" ] && break
  done
  [ -n "$id" ] || { echo "the window did not appear" >&2; kill "$app"; exit 1; }
  sleep 3 # let it lay out and draw its pages
  size=$(xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
  import -window root -crop "${size}+0+0" +repage "$out"
  kill "$app"
  wait "$app" 2>/dev/null || true
  exit 0
fi

# A Korean face, or the interface shows empty boxes; the R manuals give the sample document.
bash "$root/scripts/setup.sh" imagemagick x11-utils fonts-noto-cjk r-doc-pdf
bash "$root/scripts/build.sh"

pdf=${1:-/usr/share/doc/r-doc-pdf/manual/R-intro.pdf}
page=${2:-7}
needle=${3:-vectors}
# The contents page whose link is previewed, and which of its links.
link_page=${4:-3}
link=${5:-12}

shoot() {
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$@"
  echo "wrote $1"
}

mkdir -p "$root/docs"
shoot "$root/docs/screenshot-empty.png"
shoot "$root/docs/screenshot-document.png" "$pdf" "$page"
shoot "$root/docs/screenshot-search.png" "$pdf" "$page" "$needle"
shoot "$root/docs/screenshot-link-preview.png" "$pdf" "$link_page" --rest-on-link "$link"
# From the middle of a line near the page's top to one lower down, in points.
shoot "$root/docs/screenshot-selection.png" "$pdf" "$page" --select 200 180 330 330
