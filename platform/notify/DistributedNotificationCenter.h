#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// Notifications between the processes of one user, by name only (no object, no user
// information): a signal on the session bus when one is running, otherwise one datagram to
// each observer's socket in the "notify" folder of the runtime folder.
namespace quorvel::DistributedNotificationCenter {

// Posts at once; an error reaching the bus or an observer is logged, never thrown.
void post(const QString &name);

// Calls `handler` on the thread of `context` for each notification of this name until the
// returned object is destroyed.
std::shared_ptr<QObject> observe(const QString &name, QObject *context, std::function<void()> handler);

// The folder of the observers' sockets when no session bus is running.
QString socketDirectory();

} // namespace quorvel::DistributedNotificationCenter
