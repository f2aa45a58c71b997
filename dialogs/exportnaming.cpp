/*
 * Builds the export path of one row from its source path, its image format and the rules. The
 * filename method picks the folder by location type, gives up with an empty text when the row is
 * to be skipped, then applies the case rule to the name and has extension write the ending. It
 * does not compare its result with other rows' names; numbered and places_by_source give a caller
 * the means to tell equal names apart. Nothing is kept between calls, so the folder cache and the
 * shared root of the batch come from the caller.
 */
#include "dialogs/exportnaming.h"

#include <QHash>

#include <QDir>
#include <QFileInfo>

#include "dialogs/knownfolders.h"
#include "foundation/imageheader.h"

namespace {

// The text after the last dot of the file name, and the text before it.
QString suffix_of(const QString& file_name)
{
    const int dot = file_name.lastIndexOf('.');
    return dot < 0 ? QString() : file_name.mid(dot + 1);
}

// Cuts at the last dot only, so "a.b.jpg" gives "a.b" here and "jpg" in suffix_of.
QString base_of(const QString& file_name)
{
    const int dot = file_name.lastIndexOf('.');
    return dot < 0 ? file_name : file_name.left(dot);
}

QString with_case(const QString& text, int letter_case)
{
    if (letter_case == 1)
        return text.toLower();
    if (letter_case == 2)
        return text.toUpper();
    return text;
}

// "jpg" becomes "jpeg", "JPG" becomes "JPEG".
QString long_jpeg(const QString& ext)
{
    QString out = ext;
    out.insert(2, ext.at(0).isUpper() ? 'E' : 'e');
    return out;
}

// "tif" becomes "tiff", "TIF" becomes "TIFF".
QString long_tiff(const QString& ext)
{
    // Doubling the last letter carries its case along.
    return ext + ext.at(ext.size() - 1);
}

// Only the jpg/jpeg and tif/tiff pairs are respelled; other formats pass through. The tests use a
// lower-case copy but the edits work by position on the original, so letter case survives: "JPEG"
// loses the letter at index 2 and becomes "JPG".
QString styled(const QString& format, const QString& source_extension, int style)
{
    const QString fmt = format.toLower();
    QString ext = format;
    if (style == 1) {
        if (fmt == "jpeg")
            ext.remove(2, 1);
        else if (fmt == "tiff")
            ext.remove(3, 1);
    } else if (style == 2) {
        if (fmt == "jpg")
            ext = long_jpeg(ext);
        else if (fmt == "tif")
            ext = long_tiff(ext);
    } else {
        // The source's spelling counts only when both name the same type: a "jpeg" source turns
        // format "jpg" into "jpeg", while a "png" source leaves "jpg" alone.
        const QString src = source_extension.toLower();
        if (src == "jpeg" && fmt == "jpg")
            ext = long_jpeg(ext);
        else if (src == "jpg" && fmt == "jpeg")
            ext.remove(2, 1);
        else if (src == "tiff" && fmt == "tif")
            ext = long_tiff(ext);
        else if (src == "tif" && fmt == "tiff")
            ext.remove(3, 1);
    }
    return ext;
}

// The folder text as the skip rule compares it: without a trailing
// separator, ".", ".." or a doubled separator. An empty text stays empty
// (and so holds every source).
QString clean_folder_text(const QString& folder)
{
    return folder.isEmpty() ? folder : QDir::toNativeSeparators(QDir::cleanPath(folder));
}

// Stored indices outside their range read as their defaults.
int index_or_default(int value, int last, int fallback)
{
    return value >= 0 && value <= last ? value : fallback;
}

} // namespace

QString ExportNaming::shared_root(const QStringList& sources)
{
    if (sources.isEmpty())
        return QString();
    QStringList folders;
    QString longest;
    for (const QString& source : sources) {
        // The closing separator makes a folder a full prefix of its subfolders: "/a/b/" and
        // "/a/b/c/" share "/a/b/", which is cut to "/a/b" below.
        const QString folder = QDir::toNativeSeparators(QFileInfo(source).absolutePath() + "/");
        if (folder.size() > longest.size())
            longest = folder;
        if (!folders.contains(folder))
            folders << folder;
    }
    // The common length can only shrink from folder to folder, and the limit keeps both indices
    // inside their texts.
    int common = longest.size();
    for (const QString& folder : folders) {
        int n = 0;
        const int limit = qMin(common, folder.size());
        while (n < limit && folder.at(n) == longest.at(n))
            ++n;
        common = n;
    }
    const QChar separator = longest.at(longest.size() - 1);
    // The common text may end inside a folder name, so it is cut back to a separator: "/a/b1/" and
    // "/a/b2/" share "/a/b", which gives "/a".
    const int cut = longest.left(common).lastIndexOf(separator);
    return cut < 0 ? QString() : longest.left(cut);
}

