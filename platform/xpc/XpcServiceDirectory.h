#pragma once

#include <QString>

namespace quorvel::XpcServiceDirectory {

// The folder that holds one socket per mach service name: $QUORVEL_XPC_DIR, else "quorvel" in
// the short runtime folder of Paths::socketRuntimeDirectory(). Read from the environment at each call.
QString path();

// "<folder>/<mach service name>.sock", of path() or of a folder path() gave.
QString socketPath(const QString &machServiceName);
QString socketPath(const QString &folder, const QString &machServiceName);

// Creates the folder (mode 0700) when it is missing and checks that it is a real folder owned
// by this user that no one else may enter; a folder of ours with a wider mode is narrowed.
// Throws XpcError(serviceUnavailable) otherwise.
void prepareForListening();

// Checks, without creating anything, that the folder can be trusted with our requests: a
// folder owned by someone else could hold another user's socket. Throws
// XpcError(connectionFailed) when it cannot. The folder is path(), or what it gave a moment ago.
void verifyForConnecting();
void verifyForConnecting(const QString &folder);

// verifyForConnecting(folder) the first time this process connects through the folder, and
// nothing later. Only for a caller that also checks that each socket it connects to is served by
// this user: that check is what keeps a folder replaced meanwhile from handing our requests to
// someone else.
void verifyForConnectingOnce(const QString &folder);

} // namespace quorvel::XpcServiceDirectory
