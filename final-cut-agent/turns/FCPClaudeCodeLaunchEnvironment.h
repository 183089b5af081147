#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

namespace quorvel {

// The complete environment of one Claude Code child: the background agent's own, a search path
// that finds the managed tools first, the Python and media tool variables, and the variables
// through which the agent finds its workspace and this turn's loopback tool interface.
struct FCPClaudeCodeLaunchEnvironment {
    QString workspacePath;
    QUrl backendURL;
    quint16 localAPIPort = 0;
    QString localAPISecret;
    QString draftSessionID;

    QMap<QString, QString> environment() const;
};

} // namespace quorvel
