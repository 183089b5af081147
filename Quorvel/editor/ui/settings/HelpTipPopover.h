#pragma once

// The presentation of the help tips: a popover beside the view a tip explains while the tip is
// due and no tip ranked ahead of it is, the per-tip attachments the editor's views use, and the
// banner of the window-width tip. The "showHelpTips" setting switches all of it off.

#include "Quorvel/editor/ui/settings/HelpTipPopoverWindow.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"

#include "shared/ui-kit/ManagerTips.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {

// Follows the user setting "FeatureFlags.UserSettings.showHelpTips" (true unless stored false)
// for the tip presentations of this process. Every write of the key in this process announces
// changed(): at once when made on this object's thread, from another thread once this thread's
// event loop runs.
class HelpTipsSetting : public QObject {
    Q_OBJECT
public:
    static HelpTipsSetting &shared();
    bool showHelpTips() const;
    void set(bool show);

signals:
    void changed(bool showHelpTips);

private:
    HelpTipsSetting();
    void announce();
};

// The body of a tip popover: the kit's tip body at a fixed width, symbol frame and close button.
class ConstrainedHelpTipPopoverContent : public ManagerTipPopoverContent {
    Q_OBJECT
public:
    ConstrainedHelpTipPopoverContent(const Tip &tip, int width, int iconFrameLength, int closeButtonLength,
                                     std::function<void()> close, QWidget *parent = nullptr);

    static ManagerTip asManagerTip(const Tip &tip);
};

// Attaches one tip to a view: a popover below it (its arrow on the top edge; above it where the
// screen has no room below), presented while
// the setting is on, the tip is eligible at its rank and the store reports it displayable. It
// re-decides when the view is shown, when any ranked tip's status changes and when the setting
// changes. Closing it, or clicking outside it while the tip is still due, retires the tip; a
// popover hidden because the tip stopped being due or eligible comes back when it is again.
// Lives as a child of the view.
class HelpTipPopoverModifier : public QObject {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 320;
    static constexpr int iconFrameLength = 28;
    static constexpr int closeButtonLength = 22;

    HelpTipPopoverModifier(QWidget *view, const Tip &tip, int priority,
                           OnboardingPrioritySignal &prioritySignal = OnboardingPrioritySignal::shared());
    ~HelpTipPopoverModifier() override;

    const Tip &tip() const { return m_tip; }
    int priority() const { return m_priority; }
    bool constrainedPopoverPresented() const { return m_presented; }
    // The popover's body and its window (panel and arrow) while presented, else null.
    ConstrainedHelpTipPopoverContent *popover() const { return m_popover; }
    HelpTipPopoverWindow *popoverWindow() const { return m_window; }

    bool shouldPresentConstrainedPopover(const Tip *eligibleTip) const;
    void refreshConstrainedPopover();
    // The popover's presentation as the user changes it (a dismissal is false).
    void setConstrainedPopoverPresented(bool presented);
    // The close button.
    void closeConstrainedPopover();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present();
    void withdraw();
    void place();

    QPointer<QWidget> m_view;
    Tip m_tip;
    int m_priority;
    OnboardingPrioritySignal &m_signal;
    bool m_presented = false;
    QPointer<ConstrainedHelpTipPopoverContent> m_popover;
    QPointer<HelpTipPopoverWindow> m_window;
};

// The per-tip attachments of the editor's views; each gives the modifier it attached, or null
// when it leaves the view unchanged.
struct ImportMediaTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *addAssetsButton);
};
struct FirstAssetDragTipModifier {
    // Only the tile of the grid's first asset carries the tip.
    static HelpTipPopoverModifier *apply(QWidget *assetTile, bool isFirst);
};
struct MeetAIChatTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *chatColumn);
};
struct CollapseChatColumnTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *chevronButton);
};
struct BrowseSkillsTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *skillsButton);
};
struct TrackVolumeTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *volumeRow);
};
struct ExportReadyTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *exportButton);
};
struct RememberPreferencesTipModifier {
    static HelpTipPopoverModifier *apply(QWidget *composerFrame);
};
struct BeautyFiltersTipModifier {
    // The retouch tip is shown by no view: the editor stays as it is.
    static HelpTipPopoverModifier *apply(QWidget *beautyFilterEditor);
};

// The window-width tip inline at the top of the editor page, padded 16 left and right and 8 on
// top, while the setting is on and the tip is displayable (the editor narrower than 1400 points,
// the tip not retired), on a panel with rounded corners; its close control retires it. Not ranked.
class WidenWindowForChatBanner : public QWidget {
    Q_OBJECT
public:
    explicit WidenWindowForChatBanner(TipStore &store = TipStore::shared(), QWidget *parent = nullptr);

    bool isShowingTip() const { return m_body != nullptr; }
    ManagerTipPopoverContent *tipView() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    TipStore &m_store;
    QPointer<ManagerTipPopoverContent> m_body;
};

} // namespace quorvel
