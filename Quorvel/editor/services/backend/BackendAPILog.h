#pragma once

#include <QString>

// The backend client's log lines: information under "BackendAPIService", errors under
// "BackendAPI", and network debug lines only while the "network" debug category is on.
namespace quorvel::BackendAPILog {

void info(const QString &message);
void error(const QString &message);
void networkDebug(const QString &message);

} // namespace quorvel::BackendAPILog
