#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace quorvel {
class FrameTicker;
}

namespace quorvel {

// The small round close button of a thread tab and of a row of the chip's list: a grey circle
// with an "x", red while the pointer is over it.
class CloseButtonWithHover : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloseButtonWithHover(QWidget *parent = nullptr);

    // Shown or not: after the first call it fades in and out over 0.12 s unless `animated` is
    // false; it takes clicks only while shown, and a button that stops showing comes back unhovered.
    void setShown(bool shown, bool animated = true);
    bool isButtonHovered() const { return m_isButtonHovered; }

    // 0 at rest, 1 hovered; the red eases in and out over 0.1 s.
    double hoverProgress() const { return m_hover.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered, bool animated);

    // Frames while the hover or the fade moves; a faded-out button then hides.
    bool stepFrames();

    bool m_isButtonHovered = false;
    std::optional<bool> m_isShown;
    AnimatedValue m_hover;
    AnimatedValue m_presence{1};
    FrameTicker *m_hoverFrames;
};

// What one tab shows and reports; the bar builds it anew from the thread on every change.
struct ChatThreadTabState {
    QString title;
    bool isActive = false;
    bool isThreadBusy = false;
    bool isUnseen = false;
    bool isOnlyThread = false;
    bool hasThreadsToRight = false;
    bool isReorderActive = false;
    bool operator==(const ChatThreadTabState &) const = default;
};

// One thread of the tab bar: spinner while busy, the title, the emphasis for active and unseen
// threads and the close button on hover. The title is measured in its semibold form, so a tab
// keeps its width when it becomes active. Titles are drawn as plain text.
class ChatThreadTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumTitleWidth = 260;

    explicit ChatThreadTab(QWidget *parent = nullptr);

    void setState(const ChatThreadTabState &state);
    const ChatThreadTabState &state() const { return m_state; }
    bool isHovered() const { return m_isHovered; }
    // The title as drawn at the tab's width: whole when it fits, else cut with an ellipsis.
    QString shownTitle() const;
    // The close button, null while the tab may not show one (the only tab, a busy thread).
    CloseButtonWithHover *closeButton() const;
    // Drawn empty while its thread is carried by a drag; it keeps its place and its mouse grab.
    void setDrawnEmpty(bool empty);
    // A tab drawn with the drag's outline and shadow, as the floating copy under the pointer.
    void setFloating(bool floating);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void()> onClose;
    // Fills the context menu; the bar passes the thread's entries.
    std::function<void(QMenu &)> fillMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateCloseButton();
    QFont titleFont(bool semibold) const;
    double titleWidth() const;
    QSize measuredSize() const;

    ChatThreadTabState m_state;
    bool m_isHovered = false;
    bool m_isDrawnEmpty = false;
    bool m_isFloating = false;
    QSize m_sizeHint;
    CloseButtonWithHover *m_close;
    FrameTicker *m_spinnerFrames; // turns the busy spinner while it shows
};

} // namespace quorvel
