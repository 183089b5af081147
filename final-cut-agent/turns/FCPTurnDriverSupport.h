#pragma once

// What both turn drivers do alike around their turn bodies.

#include "final-cut-agent/turns/FCPTurnStreamItem.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel {

class QuorvelFCPWorkflowLocalAPIServer;

namespace FCPTurnDriverSupport {

// A fresh random UUID without its dashes: 32 upper-case hexadecimal characters.
QString makeLocalAPISecret();

// Starts the turn's loopback tool API; throws FCPTurnDriverError::localAPIUnavailable.
std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> startLocalAPIServer(quint16 startingPort, const QString &secret,
                                                                      const QString &workspacePath,
                                                                      const std::optional<QString> &userId,
                                                                      const QString &accessToken, const QUrl &backendURL);
void stopLocalAPIServer(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server);
quint16 boundPort(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server);

// The input's context variables with the thread id (lower case) set.
QMap<QString, QString> finalCutEnvironment(const FCPOpenCodeTurnInput &input);

} // namespace FCPTurnDriverSupport

} // namespace quorvel
