// No library's sources include a header of a library above it: every
// header a library includes belongs to itself or to a library it links,
// directly or through others. The libraries, their folders and their links
// are read from the build's own targets, so a new library or a moved file
// is checked without editing this test.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QtTest>

namespace {

struct Library {
    QString folder;
    QStringList links;
};

QHash<QString, Library> read_libraries()
{
    QHash<QString, Library> libraries;
    QFile file(QStringLiteral(LIBRARIES_FILE));
    // A file that does not open gives an empty table, which every_library_is_read_from_the_build()
    // then reports as a failure.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return libraries;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('|'));
        // A line reads name|folder|links, with the links parted by semicolons: a|/src/a|b;c gives
        // a the links b and c. A line with any other number of fields is skipped.
        if (fields.size() != 3)
            continue;
        libraries.insert(fields[0], {QDir::cleanPath(fields[1]), fields[2].split(QLatin1Char(';'))});
    }
    return libraries;
}

// Walks the links from name and gathers each library reached, directly or not: if a links b and b
// links c, the result for a is b and c. The name itself is in the result only when a cycle leads
// back to it, so the caller adds it.
QSet<QString> below(const QHash<QString, Library>& libraries, const QString& name)
{
    QSet<QString> reached;
    QStringList todo{name};
    while (!todo.isEmpty()) {
        const QString current = todo.takeLast();
        for (const QString& link : libraries.value(current).links) {
            // Testing reached before queueing makes the walk end even when links form a cycle;
            // linked names that are not in the table are passed over.
            if (libraries.contains(link) && !reached.contains(link)) {
                reached.insert(link);
                todo.append(link);
            }
        }
    }
    return reached;
}

// The library whose folder holds the header: the deepest folder wins, so
// engine/png/x.h is engine_png's and engine/x.h the engine's.
QString owner_of(const QHash<QString, Library>& libraries, const QString& header_path)
{
    QString best;
    int best_length = -1;
    for (auto it = libraries.begin(); it != libraries.end(); ++it) {
        // The added slash keeps the folder engine from matching as a prefix of engine_png/x.h.
        const QString folder = it.value().folder + QLatin1Char('/');
        // The header must lie directly in the folder: with no library at engine/sub,
        // engine/sub/x.h has no owner, and the include check lets it through.
        if (header_path.startsWith(folder) && folder.size() > best_length
            && !header_path.mid(folder.size()).contains(QLatin1Char('/'))) {
            best = it.key();
            best_length = folder.size();
        }
    }
    return best;
}

} // namespace

class LayeringTest : public QObject {
    Q_OBJECT
private slots:
    void every_library_is_read_from_the_build();
    void no_library_includes_one_above_it_data();
    void no_library_includes_one_above_it();
};

void LayeringTest::every_library_is_read_from_the_build()
{
    const auto libraries = read_libraries();
    for (const char* name : {"platform", "foundation", "foundation_widgets", "engine_png", "engine",
                             "executor", "app", "dialogs", "options", "quickedit", "mainwindow"})
        QVERIFY2(libraries.contains(QLatin1String(name)), name);
}

void LayeringTest::no_library_includes_one_above_it_data()
{
    QTest::addColumn<QString>("library");
    const auto libraries = read_libraries();
    QStringList names = libraries.keys();
    // QHash gives its keys in no fixed order; sorting keeps the rows in the same order from run to
    // run.
    names.sort();
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void LayeringTest::no_library_includes_one_above_it()
{
    QFETCH(QString, library);
    const auto libraries = read_libraries();
    const QString root = QDir::cleanPath(QStringLiteral(SOURCE_ROOT));
    QSet<QString> allowed = below(libraries, library);
    allowed.insert(library);

    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    const QDir folder(libraries.value(library).folder);
    QStringList faults;
    const QStringList sources = folder.entryList({"*.h", "*.cpp"}, QDir::Files);
    // Only files directly in the folder are listed; a wrong or empty folder fails here instead of
    // passing with nothing checked.
    QVERIFY(!sources.isEmpty());
    for (const QString& source : sources) {
        QFile file(folder.filePath(source));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        int line_number = 0;
        while (!file.atEnd()) {
            ++line_number;
            const auto match = include.match(QString::fromUtf8(file.readLine()));
            // Included paths are resolved from the source root, so a name without a folder, such
            // as a generated .moc file, is left out.
            if (!match.hasMatch() || !match.captured(1).contains(QLatin1Char('/')))
                continue;
            const QString owner = owner_of(libraries, root + QLatin1Char('/') + match.captured(1));
            // Faults are gathered instead of stopping at the first, so one run names them all, in
            // the form x.cpp:12 includes app/y.h of app.
            if (!owner.isEmpty() && !allowed.contains(owner))
                faults << QStringLiteral("%1:%2 includes %3 of %4")
                              .arg(source).arg(line_number).arg(match.captured(1), owner);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_APPLESS_MAIN(LayeringTest)
#include "tst_layering.moc"
