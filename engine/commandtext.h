#pragma once

#include <QString>
#include <QStringList>

// Command text: one command a line, a verb and blank-separated arguments,
// with an optional first line "name " plus the action-group name.
class CommandText {
public:
    // Every verb the dispatcher knows, each followed by a comma, in the
    // order the dispatcher tests them.
    static const char* const verb_list;

    // The verbs of verb_list as a list.
    static const QStringList& verbs();
    static bool is_verb(const QString& word);

    // Normalises command text: carriage returns dropped, lines trimmed,
    // empty lines removed, the last name line moved to the top, and every
    // line whose verb is unknown turned into "error " plus the line.
    static QString validate(const QString& text);
};
