#pragma once

#include <list>

#include <QHash>

class Cropper;

// What a cancelled batch left behind, for the log: a row whose lines ran in
// part (a crop and straighten done, its tone not) looks finished in the
// table, so the log names it; rows not begun are counted.
class CancelReport {
public:
    // jobs_of_row: how many jobs the batch had for each row; remaining: the
    // jobs that did not run to their end, the row's source in each.
    static void log(const QHash<int, int>& jobs_of_row, const std::list<Cropper>& remaining);
    // "Cancelled: 1 file left part-way, 4 files not started."
    static QString summary(int part_way, int not_started);
};
