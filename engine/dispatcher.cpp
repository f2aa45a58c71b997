#include "engine/dispatcher.h"

#include <cmath>
#include <new>

#include <QColor>
#include <QStringList>
#include <QUnhandledException>

#include <opencv2/core.hpp>

#include "engine/cropper.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"

namespace {

// Argument i of the split line (0 is the verb); missing arguments are empty.
QString argument(const QStringList& parts, int i)
{
    return i < parts.size() ? parts.at(i) : QString();
}

int number(const QStringList& parts, int i)
{
    return U::Options::parse_integer(argument(parts, i));
}

// The angle is the one real-valued argument; unreadable text, and infinities
// or NaN (which would leave no sensible image), rotate by 0.
double angle(const QStringList& parts, int i)
{
    const double value = argument(parts, i).toDouble();
    return std::isfinite(value) ? value : 0.0;
}

bool in_byte_range(int v)
{
    return v >= 0 && v <= 255;
}

// The reference colour of "recolor balance r g b"; an out-of-range component
// gives the name of the invalid colour, black.
QString balance_colour(const QStringList& parts)
{
    if (parts.size() < 5)
        return QString();
    const int r = number(parts, 2);
    const int g = number(parts, 3);
    const int b = number(parts, 4);
    if (!in_byte_range(r) || !in_byte_range(g) || !in_byte_range(b))
        return QColor().name();
    return QColor(r, g, b).name();
}

void recolor(Cropper* job, QStringList parts)
{
    if (parts.size() < 2)
        return;
    const QString sub = parts.at(1);
    if (sub == "balance")
        job->balance(balance_colour(parts));
    while (parts.size() < 6)
        parts.append("0");
    if (sub == "negate")
        job->negate();
    else if (sub == "recovery")
        job->clahe(number(parts, 2), number(parts, 3), number(parts, 4), number(parts, 5));
    else if (sub == "tone")
        job->tone(number(parts, 2), number(parts, 3), number(parts, 4));
    else if (sub == "normalize")
        job->normalize();
}

void log_line(const Cropper* job, const QString& line)
{
    QString text = line.mid(4);
    text.replace("%N", job->source);
    LogQueue::info(text);
}

void dispatch(Cropper* job)
{
    const QString& line = job->action;
    const QStringList parts = line.split(' ');
    const QString verb = parts.first();

    if (verb == "remove_crop")
        job->crop = QString();
    else if (verb == "trim_crop")
        job->trim_crop();
    else if (verb == "reshape_crop")
        job->reshape_crop();
    else if (verb == "paste_crop")
        job->crop = rect_to_string(string_to_rect(job->clipboard));
    else if (verb == "fixed_crop")
        job->fixed_crop();
    else if (verb == "adjust_crop")
        job->adjust_crop(argument(parts, 1));
    else if (verb == "detect_crop")
        job->detect_crop(argument(parts, 1));
    else if (verb == "set_crop")
        job->set_crop(argument(parts, 1));
    else if (verb == "apply_crop")
        job->apply_crop();
    else if (verb == "rotate")
        job->rotate(angle(parts, 1));
    else if (verb == "flip")
        job->flip(argument(parts, 1) == "horizontal");
    else if (verb == "resize")
        job->resize();
    else if (verb == "convert")
        job->reformat(argument(parts, 1));
    else if (verb == "frame")
        job->frame();
    else if (verb == "caption")
        job->caption();
    else if (verb == "fill")
        job->fill();
    else if (verb == "restore")
        job->restore();
    else if (verb == "clean")
        job->clean(false);
    else if (verb == "clean_crop")
        job->clean(true);
    else if (verb == "untilt")
        job->untilt();
    else if (verb == "recolor")
        recolor(job, parts);
    else if (verb == "error")
        LogQueue::warn(line);
    else if (verb == "log")
        log_line(job, line);
    else if (verb == "export")
        job->export_out();
}

} // namespace

Cropper* _process(Cropper* job)
{
    // Nothing the libraries throw may end a batch: it becomes this file's
    // warning and the executor goes on with the next one.
    try {
        dispatch(job);
    } catch (const cv::Exception& e) {
        LogQueue::warn("Error processing " + job->source + " : " + QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        LogQueue::warn("Error processing " + job->source + " : out of memory");
    } catch (const QUnhandledException&) {
        // What the pool threads of our pixel work can throw is bad_alloc,
        // which Qt hands back to the waiting thread in this wrapper.
        LogQueue::warn("Error processing " + job->source + " : out of memory");
    }
    return job;
}
