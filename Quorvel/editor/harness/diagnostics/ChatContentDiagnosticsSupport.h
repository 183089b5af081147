#pragma once

// The chat screen's header leans on the composer chrome being declared first.
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "shared/timeline-model/TimelineModel.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <optional>

namespace quorvel {

class AttachedAssetsBar;

// What the chat screen's attached-assets bar showed at each of its paints, read from its chips
// right after the paint: every chip's upload status in order, and how many chips showed one. The
// lists only grow, one element per paint each.
class HostedChatContentRenderRecorder : public QObject {
    Q_OBJECT
public:
    explicit HostedChatContentRenderRecorder(ChatContentView &view);
    ~HostedChatContentRenderRecorder() override;

    qint64 renderCount = 0;
    QList<QList<std::optional<UploadUIStatusModel>>> recordedStatuses;
    QList<int> recordedUploadStatusCounts;

    // The attached-assets bar as drawn now.
    QImage grab() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void record();

    QPointer<AttachedAssetsBar> m_bar;
    bool m_recordAfterPaint = false;
};

} // namespace quorvel
