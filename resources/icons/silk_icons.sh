#!/usr/bin/env bash
# Copies the quick-edit panel's icons from the Silk icon set (Mark James,
# CC-BY 3.0, Debian package famfamfam-silk) into this folder under the names
# the panel uses. Where Silk has no picture for a tool, the icon is a Silk
# icon with a smaller Silk icon laid over its lower right corner, the way
# Silk's own "_add" and "_go" variants are drawn; those are marked "badge"
# below. The arrows of the edge buttons are Silk arrows scaled to 11 x 11,
# and the two chevrons of the edge-controls toggle are tinted blue.
#
# Needs: apt-get install famfamfam-silk imagemagick
# Run it after changing the table; the PNG files are committed.
set -euo pipefail
cd "$(dirname "$0")"
silk=/usr/share/icons/silk/16x16
[ -d "$silk" ] || { echo "famfamfam-silk is not installed" >&2; exit 1; }

copy() { cp "$silk/$2.png" "$1.png"; }

# base, badge: the badge scaled to 10 x 10 over the lower right corner.
badge() {
  convert "$silk/$2.png" \( "$silk/$3.png" -filter Lanczos -resize 10x10 \) \
    -geometry +6+6 -composite -strip "PNG32:$1.png"
}

# A crop frame on a margin of the given colour, with a magnifier badge:
# the automatic detection of crops on dark or light beds.
margin() {
  convert -size 16x16 xc:none -fill "$2" -stroke "$3" -draw "rectangle 0.5,1.5 13.5,14.5" \
    -fill '#8cb4e8' -stroke '#3c6eb4' -draw "rectangle 3.5,4.5 10.5,11.5" \
    \( "$silk/zoom.png" -filter Lanczos -resize 10x10 \) -geometry +6+6 -composite \
    -strip "PNG32:$1.png"
}

# A grey Silk glyph in the blue of Silk's arrows, so that it reads on a
# light button.
tint() {
  convert "$silk/$2.png" -channel RGB -fill '#2d5fa8' -colorize 100% +channel -strip "PNG32:$1.png"
}

# An arrow for the small edge buttons.
small() {
  convert "$silk/$2.png" -filter Lanczos -resize 11x11 -strip "PNG32:$1.png"
}

# File
copy img_savetotarget disk_multiple
copy img_saveas picture_save
copy arrow_undo arrow_undo
copy img_launch application_go
copy folder folder_explore
copy resultset_previous resultset_previous
copy resultset_next resultset_next
# Transform
copy arrow_turn_left shape_rotate_anticlockwise
copy arrow_rotate_anticlockwise arrow_rotate_anticlockwise
copy arrow_turn_right shape_rotate_clockwise
copy shape_flip_horizontal shape_flip_horizontal
copy shape_flip_vertical shape_flip_vertical
copy resize arrow_inout
copy picture_go picture_go
copy crop_apply cut
# Adjust Crop
copy crop_add shape_square_add
copy crop_remove shape_square_delete
margin crop_autodark '#3a3a3a' '#1a1a1a'
margin crop_autolight '#ffffff' '#8a8a8a'
badge crop_book book_open zoom
badge crop_fixed shape_square lock
badge crop_trim shape_square cut_red
copy crop_aspect shape_handles
badge crop_copy shape_square page_copy
badge crop_paste shape_square paste_plain
copy crop_enlarge arrow_out
copy crop_reduce arrow_in
copy calculator calculator
tint double_up bullet_arrow_top
tint double_down bullet_arrow_bottom
small small_left arrow_left
small small_right arrow_right
small small_up arrow_up
small small_down arrow_down
copy move_left arrow_left
copy move_right arrow_right
copy move_up arrow_up
copy move_down arrow_down
# Color
copy tone color_wheel
copy rgb rainbow
copy gradient lightbulb
copy contrast contrast
copy chart_bar chart_bar
badge dropper color_swatch cursor
# Tools
copy photo photo
copy caption font
copy paintcan paintcan
copy lightning lightning
badge crop_copyimage pictures cut
copy copyimage pictures
badge eraser picture wand
copy touch paintbrush
badge untilt picture arrow_rotate_clockwise
badge img_paste paste_plain picture
# Options dialog
copy application_link application_link
copy shape_handles shape_handles
copy color_wheel color_wheel
copy page_white_gear page_white_gear
copy application_xp_terminal application_xp_terminal
copy units text_letterspacing
# Action-group editor
copy pencil pencil
copy cancel cancel
copy arrow_up arrow_up
copy arrow_down arrow_down
copy text_align_justify text_align_justify
