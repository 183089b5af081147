/*
 * Splits a leading bracketed tag off a line and logs everything at warning level.
 */
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"

#include "platform/foundation/LogSink.h"

namespace quorvel::PanelModelLog {

void write(const QString &taggedLine)
{
    if (taggedLine.startsWith(QLatin1Char('['))) {
        const qsizetype end = taggedLine.indexOf(QLatin1String("] "));
        // For "[Ab] x", end is 3: the tag is "Ab" and the text "x". An empty tag gives 1 and falls
        // through.
        if (end > 1) {
            LogSink::warning(taggedLine.mid(1, end - 1), taggedLine.mid(end + 2));
            return;
        }
    }
    LogSink::warning(QStringLiteral("QuorvelFCP"), taggedLine);
}

void model(const QString &message)
{
    LogSink::warning(QStringLiteral("QuorvelDazovUreZezazadiModel"), message);
}

} // namespace quorvel::PanelModelLog
