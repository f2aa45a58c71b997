#pragma once

#include <QString>
#include <QStringList>

class Cropper;

// The crop job's "split_photos": the prints found on the job's picture cut
// out, the first saved as the row's working copy and each further one as a
// picture beside it (further_print_path) for the executor to give a row of
// its own. Either the working copy is saved and all further pictures are
// there, or nothing is written (none found, a refused save, a Cancel or the
// deadline). The crop text becomes empty when prints were found.
void split_photos(Cropper* job, const QString& mode);

// Where split_photos leaves print k (2, 3, ...) of the row whose working
// copy is target.
QString further_print_path(const QString& target, int k);
// The further prints a split of the row left, in order: those whose files
// are there from print 2 on.
QStringList further_prints(const QString& target);
