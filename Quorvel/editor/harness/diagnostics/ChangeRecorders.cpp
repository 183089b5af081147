/*
 * Counts posts of one notification name by registering an observer at construction and removing it
 * by token at destruction.
 */
#include "Quorvel/editor/harness/diagnostics/ChangeRecorders.h"

namespace quorvel {

NotificationRecorder::NotificationRecorder(const QString &name, NotificationCenter &center)
    : m_center(center)
{
    m_token = center.addObserver(name, [this](const QString &, const QVariantMap &) { ++count; });
}

NotificationRecorder::~NotificationRecorder() { m_center.removeObserver(m_token); }

} // namespace quorvel
