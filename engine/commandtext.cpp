/*
 * Turns pasted or typed command text into lines the dispatcher can take, looking up each first
 * word in a list split once from the dispatcher's own comma-separated verbs.
 */
#include "engine/commandtext.h"

#include "engine/dispatcher.h"

// The dispatcher's own table, so the two never disagree.
const char* const CommandText::verb_list = dispatched_verbs();

const QStringList& CommandText::verbs()
{
    static const QStringList list = QString(dispatched_verbs()).split(',', Qt::SkipEmptyParts);
    return list;
}

bool CommandText::is_verb(const QString& word)
{
    return verbs().contains(word);
}

// Only the last name line survives, moved to the front: "foo 1", "name a", "name b" gives "name
// b", "error foo 1" if foo is no verb.
QString CommandText::validate(const QString& text)
{
    const QString name_prefix = "name ";
    QString name_line;
    QStringList commands;
    for (QString part : text.split('\n')) {
        part.remove('\r');
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        if (part.startsWith(name_prefix)) {
            name_line = part;
            continue;
        }
        const QString verb = part.section(' ', 0, 0);
        commands.append(is_verb(verb) ? part : "error " + part);
    }
    if (!name_line.isEmpty())
        commands.prepend(name_line);
    return commands.join('\n');
}
