/*
 * Walks a list of before and after patches in both directions. Undo and redo share paint(), and
 * the index moves only when it reports success, so the index and the picture stay in step.
 */
#include "quickedit/undoer.h"

#include <QImage>
#include <QRect>

#include "app/pictureview.h"
#include "engine/cleaner.h"

Undoer undoer;

void Undoer::setup(PictureView* bound)
{
    view = bound;
    reset();
}

void Undoer::reset()
{
    steps.clear();
    index = -1;
}

void Undoer::store(const Touch& step)
{
    // Drops the undone steps first: with 5 steps and index 2, steps 3 and 4 go and the new one
    // becomes step 3.
    while (steps.size() > index + 1)
        steps.removeLast();
    steps.append(step);
    index = steps.size() - 1;
}

void Undoer::undo()
{
    if (index < 0 || steps.isEmpty())
        return;
    const Touch& step = steps.at(index);
    // An empty step counts as painted, so the index passes over it.
    if (paint(step.before, step.pos))
        --index;
}

void Undoer::redo()
{
    if (steps.isEmpty() || index == steps.size() - 1)
        return;
    const Touch& step = steps.at(index + 1);
    if (paint(step.after, step.pos))
        ++index;
}

int Undoer::count() const
{
    return steps.size();
}

int Undoer::position() const
{
    return index;
}

bool Undoer::paint(const QImage& patch, QPoint pos) const
{
    // An empty step has null patches and changes nothing.
    if (view.isNull() || patch.isNull())
        return true;
    // Row copies rather than QPainter: exact on every format, palette
    // images included.
    if (!Cleaner::paste(view->get_image(), patch, pos))
        return false;
    view->show_area(QRect(pos, patch.size()));
    return true;
}
