#pragma once

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QRgb>

namespace quorvel {

class ShadowUnderlay;

// The header of a collapsible section of the workspace page: the section's chip, title and count,
// and a chevron that points down while the section is open and right while it is closed. Pressing
// it anywhere opens or closes the section; the turn follows the page's gentle timing, and the
// hover look (a soft row behind it, a brighter chevron) the hover timing.
class WorkspaceAccordionHeader : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceAccordionHeader(const QString &title, const QString &icon, int count, QRgb accent, bool expanded,
                             QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // The chevron's turn in degrees: 0 open, -90 closed.
    double chevronAngle() const { return m_turn.value(); }
    double hover() const { return m_motion.hover(); }
    QRgb chevronColour() const;

signals:
    void toggled(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_expanded;
    AnimatedValue m_turn;
    FrameTicker *m_frames;
    ButtonMotion m_motion;
    ShadowUnderlay *m_hoverFill = nullptr; // the soft row behind, reaching past the header's edges
    double m_hoverFillDrawn = 0;
};

} // namespace quorvel
