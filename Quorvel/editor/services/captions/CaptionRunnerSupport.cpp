/*
 * Small stateless helpers for thread and session queries, argument printing and running a task to
 * its end.
 */
#include "Quorvel/editor/services/captions/CaptionRunnerSupport.h"

#include "shared/config/SharedQuorvelAuthStorage.h"

#include <QCoreApplication>
#include <QThread>

namespace quorvel::CaptionRunnerSupport {

QString mainThreadText()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() ? QStringLiteral("true")
                                                                             : QStringLiteral("false");
}

// An empty user id and a std::exception during the read both count as signed out.
std::optional<QString> signedInUserId()
{
    try {
        if (const std::optional<SharedQuorvelAuthSnapshot> snapshot = readSharedSessionSnapshot()) {
            if (!snapshot->userId.isEmpty())
                return snapshot->userId;
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

QString printedArguments(const QStringList &arguments)
{
    QStringList quoted;
    // Copied because replace() edits in place. Backslashes are doubled first; the other way round,
    // the backslash added before a quote would be doubled too.
    for (QString argument : arguments)
        quoted.append(u'"' + argument.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// Events handled while waiting can call back into the caller's objects.
int blockUntilDone(QCoro::Task<int> &&task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace quorvel::CaptionRunnerSupport
