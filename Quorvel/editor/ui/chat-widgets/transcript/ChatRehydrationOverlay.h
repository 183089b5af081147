#pragma once

#include <QWidget>

namespace quorvel {

class FrameTicker;

// The layer over the chat while its threads are restored: a dimmed ground over the whole
// content and a centred card saying "Restoring chats" beside a spinner. It covers its parent and
// takes the clicks on all of it, so nothing under it is used half restored.
class ChatRehydrationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ChatRehydrationOverlay(QWidget *parent = nullptr);

    static QString text() { return QStringLiteral("Restoring chats"); }
    // Shown over the whole parent, above its other children, while `rehydrating`; else hidden.
    void showWhile(bool rehydrating);
    // The card's rectangle, centred in the overlay.
    QRectF cardRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QFont cardFont() const;

    FrameTicker *m_spinnerFrames; // turns the spinner while the overlay shows
};

} // namespace quorvel