QString ExportNaming::format_of(const QString& path)
{
    return ImageHeader(path).format();
}

QString ExportNaming::filename(const Rules& rules, const QString& source, const QString& format,
                               const QString& shared_root, KnownFolders* known)
{
    KnownFolders looked_up_here;
    // Without a shared cache, a local one serves this call alone.
    KnownFolders& folders = known != nullptr ? *known : looked_up_here;
    const QFileInfo info(source);
    const int pathtype = index_or_default(rules.pathtype, OverOriginal, ToFolder);
    // Returns before the case and extension rules, so the source's name is kept exactly.
    if (pathtype == OverOriginal)
        return QDir::toNativeSeparators(info.absoluteFilePath());

    const QString file_name = info.fileName();
    const QString source_extension = suffix_of(file_name);
    QString name = base_of(file_name);
    QString folder = info.absolutePath();
    if (pathtype == NearWithSuffix) {
        name += rules.suffix;
    } else if (pathtype == InSubfolder) {
        const QString subfolder = folder + "/" + rules.subfolder.trimmed();
        // The text test comes first and spares the disk lookup when the subfolder is blank, "." or
        // "..".
        if (names_source_folder(rules.subfolder) || folders.holds(subfolder, folder))
            return QString();
        folder = subfolder;
    } else {
        const QString native_folder = QDir::toNativeSeparators(folder);
        // The export folder's own files, and those of any folder whose path
        // begins the same, are never exported again; nor are they when the
        // export folder reaches the sources' folder spelled another way.
        if (native_folder.startsWith(clean_folder_text(rules.folder))
            || folders.holds(rules.folder, folder))
            return QString();
        // With xcopy the part below the shared root is repeated under the export folder: root
        // "/a", source folder "/a/b1" and export folder "/out" give "/out/b1". This needs
        // shared_root to be a prefix of the source's folder in native separators.
        folder = rules.xcopy ? rules.folder + native_folder.mid(shared_root.size()) : rules.folder;
    }
    name = with_case(name, index_or_default(rules.namecase, 2, 0));
    const QString ext = extension(format, source_extension,
                                  index_or_default(rules.extensionstyle, 2, 0),
                                  index_or_default(rules.extensioncase, 2, 0));
    return QDir::toNativeSeparators(folder + "/" + name + "." + ext);
}

QString ExportNaming::extension(const QString& format, const QString& source_extension, int style,
                                int letter_case)
{
    const QString ext = format.isEmpty() ? format : styled(format, source_extension, style);
    if (letter_case == 1 || letter_case == 2)
        return with_case(ext, letter_case);
    // With no source extension there is no case to follow, and at(0) below needs at least one
    // character.
    if (source_extension.isEmpty())
        return ext;
    // The first letter decides for the whole extension: a source ending in "Jpg" gives "JPG".
    return source_extension.at(0).isUpper() ? ext.toUpper() : ext.toLower();
}

QString ExportNaming::numbered(const QString& name, int k)
{
    const int dot = name.lastIndexOf('.');
    const int separator = qMax(name.lastIndexOf('/'), name.lastIndexOf(QDir::separator()));
    // A dot before the last separator belongs to a folder, so "/a.b/scan" with 1 becomes
    // "/a.b/scan - 1", while "scan.jpg" becomes "scan - 1.jpg".
    if (dot <= separator)
        return name + QString(" - %1").arg(k);
    return name.left(dot) + QString(" - %1.").arg(k) + name.mid(dot + 1);
}

bool ExportNaming::names_source_folder(const QString& subfolder)
{
    // Cleaning first also catches longer spellings: "x/.." becomes "." and "./" does too.
    const QString clean = QDir::cleanPath(subfolder.trimmed());
    return clean.isEmpty() || clean == "." || clean == "..";
}

QVector<int> ExportNaming::places_by_source(const QStringList& sources)
{
    // The counts must be complete before numbering, since the first entry of a repeated source
    // gets 0 rather than -1. Sources a, b, a give 0, -1, 1.
    QHash<QString, int> seen;
    for (const QString& source : sources)
        ++seen[source];
    QHash<QString, int> next;
    QVector<int> places;
    places.reserve(sources.size());
    for (const QString& source : sources)
        places.append(seen.value(source) > 1 ? next[source]++ : -1);
    return places;
}
