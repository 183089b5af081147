#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quorvel {

class ChatComposerInput;

// The chat-mode opener's frame round its large composer: two soft shadows under the composer's
// dock (black 0.45 over 24 points, 16 down, and black 0.22 over 3 points, 1 down) and, over the
// dock, a 1-point inner border fading from white 0.16 at the top to white 0.05 at the bottom. Both
// are drawn on `ground`, the widget the composer's column lies on, so the shadows may fall past
// the column's edges; neither takes the pointer.
class ChatModeOpenerComposerFrame : public QObject {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 18;

    ChatModeOpenerComposerFrame(ChatComposerInput *composer, QWidget *ground);

    // The dock's rectangle in the ground's coordinates; empty while the composer is gone.
    QRectF dockOnGround() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<ChatComposerInput> m_composer;
    QWidget *m_ground;
    QWidget *m_shadows;
    QWidget *m_border;
};

} // namespace quorvel
