#!/usr/bin/env bash
# Copies the retouching dialog's own icons from the Silk icon set (Mark
# James, CC-BY 3.0, Debian package famfamfam-silk) into this folder under
# the names the dialog uses; a "badge" is a Silk icon with a smaller one laid
# over its lower right corner, as Silk's own "_add" and "_go" variants are.
#
# Needs: apt-get install famfamfam-silk imagemagick
# Run it after changing the table; the PNG files are committed.
set -euo pipefail
cd "$(dirname "$0")"
silk=/usr/share/icons/silk/16x16
[ -d "$silk" ] || { echo "famfamfam-silk is not installed" >&2; exit 1; }

copy() { convert "$silk/$2.png" -strip "PNG32:$1.png"; }

badge() {
  convert "$silk/$2.png" \( "$silk/$3.png" -filter Lanczos -resize 10x10 \) \
    -geometry +6+6 -composite -strip "PNG32:$1.png"
}

badge cleanrect shape_square wand
badge restorerect shape_square arrow_undo
badge restoreall picture arrow_refresh
# Redo is undo mirrored, so that the pair always matches.
convert arrow_undo.png -flop -strip PNG32:arrow_redo.png
copy tick tick
