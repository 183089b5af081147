#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

namespace quorvel {

// The editor's transient message bubble: a dark rounded rectangle with an optional leading view,
// an optional symbol and one line of text, cut with an ellipsis when narrowed. Screens place it
// and decide how long it stays; the bubble only draws and fades. It lets clicks through.
class ToastView : public QWidget {
    Q_OBJECT
public:
    // `leadingContent` is taken over and shown first; an empty symbol name shows no symbol.
    ToastView(QString message, std::optional<QString> iconSystemName = std::nullopt, QWidget *leadingContent = nullptr,
              QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    bool showsSymbol() const { return m_iconSystemName && !m_iconSystemName->isEmpty(); }
    // The text as drawn at the current width.
    QString shownText() const;
    // The bubble without its shadow, in the widget's coordinates.
    QRectF bubbleRect() const;
    // The room the widget keeps round the bubble for its shadow: a host places the bubble, not
    // the widget, so it takes this room off where it puts the widget.
    static QMargins shadowRoom();

    // Shows at `presence` (0 hidden, 1 whole) at once.
    void setPresence(double presence);
    // Fades in or out on the process clock; `finished` runs once the fade has settled.
    void animatePresence(bool shown, const KitTiming &timing, std::function<void()> finished = {});
    double presence() const { return m_presence.value(); }

signals:
    // Each step of the presence, so that a screen can move the bubble with its fade.
    void presenceStepped(double presence);

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF contentRect() const;
    double fixedContentWidth() const;

    QString m_message;
    std::optional<QString> m_iconSystemName;
    QPointer<QWidget> m_leadingContent;
    AnimatedValue m_presence{1};
    QGraphicsOpacityEffect *m_opacity;
    FrameTicker *m_ticker;
    DelayedCall m_fadeDone{this};
};

} // namespace quorvel
