#!/usr/bin/env bash
# Renders quorvane.svg at each size of the desktop's icon theme into
# icons/<size>/quorvane.png here. The renders are committed, so the build
# needs no renderer; run this again after a change of the drawing.
# Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "icons/$size"
  rsvg-convert -w "$size" -h "$size" quorvane.svg -o "icons/$size/quorvane.png"
done
