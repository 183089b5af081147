/*
 * Holds a flag that each press turns on and a timer turns off again, with the callback run after
 * both changes.
 */
#include "Quorvel/editor/ui/chrome/CopyFeedback.h"

#include "platform/foundation/Clock.h"

namespace quorvel {

CopyFeedback::CopyFeedback(QObject *owner, std::chrono::milliseconds duration, std::function<void()> changed)
    : m_owner(owner)
    , m_duration(duration)
    , m_changed(std::move(changed))
{
}

CopyFeedback::~CopyFeedback()
{
    for (TimerHandle &end : m_ends)
        end.cancel();
}

void CopyFeedback::press()
{
    m_showing = true;
    m_changed();
    QPointer<QObject> owner = m_owner;
    const auto ended = [this] {
        m_showing = false;
        m_changed();
    };
    // Handles whose timer is no longer pending are dropped here, so the list does not grow with
    // each press.
    m_ends.remove_if([](const TimerHandle &end) { return !end.isPending(); });
    m_ends.push_back(Clock::shared()->scheduleAfter(m_duration, [owner, ended] {
        if (owner)
            QMetaObject::invokeMethod(owner.data(), ended, Qt::QueuedConnection);
    }));
}

QString CopyFeedback::normalizedLineEnds(QString text)
{
    // The pair goes first: replacing "\r" first would turn "\r\n" into two line feeds.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace quorvel
