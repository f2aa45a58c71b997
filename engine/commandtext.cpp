#include "engine/commandtext.h"

const char* const CommandText::verb_list =
    "remove_crop,trim_crop,reshape_crop,paste_crop,fixed_crop,adjust_crop,detect_crop,set_crop,"
    "apply_crop,rotate,flip,resize,convert,frame,caption,fill,restore,clean,clean_crop,untilt,"
    "recolor,error,log,export,";

const QStringList& CommandText::verbs()
{
    static const QStringList list = QString(verb_list).split(',', Qt::SkipEmptyParts);
    return list;
}

bool CommandText::is_verb(const QString& word)
{
    return verbs().contains(word);
}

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
