#pragma once

#include "shared/ui-kit/AppButton.h"

#include <QColor>
#include <QMargins>
#include <QString>

namespace quorvel {

// The tint of the timeline chrome's icon buttons: idle, hovered and pressed colours. A disabled
// button keeps the idle colour whatever the pointer does.
struct TimelineIconHoverButtonStyle {
    QColor idleColor;
    QColor hoverColor;
    QColor pressedColor;

    QColor tint(bool isEnabled, bool isPressed, bool isHovering) const;
};

// An icon button of the timeline chrome: its symbol, tinted by a TimelineIconHoverButtonStyle.
// The hover it remembers is the pointer's entry into an enabled button: a button entered while
// disabled does not light up when it is enabled again until the pointer comes back.
class TimelineIconHoverButton : public HoverTrackingButton {
    Q_OBJECT
public:
    TimelineIconHoverButton(QString symbolName, TimelineIconHoverButtonStyle style, double symbolSize = 13,
                            QWidget *parent = nullptr);
    const QString &symbolName() const { return m_symbolName; }
    // A small symbol over the top-trailing corner of the main one (9 points, bold), shifted 4
    // points right and 5 up; the button grows to hold it without moving the main symbol.
    void setBadgeSymbol(const QString &badgeSymbolName);
    const QString &badgeSymbolName() const { return m_badgeSymbolName; }
    // The room the badge adds round the plain button: the plain button is the size minus it.
    QMargins badgeRoom() const;
    // Extra room on the left and on the right of the symbol, in points.
    void setHorizontalPadding(double padding);
    // Where the main symbol and the badge are drawn, in the button's coordinates.
    QRectF symbolRect() const;
    QRectF badgeRect() const;

    const TimelineIconHoverButtonStyle &style() const { return m_style; }
    // The pointer entered while the button was enabled and has not left since.
    bool isHoverLit() const { return m_isHoverLit; }
    QColor currentTint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_symbolName;
    TimelineIconHoverButtonStyle m_style;
    double m_symbolSize;
    QString m_badgeSymbolName;
    double m_horizontalPadding = 0;
    bool m_isHoverLit = false;
};

} // namespace quorvel
