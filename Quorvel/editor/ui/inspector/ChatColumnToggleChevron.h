#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>

#include <functional>

namespace quorvel {

// The small chevron at the leading end of the pane's header that collapses or expands the
// editor's chat column: "chevron.left" while the column is expanded, "chevron.right" while it is
// collapsed, with a hover tooltip and a hover fill that eases in and out over a tenth of a second.
class ChatColumnToggleChevron : public QAbstractButton {
    Q_OBJECT
public:
    ChatColumnToggleChevron(bool isChatExpanded, std::function<void()> action, QWidget *parent = nullptr);

    bool isChatExpanded() const { return m_isChatExpanded; }
    // The column was shown or hidden: the symbol and the tooltip follow.
    void setChatExpanded(bool expanded);
    bool isHovered() const { return m_isHovered; }
    // 0 at rest, 1 fully hovered; between while the hover eases in or out.
    double hoverProgress() const { return m_hover.value(); }
    QString symbolName() const;
    QString tooltipText() const;

    QSize sizeHint() const override { return {14, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void press();
    void setHovered(bool hovered);

    static constexpr double hoverSeconds = 0.1;

    bool m_isChatExpanded = false;
    bool m_isHovered = false;
    std::function<void()> m_action;
    QObject *m_tooltip = nullptr;
    AnimatedValue m_hover;
    FrameTicker *m_hoverFrames;
};

} // namespace quorvel
