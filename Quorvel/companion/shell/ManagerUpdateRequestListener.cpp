/*
 * Turns a named distributed notification into a call of the probe function, queued so that it runs
 * after the delivery has returned.
 */
#include "Quorvel/companion/shell/ManagerUpdateRequestListener.h"

#include "platform/notify/DistributedNotificationCenter.h"
#include "shared/config/UpdaterService.h"

#include <QTimer>

namespace quorvel {

// An empty function selects the default, so m_probe can be called without a check.
ManagerUpdateRequestListener::ManagerUpdateRequestListener(std::function<void(const QString &)> probe, QObject *parent)
    : QObject(parent), m_probe(probe ? std::move(probe)
                                     : [](const QString &source) { UpdaterService::shared().requestSilentUpdateProbe(source); })
{
}

void ManagerUpdateRequestListener::start()
{
    // The observer handle doubles as the started flag.
    if (m_observer)
        return;
    m_observer = DistributedNotificationCenter::observe(QString::fromLatin1(notificationName), this, [this] {
        // A task of its own on the main thread, after the delivery returns.
        QTimer::singleShot(0, this, [this] { m_probe(QString::fromLatin1(probeSource)); });
    });
}

} // namespace quorvel
