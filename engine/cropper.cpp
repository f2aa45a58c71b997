#include "engine/cropper.h"

Cropper::Cropper(const Cropper& other)
    : source(other.source), target(other.target), crop(other.crop), action(other.action),
      exportname(other.exportname), image(other.image), dpm(other.dpm), row(other.row),
      cancel(other.cancel.load()), clipboard(other.clipboard)
{
}

Cropper& Cropper::operator=(const Cropper& other)
{
    if (this == &other)
        return *this;
    source = other.source;
    target = other.target;
    crop = other.crop;
    action = other.action;
    exportname = other.exportname;
    image = other.image;
    dpm = other.dpm;
    row = other.row;
    cancel.store(other.cancel.load());
    clipboard = other.clipboard;
    return *this;
}
