#include "Quorvel/editor/harness/diagnostics/ChatContentDiagnosticsSupport.h"

#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"

#include <QCoreApplication>
#include <QEvent>

namespace quorvel {

HostedChatContentRenderRecorder::HostedChatContentRenderRecorder(ChatContentView &view) : m_bar(view.assetsBar())
{
    // The chips come and go with the attachments, and a status change repaints only its chip:
    // paints are watched application-wide and kept when they fall inside the bar.
    QCoreApplication::instance()->installEventFilter(this);
}

HostedChatContentRenderRecorder::~HostedChatContentRenderRecorder()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool HostedChatContentRenderRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_recordAfterPaint || !m_bar)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && (widget == m_bar || m_bar->isAncestorOf(widget))) {
        // The paint runs after the filter; the render is recorded once it has.
        m_recordAfterPaint = true;
        QMetaObject::invokeMethod(this, &HostedChatContentRenderRecorder::record, Qt::QueuedConnection);
    }
    return false;
}

void HostedChatContentRenderRecorder::record()
{
    m_recordAfterPaint = false;
    if (!m_bar)
        return;
    QList<std::optional<UploadUIStatusModel>> statuses;
    int withStatus = 0;
    for (const AttachmentChip *chip : m_bar->chips()) {
        statuses.append(chip->status());
        withStatus += chip->status() ? 1 : 0;
    }
    ++renderCount;
    recordedStatuses.append(statuses);
    recordedUploadStatusCounts.append(withStatus);
}

QImage HostedChatContentRenderRecorder::grab() const
{
    return m_bar ? m_bar->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

} // namespace quorvel
