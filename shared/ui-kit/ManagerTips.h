#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class UserDefaults;

// One one-time hint of the companion.
struct ManagerTip {
    QString id;
    QString title;
    std::optional<QString> message;
    std::optional<QString> image; // symbol name

    static ManagerTip statusReady();
    static ManagerTip workspaceAssets();
    static ManagerTip activityFeed();
};

// Where tips are remembered: a tip invalidated once (closed by the user) is never shown again,
// also not after a relaunch. Kept in the user defaults under "ManagerTips.invalidated.<id>".
class ManagerTips {
public:
    explicit ManagerTips(std::shared_ptr<UserDefaults> store);

    // The application's store (the standard defaults domain); a store that cannot be opened is
    // logged once as "Tips.configure() failed: ..." under "ManagerTips", and tips are then
    // kept for this run only.
    static ManagerTips &configure();

    bool shouldDisplay(const ManagerTip &tip) const;
    void invalidate(const ManagerTip &tip);

private:
    std::shared_ptr<UserDefaults> m_store;
    mutable QStringList m_invalidatedThisRun;
};

// The presentation rule of a tip beside a view: it shows when the view appears while the tip
// may display; dismissing an eligible tip retires it; the close button always retires it.
class ManagerTipPresenter {
public:
    ManagerTipPresenter(ManagerTips &tips, ManagerTip tip) : m_tips(tips), m_tip(std::move(tip)) {}

    bool presented() const { return m_presented; }
    void viewAppeared() { m_presented = m_tips.shouldDisplay(m_tip); }
    // The popover's binding: a dismissal (false) of an eligible tip invalidates it.
    void setPresented(bool presented);
    void close();

private:
    ManagerTips &m_tips;
    ManagerTip m_tip;
    bool m_presented = false;
};

// The companion's tip popover: image, title, message and a "Dismiss tip" button; 320 wide.
// The editor's tips use the same body with their own sizes (an inline tip stretches).
class ManagerTipPopoverContent : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        std::optional<int> width = 320; // none: as wide as its place
        int iconFrameLength = 28;
        int closeButtonLength = 22;
        int padding = 14; // around the symbol, the texts and the close button
        int textSpacing = 6; // between the title and the message
    };

    ManagerTipPopoverContent(const ManagerTip &tip, std::function<void()> close, QWidget *parent = nullptr);
    ManagerTipPopoverContent(const ManagerTip &tip, std::function<void()> close, const Metrics &metrics,
                             QWidget *parent = nullptr);

    // The tip's symbol, or null for a tip without one; and the close button.
    QWidget *iconView() const { return m_icon; }
    QAbstractButton *closeButton() const { return m_close; }

private:
    QWidget *m_icon = nullptr;
    QAbstractButton *m_close = nullptr;
};

} // namespace quorvel
