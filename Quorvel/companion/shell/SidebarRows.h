#pragma once

#include "shared/ui-kit/AppButton.h"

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
    QRgb foreground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    bool m_isSelected;
};

// A section's header: its upper-case title and a chevron that points down while the section is
// open; pressing it opens or closes the section.
class SidebarSectionHeaderLabel : public HoverTrackingButton {
    Q_OBJECT
public:
    SidebarSectionHeaderLabel(QString title, bool isExpanded, std::function<void()> toggle, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    bool m_isExpanded;
};

// The brand at the foot of the sidebar; pressing it goes home.
class SidebarBrandFooter : public HoverTrackingButton {
    Q_OBJECT
public:
    explicit SidebarBrandFooter(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvel
