#pragma once

// The small capsule button under a chat message that copies it: "doc.on.doc" and "Copy message"
// until pressed, then the green "checkmark" and "Copied" for 1.2 s from each press (a later press
// does not extend an earlier one's confirmation).

#include "Quorvel/editor/ui/chrome/CopyFeedback.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace quorvel {

class HoverTooltipModifier;

class CopyMessageButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedFeedbackDuration{1200};

    explicit CopyMessageButton(std::function<void()> onCopy, QWidget *parent = nullptr,
                               std::chrono::milliseconds copiedDuration = copiedFeedbackDuration);

    // The editor column's look: the symbol in the secondary colour whether hovered or not, with no
    // disc under the pointer.
    // The column's plain button: secondary ink, no disc and no pointing hand under the pointer.
    void setPlain(bool plain)
    {
        m_isPlain = plain;
        if (plain)
            unsetCursor();
        else
            setCursor(Qt::PointingHandCursor);
        update();
    }

    bool isHovered() const { return m_isHovered; }
    bool showCopiedMessageFeedback() const { return m_feedback.isShowing(); }
    QString symbolName() const;
    QString tooltipText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void press();
    void refreshTooltip();

    std::function<void()> m_onCopy;
    bool m_isHovered = false;
    bool m_isPlain = false;
    QPointer<HoverTooltipModifier> m_tooltip;
    CopyFeedback m_feedback;
};

} // namespace quorvel
