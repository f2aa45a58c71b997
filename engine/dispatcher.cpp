/*
 * Turns a job's one-line text command into a call on that job. _process runs dispatch inside a
 * guard; dispatch splits the action at spaces, looks up the first word in verb_table and calls
 * that entry's handler, which reads its arguments by position and works on the job in place.
 * dispatched_verbs joins the names of the same table, so a verb added there is both run and
 * listed.
 */
#include "engine/dispatcher.h"

#include <cmath>

#include <QByteArray>
#include <QColor>
#include <QStringList>

#include <opencv2/core.hpp>

#include "engine/cropper.h"
#include "engine/photosplitjob.h"
#include "engine/xform.h"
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
    // Verb, sub-command and three components make five parts; with fewer, the result is an empty
    // string, not black.
    if (parts.size() < 5)
        return QString();
    const int r = number(parts, 2);
    const int g = number(parts, 3);
    const int b = number(parts, 4);
    if (!in_byte_range(r) || !in_byte_range(g) || !in_byte_range(b))
        return QColor().name();
    return QColor(r, g, b).name();
}

// Takes the list by value because it pads its own copy. An unknown sub-command matches no branch
// and leaves the job as it was.
void recolor(Cropper* job, QStringList parts)
{
    if (parts.size() < 2)
        return;
    const QString sub = parts.at(1);
    // Must run before the padding: a bare "recolor balance" has two parts and gives an empty
    // colour, but padded with zeros it would read as 0 0 0, black.
    if (sub == "balance")
        job->balance(balance_colour(parts));
    // Six parts cover the longest form, recovery with four values, so "recolor tone 10" is read as
    // 10, 0, 0.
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
    // Drops "log " (three letters and the space). Cutting the raw action instead of joining the
    // split parts keeps the message's own spacing.
    QString text = line.mid(4);
    text.replace("%N", job->source);
    LogQueue::info(text);
}

using Handler = void (*)(Cropper* job, const QStringList& parts);

struct Verb {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; all they need comes
    // through job and parts.
    Handler run;
};

// Every verb with what it does: the one list that both the dispatcher and
// the command text's validation read.
const Verb verb_table[] = {
    {"remove_crop", [](Cropper* job, const QStringList&) { job->crop = QString(); }},
    {"trim_crop", [](Cropper* job, const QStringList&) { job->trim_crop(); }},
    {"reshape_crop", [](Cropper* job, const QStringList&) { job->reshape_crop(); }},
    {"paste_crop",
     [](Cropper* job, const QStringList&) { job->crop = rect_to_string(string_to_rect(job->clipboard)); }},
    {"fixed_crop", [](Cropper* job, const QStringList&) { job->fixed_crop(); }},
    {"adjust_crop", [](Cropper* job, const QStringList& parts) { job->adjust_crop(argument(parts, 1)); }},
    {"detect_crop", [](Cropper* job, const QStringList& parts) { job->detect_crop(argument(parts, 1)); }},
    {"set_crop", [](Cropper* job, const QStringList& parts) { job->set_crop(argument(parts, 1)); }},
    {"apply_crop", [](Cropper* job, const QStringList&) { job->apply_crop(); }},
    {"rotate", [](Cropper* job, const QStringList& parts) { job->rotate(angle(parts, 1)); }},
    {"flip", [](Cropper* job, const QStringList& parts) { job->flip(argument(parts, 1) == "horizontal"); }},
    {"resize", [](Cropper* job, const QStringList&) { job->resize(); }},
    {"convert", [](Cropper* job, const QStringList& parts) { job->reformat(argument(parts, 1)); }},
    {"frame", [](Cropper* job, const QStringList&) { job->frame(); }},
    {"caption", [](Cropper* job, const QStringList&) { job->caption(); }},
    {"fill", [](Cropper* job, const QStringList&) { job->fill(); }},
    {"restore", [](Cropper* job, const QStringList&) { job->restore(); }},
    {"clean", [](Cropper* job, const QStringList&) { job->clean(false); }},
    {"clean_crop", [](Cropper* job, const QStringList&) { job->clean(true); }},
    {"untilt", [](Cropper* job, const QStringList&) { job->untilt(); }},
    {"recolor", [](Cropper* job, const QStringList& parts) { recolor(job, parts); }},
    {"error", [](Cropper* job, const QStringList&) { LogQueue::warn(job->action); }},
    {"log", [](Cropper* job, const QStringList&) { log_line(job, job->action); }},
    {"export", [](Cropper* job, const QStringList&) { job->export_out(); }},
    {"split_photos", [](Cropper* job, const QStringList& parts) { split_photos(job, argument(parts, 1)); }},
};

void dispatch(Cropper* job)
{
    // Empty parts are kept, so a doubled space shifts the arguments: "rotate  90" has an empty
    // argument 1 and rotates by 0. An empty action still yields one empty part, which keeps
    // first() valid.
    const QStringList parts = job->action.split(' ');
    const QString verb = parts.first();
    // The match is exact and case-sensitive, and the first hit ends the search; an unknown verb
    // falls through without a log entry.
    for (const Verb& entry : verb_table)
        if (verb == QLatin1String(entry.name)) {
            entry.run(job, parts);
            return;
        }
}

} // namespace

Cropper* _process(Cropper* job)
{
    // Nothing the libraries throw may end a batch: it becomes this file's
    // warning and the executor goes on with the next one.
    Xform::run_guarded([job] { dispatch(job); }, [job](const cv::Exception* e) {
        // A null e stands for a failure that carries no OpenCV exception, so it must be tested
        // before what() is read.
        const QString reason = e != nullptr ? QString::fromUtf8(e->what()) : QString("out of memory");
        LogQueue::warn("Error processing " + job->source + " : " + reason);
    });
    // Reached after a failure too: the caller gets the same pointer either way, and only the log
    // tells the difference.
    return job;
}

const char* dispatched_verbs()
{
    // Built once, on the first call, and kept for the program's life, so the returned pointer
    // stays valid and callers must not free it.
    static const QByteArray list = [] {
        QByteArray joined;
        for (const Verb& entry : verb_table)
            joined += QByteArray(entry.name) + ',';
        return joined;
    }();
    return list.constData();
}
