#include "dialogs/filterdialog.h"

#include <QStringList>

#include "dialogs/dialogflags.h"
#include "foundation/imagetypes.h"
#include "ui_filterdialog.h"

QString FilterDialog::includes = FilterDialog::default_includes();
QString FilterDialog::excludes;

QString trim(const QString& text)
{
    QStringList kept;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        line.remove('\r');
        if (!line.isEmpty())
            kept.append(line);
    }
    return kept.join('\n');
}

namespace {

// Index of the "]" that closes the set opened at start, or -1. A "]" right
// after the "[" (or after "[^") is a member of the set, not its end.
int end_of_set(const QString& pattern, int start)
{
    int i = start + 1;
    if (i < pattern.size() && pattern.at(i) == '^')
        ++i;
    if (i < pattern.size() && pattern.at(i) == ']')
        ++i;
    return pattern.indexOf(']', i);
}

QString set_to_regexp(const QString& members)
{
    QString rx = "[";
    for (int i = 0; i < members.size(); ++i) {
        const QChar c = members.at(i);
        if (c == '^' && i == 0)
            rx += c;
        else if (c == '\\' || c == '[' || c == ']' || c == '^')
            rx += QString("\\") + c;
        else
            rx += c;
    }
    return rx + "]";
}

// "*" any run of characters, "?" one character, "[...]" one of a set and
// "[^...]" one character outside it; every other character, the backslash
// included, stands for itself. The toolkit's own wildcard mode would take a
// backslash as an escape (and then ask for two of them in the name), so the
// pattern is turned into a regular expression here.
QString wildcard_to_regexp(const QString& pattern)
{
    QString rx;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '*') {
            rx += ".*";
        } else if (c == '?') {
            rx += '.';
        } else if (c == '[' && end_of_set(pattern, i) > i) {
            const int end = end_of_set(pattern, i);
            rx += set_to_regexp(pattern.mid(i + 1, end - i - 1));
            i = end;
        } else {
            rx += QRegExp::escape(QString(c));
        }
    }
    return rx;
}

} // namespace

QList<QRegExp> get_patterns(const QString& text)
{
    QList<QRegExp> patterns;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        patterns.append(QRegExp(wildcard_to_regexp(line), Qt::CaseInsensitive, QRegExp::RegExp2));
    return patterns;
}

namespace {

bool matches_any(const QList<QRegExp>& patterns, const QString& name)
{
    for (const QRegExp& pattern : patterns) {
        if (pattern.exactMatch(name))
            return true;
    }
    return false;
}

} // namespace

QList<QFileInfo> FilterDialog::filter(const QList<QFileInfo>& files)
{
    const QList<QRegExp> include_patterns = get_patterns(includes);
    const QList<QRegExp> exclude_patterns = get_patterns(excludes);
    QList<QFileInfo> passed;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (matches_any(include_patterns, name) && !matches_any(exclude_patterns, name))
            passed.append(file);
    }
    return passed;
}

QString FilterDialog::default_includes()
{
    return "*." + ImageTypes::extensions().join("\n*.");
}

FilterDialog::FilterDialog(QWidget* parent)
    : QDialog(parent, dialog_window_flags()), ui(new Ui::FilterDialog)
{
    ui->setupUi(this);
    ui->txt_include->setPlainText(includes);
    ui->txt_exclude->setPlainText(excludes);
}

FilterDialog::~FilterDialog()
{
    delete ui;
}

void FilterDialog::on_buttonBox_accepted()
{
    includes = trim(ui->txt_include->toPlainText());
    excludes = trim(ui->txt_exclude->toPlainText());
}

void FilterDialog::on_btn_defaults_clicked()
{
    ui->txt_include->setPlainText(default_includes());
    ui->txt_exclude->clear();
}

void FilterDialog::on_btn_all_clicked()
{
    ui->txt_include->setPlainText("*");
    ui->txt_exclude->clear();
}
