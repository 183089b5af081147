#pragma once

// A pull-down menu chip of the panel, in the menu hover chrome: a base fill that brightens and an
// outline that shows while the pointer is over an enabled chip. Its label is a row of plain-text
// labels; a click opens its menu below it.

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QList>

class QHBoxLayout;
class QLabel;
class QMenu;

namespace quorvel {

class FCPMenuChip : public HoverTrackingButton {
    Q_OBJECT
public:
    // A capsule when `cornerRadius` is absent, else a rounded rectangle of that radius.
    FCPMenuChip(std::optional<double> cornerRadius, double baseFillOpacity, QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }
    void setBaseFillOpacity(double opacity);
    // The chrome's fill and outline now asked for (the painted ones ease towards them).
    QColor chromeFill() const;
    QColor chromeOutline() const;
    void setLocked(bool locked, double outlineOpacity);

    // Adds a plain-text label to the chip's row.
    QLabel *addLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color);
    QHBoxLayout *row() const { return m_row; }

signals:
    // Just before the menu opens, so its owner can fill it with the entries of the moment.
    void aboutToShowMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void hoverChanged();
    void openMenu();

    std::optional<double> m_cornerRadius;
    double m_baseFillOpacity;
    double m_lockedOutlineOpacity = 0;
    QMenu *m_menu;
    QHBoxLayout *m_row;
    AnimatedValue m_hover{0};
    FrameTicker *m_ticker;
};

// A plain-text label in the panel's chip type: the system font at a size and weight, one line.
QLabel *makePanelLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                       QWidget *parent = nullptr);
// The same, shortened in the middle to the room it gets (it asks for none of its own).
QLabel *makeMiddleElidedLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                              QWidget *parent = nullptr);
// `label` (of any kind) given the panel label's text, size, weight and colour.
QLabel *styledPanelLabel(QLabel *label, const QString &text, double pointSize, QFont::Weight weight,
                         const QColor &color);
// The label's text colour.
void setLabelColor(QLabel *label, const QColor &color);
// Takes a widget out of view and out of its parent now and deletes it later: a view rebuilt from
// inside one of its own buttons' clicks must not delete that button under the click.
void discardLater(QWidget *widget);
// The primary and secondary text colours of the panel.
QColor panelPrimary();
QColor panelSecondary();

} // namespace quorvel
