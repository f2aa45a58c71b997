#pragma once

#include <QColor>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

namespace U {

// The process-wide settings: a map from option key to value, overlaid with the
// INI file, read through typed accessors that never insert a key.
class Options {
public:
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    int operator[](const QString& key) const;
    int ival(const QString& key, int minimum, int maximum) const;
    QString sval(const QString& key) const;
    double dval(const QString& key) const;
    QColor cval(const QString& key) const;
    QVariant val(const QString& key) const;
    int dimension(const QString& key, int reference, QString* unit = nullptr) const;

    void set(const QString& key, const QVariant& value);
    void load(const QString& path);
    void save(const QString& path);
    void initialize();
    void reset_actiongroups();

    // Keys currently held, in ascending order.
    QStringList keys() const;
    QString path() const;

    static int parse_dimension(const QString& text, int reference, QString* unit = nullptr);
    // Blanks around an optional sign and decimal digits; anything else reads 0.
    static int parse_integer(const QString& text);
    // A stored value as an integer: texts through parse_integer, numbers cut
    // toward zero and held in int's range. Widgets bound to settings read
    // values the same way, so they show what the rest of the program reads.
    static int integer_of(const QVariant& value);

private:
    // Makes a given path the file's; false while the store has no file.
    bool use_path(const QString& path);

    QString file_path;
    QMap<QString, QVariant> map;
    mutable QRecursiveMutex mutex;
};

} // namespace U

extern U::Options options;
