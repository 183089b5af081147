#pragma once

// The player of a "[video] " chat message: the clip's first frame, fitted and under a play
// symbol, until the user clicks it; then the asset player of the clip takes its place and plays it
// from the start. Nothing plays by itself. The frame is decoded away from the main thread.

#include "platform/foundation/TaskScope.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace quorvel {

class AssetPlayerView;

class ChatVideoPlayerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 12;

    ChatVideoPlayerView(QUrl file, QSize size, QWidget *parent = nullptr);
    ~ChatVideoPlayerView() override;

    const QUrl &file() const { return m_file; }
    // The first frame once decoded; none before, or when the file has no frame to show.
    const std::optional<QImage> &firstFrame() const { return m_firstFrame; }
    bool firstFrameLoadEnded() const { return m_firstFrameLoadEnded; }
    // The player, from the first click on.
    AssetPlayerView *player() const;
    // What a click does: the player replaces the frame.
    void startPlayer();

signals:
    void firstFrameLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> loadFirstFrame();

    QUrl m_file;
    std::optional<QImage> m_firstFrame;
    bool m_firstFrameLoadEnded = false;
    QPointer<AssetPlayerView> m_player;
    TaskScope m_tasks{QStringLiteral("ChatVideoPlayerView")}; // last: ends the frame load before the fields go
};

} // namespace quorvel
