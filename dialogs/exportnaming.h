#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class KnownFolders;

// The rules that name export files: where an exported row goes, what its
// file is called and how its extension is written. Text work, apart from
// reading an image file's format and from asking which file an existing
// folder is, so that another spelling of the sources' folder is known.
class ExportNaming {
public:
    // Location types, the stored export_pathtype.
    enum PathType { NearWithSuffix = 0, InSubfolder = 1, ToFolder = 2, OverOriginal = 3 };

    // The eight export settings as the export dialog's widgets hold them.
    struct Rules {
        int pathtype = ToFolder;
        QString suffix = "_cropped";
        QString subfolder = "cropped";
        QString folder;
        // 0 unchanged, 1 lower case, 2 upper case.
        int namecase = 0;
        // 0 as the source's extension, 1 lower case, 2 upper case.
        int extensioncase = 0;
        // 0 as the source's extension, 1 short (jpg, tif), 2 long (jpeg, tiff).
        int extensionstyle = 0;
        bool xcopy = false;
    };

    // The deepest folder, in native separators, that holds every source;
    // the empty text when there is none or no source.
    static QString shared_root(const QStringList& sources);

    // The format the image reader finds in the file ("jpeg", "png", ...);
    // the empty text when the file is missing or unreadable.
    static QString format_of(const QString& path);

    // The export path of one source whose image has the given format, in
    // native separators; the empty text when the row is skipped: its source
    // lies inside the export folder, or the subfolder names the source's own
    // folder (also through a link, or spelled another way).
    // Folders are looked up through known, which a batch shares among its
    // rows; without it each call looks anew.
    static QString filename(const Rules& rules, const QString& source, const QString& format,
                            const QString& shared_root, KnownFolders* known = nullptr);

    // For each source, its place among the entries of the same source
    // (0, 1, ...), or -1 for a source no other entry has: the rows a split
    // made of one scan are numbered by their place, whichever of them an
    // export names.
    static QVector<int> places_by_source(const QStringList& sources);

    // The name with " - k" put before the last dot of its file name.
    static QString numbered(const QString& name, int k);

    // Whether a subfolder text would name the source's folder itself (or its
    // parent) instead of a folder below it.
    static bool names_source_folder(const QString& subfolder);

    // The format written as an extension by the style and case rules, given
    // the source's own extension.
    static QString extension(const QString& format, const QString& source_extension, int style,
                             int letter_case);
};
