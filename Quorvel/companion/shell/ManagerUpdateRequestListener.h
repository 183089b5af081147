#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// Answers the Final Cut panel's request for an update check: the panel posts a distributed
// notification when it is shown, and each one asks the updater for a silent probe.
class ManagerUpdateRequestListener : public QObject {
    Q_OBJECT
public:
    static constexpr const char *notificationName = "quorvellabs.QuorvelApp.DazovUreZezazadi.check-for-manager-updates";
    static constexpr const char *probeSource = "Final Cut extension panel";

    // probe asks for the silent update probe with a source (the shared updater's by default).
    explicit ManagerUpdateRequestListener(std::function<void(const QString &source)> probe = {},
                                          QObject *parent = nullptr);

    // Registers once; later calls do nothing. The registration lasts as long as the listener.
    void start();
    bool isStarted() const { return m_observer != nullptr; }

private:
    std::function<void(const QString &)> m_probe;
    std::shared_ptr<QObject> m_observer;
};

} // namespace quorvel
