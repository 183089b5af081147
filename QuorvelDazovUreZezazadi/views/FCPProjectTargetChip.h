#pragma once

// What the next agent turn acts on, a Final Cut project or the whole library, and whether the
// panel is ready for it. A click opens a popover with the library scope and every project of
// the bound library; an "Updated!" badge rises when the model changed the target on its own.

#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetRules.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>
#include <QWidget>

class QLabel;

class QScrollArea;

namespace quorvel {

class FCPStyledButton;
class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

// The popover's rows from the model's inventory and target.
QList<FCPProjectTargetRow> projectTargetRows(const QuorvelDazovUreZezazadiModel &model);

class FCPProjectTargetChip : public QWidget {
    Q_OBJECT
public:
    FCPProjectTargetChip(QuorvelDazovUreZezazadiModel *model, bool iconOnly, QWidget *parent = nullptr);
    ~FCPProjectTargetChip() override;

    bool showsMenu() const { return m_showsMenu; }
    bool showUpdatedToast() const { return m_showUpdatedToast; }
    double updatedToastOpacity() const { return m_toastOpacity.value(); }
    double updatedToastOffset() const { return m_toastOffset.value(); }
    QWidget *popover() const { return m_popover; }
    FCPStyledButton *chipButton() const { return m_chipButton; }
    // The chip's current title (empty in the icon-only form).
    QString titleText() const;
    // Opens the popover as a click does.
    void openMenu();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Label;
    class Badge;
    void refresh();
    void rebuildPopover();
    void startBadgeSequence();
    void setMenuShown(bool shown);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_iconOnly;
    bool m_showsMenu = false;
    bool m_showUpdatedToast = false;
    AnimatedValue m_toastOpacity{0};
    AnimatedValue m_toastOffset{0};
    DelayedCall m_updatedToastTask;
    qint64 m_lastTick = 0;
    Label *m_label;
    QPointer<Badge> m_badge;
    FCPStyledButton *m_chipButton;
    QWidget *m_popover;
    // The project list shown in the popover, while it is open.
    QPointer<QScrollArea> m_projectScroll;
    HoverTooltipModifier *m_tooltip = nullptr;
    QString m_tooltipText;
};

} // namespace quorvel
