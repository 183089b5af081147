#pragma once

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <functional>

namespace quorvel {

// One destination of the sidebar: its symbol and title on one line, cut at the tail, bright
// while selected or under the pointer.
class SidebarDestinationRow : public HoverTrackingButton {
    Q_OBJECT
public:
    SidebarDestinationRow(QString title, QString icon, bool isSelected, std::function<void()> onSelect,
                          QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    bool isSelected() const { return m_isSelected; }
    // The colour it is drawn in now, moving with the hover's timing.
    QRgb foreground() const;
    double hover() const { return m_motion.hover(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    bool m_isSelected;
    ButtonMotion m_motion;
};

// A section's header: its upper-case title and a chevron that points down while the section is
// open; pressing it opens or closes the section.
class SidebarSectionHeaderLabel : public HoverTrackingButton {
    Q_OBJECT
public:
    SidebarSectionHeaderLabel(QString title, bool isExpanded, std::function<void()> toggle, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    double hover() const { return m_motion.hover(); }
    // The chevron's turn in degrees: 0 open, -90 closed.
    double chevronAngle() const { return m_turn.value(); }
    // Turns the chevron from where a former header of this section had it to where it belongs.
    void turnFrom(double angle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    bool m_isExpanded;
    ButtonMotion m_motion;
    AnimatedValue m_turn;
    FrameTicker *m_turnFrames;
};

// The brand at the foot of the sidebar; pressing it goes home.
class SidebarBrandFooter : public HoverTrackingButton {
    Q_OBJECT
public:
    explicit SidebarBrandFooter(std::function<void()> onTap, QWidget *parent = nullptr);
    double hover() const { return m_motion.hover(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ButtonMotion m_motion;
};

} // namespace quorvel
