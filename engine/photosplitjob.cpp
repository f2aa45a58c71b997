/*
 * Cuts a scan into its prints, saving the further ones first and the row's working copy last. The
 * paths written so far serve as the undo list, removed if a later cut or save fails. Later callers
 * find the further prints by file name alone, so leftovers are deleted before new ones are
 * written.
 */
#include "engine/photosplitjob.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include "engine/cropper.h"
#include "engine/photosplit.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/timeout.h"
#include "foundation/workingimage.h"
#include "foundation/imageheader.h"

namespace {

bool stopped(const Cropper& job)
{
    return job.cancel.load() != 0 || sentineltimer.realized();
}

void remove_all(const QStringList& paths)
{
    for (const QString& path : paths)
        QFile::remove(path);
}

} // namespace

QString further_print_path(const QString& target, int k)
{
    return target + "-print" + QString::number(k);
}

QStringList further_prints(const QString& target)
{
    QStringList paths;
    // An empty target would otherwise probe for "-print2" in the current directory.
    if (target.isEmpty())
        return paths;
    // The first gap ends the list: with prints 2 and 4 on disk, only 2 is returned.
    for (int k = 2; QFileInfo(further_print_path(target, k)).isFile(); ++k)
        paths.append(further_print_path(target, k));
    return paths;
}

void split_photos(Cropper* job, const QString& mode)
{
    QImage scan = job->target.isEmpty() ? QImage() : job->load_image();
    if (scan.isNull()) {
        LogQueue::warn("Error saving file " + job->target);
        return;
    }
    const QVector<FoundPhoto> found = find_photos(scan, mode.isEmpty() ? QString("auto") : mode);
    if (found.isEmpty()) {
        LogQueue::info("No photos found in " + job->source);
        return;
    }
    LogQueue::info(QString("Found %1 photos in ").arg(found.size()) + job->source);
    // Left over from a split that never reached its rows.
    remove_all(further_prints(job->target));
    const QString format = ImageHeader(working_image(job->target, job->source)).format();
    QStringList written;
    // Counts down so print 2, where further_prints starts looking, appears last; three found
    // prints give print3, then print2.
    for (int k = found.size() - 1; k >= 1; --k) {
        QImage print = cut_photo(scan, found[k]);
        const QString path = further_print_path(job->target, k + 1);
        if (stopped(*job) || print.isNull() || !Xform::save(print, path, format)) {
            if (print.isNull() && !stopped(*job))
                job->out_of_memory();
            remove_all(written);
            return;
        }
        written.prepend(path);
    }
    QImage first = cut_photo(scan, found.first());
    // Releases this hold on the scan's pixels before saving, as only the cut print is still
    // needed.
    scan = QImage();
    if (first.isNull()) {
        job->out_of_memory();
        remove_all(written);
        return;
    }
    if (!job->save_image(first)) {
        remove_all(written);
        return;
    }
    job->crop = QString();
}
