#include "shared/agents/ProcessEnvironment.h"

#include <unistd.h>

extern char **environ;

namespace quorvel {

QMap<QString, QString> liveProcessEnvironment()
{
    // The C environment list is the live one on Linux: no start-up snapshot can be staler.
    QMap<QString, QString> environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        environment.insert(text.left(equals), text.mid(equals + 1));
    }
    return environment;
}

QStringList environmentAssignments(const QMap<QString, QString> &environment)
{
    QStringList assignments;
    assignments.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        assignments.append(it.key() + QLatin1Char('=') + it.value());
    return assignments;
}

QProcessEnvironment processEnvironment(const QMap<QString, QString> &environment)
{
    QProcessEnvironment result;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace quorvel
