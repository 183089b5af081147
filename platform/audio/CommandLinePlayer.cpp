/*
 * Stops at the first name that QStandardPaths can resolve, so the order of the list is the order
 * of preference.
 */
#include "platform/audio/CommandLinePlayer.h"

#include <QStandardPaths>

namespace quorvel::CommandLinePlayer {

QString systemProgram()
{
    for (const char *name : {"pw-play", "paplay", "aplay"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace quorvel::CommandLinePlayer
