#pragma once

#include <vector>

#include <QRect>
#include <QSize>
#include <QTransform>

#include "engine/image.h"

// Where to cut a picture that a turn has levelled, so that the cut takes
// away bed and only bed: no pixel of the cut mixes in the fill beyond the
// turned picture's corners, and each side lies where the picture meets
// uniform bed, or at the largest rectangle free of fill.
class LevelledCut {
public:
    // old_size: the picture before the turn; turn: the rotation that levels
    // it (as given to Xform::rotate); grey: the turned canvas in grey, of
    // the size the turn gives.
    LevelledCut(QSize old_size, const QTransform& turn, const Image& grey);

    // The cut around a photo whose outline the fit is: the fit where it is
    // free of fill, else the largest fill-free rectangle inside it; then
    // each side moved out over what is not bed (a dark strip, a soft edge)
    // to the first line of bed, and on to the furthest marks (a page
    // number), short of the fill.
    QRect around_outline(const QRect& fit);
    // The cut of a picture whose fit tells only its angle: the largest
    // fill-free rectangle, each side moved in over bed to the first line
    // that is not bed; then, where that is the rectangle's side, out again
    // over what is not bed as far as the fill allows.
    QRect inside_bed();

private:
    // Row y's fill-free pixels are first[y]..last[y]; none when first > last.
    bool free_row(int y, int x0, int x1) const;
    bool free_rect(const QRect& r) const;
    QRect largest_free_inside(const QRect& bounds) const;
    // The part of a line (a row or a column) that is free of fill.
    QRect free_part(const QRect& line) const;
    // Whether the line, a column or a row of the cut r, is bed: uniform by
    // the margin scan's test, and of the bed's tone.
    bool is_bed(const QRect& line) const;
    // Whether the line holds marks: sharp steps along it, as the sides of
    // letters have and bed never.
    bool has_marks(const QRect& line) const;
    // r, or r narrowed by up to most_narrowing pixels on the two sides
    // across rows (top and bottom) or across columns, so that it is free of
    // fill; empty when no such narrowing is.
    QRect narrowed_free(const QRect& r, bool across_rows) const;
    // The cut with each side moved in over lines of bed.
    QRect bed_taken_off(QRect cut) const;
    // The cut with each side moved out over lines that are not bed, and then
    // out to the furthest line that holds marks, as long as it takes in no
    // fill.
    QRect content_taken_in(QRect cut) const;
    int bed_level(const QRect& largest) const;
    int bed_level_outside(const QRect& fit) const;

    const Image& grey;
    std::vector<int> first;
    std::vector<int> last;
    // The bed's grey level; -1 when none is known, so that no line is bed.
    int level = -1;
    int strength = 4;
};
