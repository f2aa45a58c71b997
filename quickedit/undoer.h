#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>

#include "engine/touch.h"

class PictureView;
class QImage;

// The history of the retouch steps made on one view's image, replayed
// backwards and forwards on that image. Steps 0 .. index are applied;
// those after index were undone and can be redone until a new step is
// stored. Undo and redo paste the step's patch into the view's image and
// redraw only that area.
class Undoer {
public:
    // Binds the view and starts an empty history.
    void setup(PictureView* view);
    // Removes every step.
    void reset();
    // Records a step already applied to the view's image; the undone steps
    // can no longer be redone. An empty step is recorded like any other.
    void store(const Touch& step);
    // Takes back the last applied step; nothing when none is applied.
    void undo();
    // Applies again the first undone step; nothing when none was undone.
    void redo();

    int count() const;
    // Position of the last applied step, -1 when none is applied.
    int position() const;

private:
    // False when the image could not take the patch (out of memory): the
    // step then stays where it was.
    bool paint(const QImage& patch, QPoint pos) const;

    // Not owned; becomes null when the view goes, after which undo and redo
    // have nothing to paint on.
    QPointer<PictureView> view;
    int index = -1;
    QList<Touch> steps;
};

// The one history of the program, bound to the retouching view now open.
extern Undoer undoer;
