/*
 * Shows help tips next to the widgets they explain and lets the user retire them. An attachment
 * function creates a modifier owned by its view; the modifier asks the priority signal and the
 * store whether its tip may show, then opens or withdraws a popover window. The view being shown,
 * the signal's ticks and the shared setting all lead back to that same decision. The banner
 * decides in a similar way for one unranked tip, but puts the body in its own layout. Dismissal by
 * the user goes through the store's invalidate, while plain hiding does not.
 */
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/config/UserSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The popovers' and the banner's dark surface, with light text.
void styleTipSurface(QWidget *widget)
{
    // HelpTipPopoverWindow switches this fill off again for popover bodies, and the banner does so
    // for its own; both paint the panel from this palette's Window colour, so the palette matters
    // even where the fill does not.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.16f, 0.17f, 0.20f));
    palette.setColor(QPalette::WindowText, QColor(245, 245, 247));
    palette.setColor(QPalette::ButtonText, QColor(160, 162, 170));
    palette.setColor(QPalette::Button, QColor::fromRgbF(0.16f, 0.17f, 0.20f));
    widget->setPalette(palette);
}

const QString kShowHelpTipsKey = QStringLiteral("FeatureFlags.UserSettings.showHelpTips");

// The modifier is a child of the view, so the returned pointer is not the caller's to delete and
// dies with the view; a null view gives null.
HelpTipPopoverModifier *attachTip(QWidget *view, const Tip &tip, int rank)
{
    return view ? new HelpTipPopoverModifier(view, tip, rank) : nullptr;
}

} // namespace

HelpTipsSetting &HelpTipsSetting::shared()
{
    // Created on first use, and the thread that makes that first call becomes the object's thread,
    // on which changed() is emitted.
    static auto *setting = new HelpTipsSetting;
    return *setting;
}

// The shared setting lives as long as the process: its observer is never removed.
HelpTipsSetting::HelpTipsSetting()
{
    NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification,
        [this](const QString &, const QVariantMap &userInfo) {
            if (userInfo.value(QStringLiteral("key")).toString() != kShowHelpTipsKey)
                return;
            // A write can come from another thread; queueing the call keeps connected widgets from
            // being touched there. The value is read in announce(), so two quick writes may both
            // report the later one.
            if (QThread::currentThread() == thread())
                announce();
            else
                QMetaObject::invokeMethod(this, [this] { announce(); }, Qt::QueuedConnection);
        },
        this);
}

void HelpTipsSetting::announce()
{
    emit changed(showHelpTips());
}

bool HelpTipsSetting::showHelpTips() const
{
    return FeatureFlags::UserSettings::showHelpTips();
}

void HelpTipsSetting::set(bool show)
{
    FeatureFlags::UserSettings::setShowHelpTips(show);
}

ManagerTip ConstrainedHelpTipPopoverContent::asManagerTip(const Tip &tip)
{
    return {tip.id, tip.title, tip.message, tip.image};
}

ConstrainedHelpTipPopoverContent::ConstrainedHelpTipPopoverContent(const Tip &tip, int width, int iconFrameLength,
                                                                   int closeButtonLength, std::function<void()> close,
                                                                   QWidget *parent)
    : ManagerTipPopoverContent(asManagerTip(tip), std::move(close), Metrics{width, iconFrameLength, closeButtonLength},
                               parent)
{
    styleTipSurface(this);
}

HelpTipPopoverModifier::HelpTipPopoverModifier(QWidget *view, const Tip &tip, int priority,
                                               OnboardingPrioritySignal &prioritySignal)
    : QObject(view), m_view(view), m_tip(tip), m_priority(priority), m_signal(prioritySignal)
{
    view->installEventFilter(this);
    connect(&m_signal, &OnboardingPrioritySignal::tickChanged, this, &HelpTipPopoverModifier::refreshConstrainedPopover);
    connect(&HelpTipsSetting::shared(), &HelpTipsSetting::changed, this,
            &HelpTipPopoverModifier::refreshConstrainedPopover);
    // A view already on screen sends no further Show event to the filter, so the first decision is
    // made here.
    if (view->isVisible())
        refreshConstrainedPopover();
}

// The popover window belongs to the view's top-level window, not to the view, so it would stay on
// screen if the view went away alone.
HelpTipPopoverModifier::~HelpTipPopoverModifier()
{
    withdraw();
}

bool HelpTipPopoverModifier::shouldPresentConstrainedPopover(const Tip *eligibleTip) const
{
    return HelpTipsSetting::shared().showHelpTips() && eligibleTip && m_signal.store().shouldDisplay(*eligibleTip);
}

// Can run repeatedly: present() reuses an open window and withdraw() returns at once without one.
// A hidden view overrules an eligible tip.
void HelpTipPopoverModifier::refreshConstrainedPopover()
{
    const bool visible = m_view && m_view->isVisible();
    const Tip *eligible = m_signal.eligibleTip(m_tip, m_priority);
    m_presented = visible && shouldPresentConstrainedPopover(eligible);
    if (m_presented)
        present();
    else
        withdraw(); // hiding this way retires nothing
}

void HelpTipPopoverModifier::setConstrainedPopoverPresented(bool presented)
{
    const Tip *eligible = m_signal.eligibleTip(m_tip, m_priority);
    // Eligibility is checked before retiring: a popover dismissed after its tip stopped being due,
    // say because the setting was just switched off, closes without using up the tip.
    if (!presented && shouldPresentConstrainedPopover(eligible))
        m_signal.store().invalidate(m_tip, TipInvalidationReason::tipClosed);
    m_presented = presented;
    if (m_presented)
        present();
    else
        withdraw();
}

// Unlike a dismissal from outside, the close button retires the tip without asking whether it is
// still due.
void HelpTipPopoverModifier::closeConstrainedPopover()
{
    m_signal.store().invalidate(m_tip, TipInvalidationReason::tipClosed);
    m_presented = false;
    withdraw();
}

void HelpTipPopoverModifier::present()
{
    if (!m_window) {
        // A window of its own over the view's window that takes no focus, so the editor keeps
        // the keyboard.
        m_popover = new ConstrainedHelpTipPopoverContent(m_tip, popoverWidth, iconFrameLength, closeButtonLength,
                                                         [this] { closeConstrainedPopover(); });
        m_window = new HelpTipPopoverWindow(m_popover, m_view->window());
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        // Filtering the whole application lets the modifier see clicks elsewhere and moves of
        // surrounding widgets; withdraw() takes the filter off again.
        qApp->installEventFilter(this);
    }
    place();
    m_window->show();
    // Shown with the view, before the window has taken its place on screen: placed again once
    // the events queued by the show have been handled.
    QTimer::singleShot(0, this, [this] { place(); });
}

void HelpTipPopoverModifier::withdraw()
{
    if (!m_window)
        return;
    qApp->removeEventFilter(this);
    m_window->hide();
    // Deletion waits for the event loop because the close button inside this window may be what
    // called here. Clearing the pointers now lets a later present() build a new window at once.
    m_window->deleteLater();
    m_window = nullptr;
    m_popover = nullptr;
}

void HelpTipPopoverModifier::place()
{
    if (m_window && m_view)
        m_window->placeBeside(*m_view);
}

// Every path returns false, so events are observed and still reach their target: the click that
// dismisses a popover also presses what lies under it.
bool HelpTipPopoverModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Show:
            refreshConstrainedPopover();
            break;
        case QEvent::Hide:
            m_presented = false;
            withdraw();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        default:
            break;
        }
        return false;
    }
    // The popover is a window of its own: when the window or a pane around the view moves or is
    // laid out again, it follows the view.
    if (m_popover && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && m_view && widget->isAncestorOf(m_view))
            place();
        return false;
    }
    // A press anywhere outside the popover dismisses it, as the user's click away does.
    if (m_popover && event->type() == QEvent::MouseButtonPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Presses inside the popover, including its close button, belong to m_window and are left
        // to their own handlers.
        if (widget && widget->window() != m_window.data())
            setConstrainedPopoverPresented(false);
    }
    return false;
}

HelpTipPopoverModifier *ImportMediaTipModifier::apply(QWidget *addAssetsButton)
{
    // The last argument is the rank handed to the priority signal along with the tip; the
    // attachments here use 1 to 5 and 10 to 12, each once.
    return attachTip(addAssetsButton, ImportMediaTip::tip(), 1);
}

HelpTipPopoverModifier *FirstAssetDragTipModifier::apply(QWidget *assetTile, bool isFirst)
{
    return isFirst ? attachTip(assetTile, DragFirstClipTip::tip(), 2) : nullptr;
}

HelpTipPopoverModifier *MeetAIChatTipModifier::apply(QWidget *chatColumn)
{
    return attachTip(chatColumn, MeetAIChatTip::tip(), 3);
}

HelpTipPopoverModifier *CollapseChatColumnTipModifier::apply(QWidget *chevronButton)
{
    return attachTip(chevronButton, CollapseChatColumnTip::tip(), 4);
}

HelpTipPopoverModifier *BrowseSkillsTipModifier::apply(QWidget *skillsButton)
{
    return attachTip(skillsButton, BrowseSkillsTip::tip(), 5);
}

HelpTipPopoverModifier *TrackVolumeTipModifier::apply(QWidget *volumeRow)
{
    return attachTip(volumeRow, TrackVolumeTip::tip(), 10);
}

HelpTipPopoverModifier *ExportReadyTipModifier::apply(QWidget *exportButton)
{
    return attachTip(exportButton, ExportReadyTip::tip(), 11);
}

HelpTipPopoverModifier *RememberPreferencesTipModifier::apply(QWidget *composerFrame)
{
    return attachTip(composerFrame, RememberPreferencesTip::tip(), 12);
}

HelpTipPopoverModifier *BeautyFiltersTipModifier::apply(QWidget *)
{
    return nullptr;
}

WidenWindowForChatBanner::WidenWindowForChatBanner(TipStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&store, &TipStore::displayStatusUpdated, this, [this](const QString &tipId) {
        if (tipId == WidenWindowForChatTip::tip().id)
            refresh();
    });
    connect(&HelpTipsSetting::shared(), &HelpTipsSetting::changed, this, &WidenWindowForChatBanner::refresh);
    refresh();
}

void WidenWindowForChatBanner::refresh()
{
    const bool shows = HelpTipsSetting::shared().showHelpTips() && m_store.shouldDisplay(WidenWindowForChatTip::tip());
    // Repeated signals with an unchanged answer stop here, so an open body is neither rebuilt nor
    // duplicated.
    if (shows == isShowingTip())
        return;
    if (!shows) {
        // Deleted later: the close control that retired the tip may still be on the stack.
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
        // Without margins the empty layout asks for no space.
        layout()->setContentsMargins(0, 0, 0, 0);
        return;
    }
    // An inline band across the workspace: the texts on one line each, closely padded, so the
    // canvas beneath keeps its room.
    ManagerTipPopoverContent::Metrics inline_;
    inline_.width.reset();
    inline_.padding = 8;
    inline_.textSpacing = 2;
    inline_.iconFrameLength = 24;
    m_body = new ManagerTipPopoverContent(ConstrainedHelpTipPopoverContent::asManagerTip(WidenWindowForChatTip::tip()),
                                          [this] { m_store.invalidate(WidenWindowForChatTip::tip(), TipInvalidationReason::tipClosed); },
                                          inline_, this);
    styleTipSurface(m_body);
    m_body->setAutoFillBackground(false); // the banner draws the rounded panel beneath it
    layout()->setContentsMargins(16, 8, 16, 0);
    layout()->addWidget(m_body);
    update();
}

void WidenWindowForChatBanner::paintEvent(QPaintEvent *)
{
    if (!m_body)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_body->palette().color(QPalette::Window));
    const int radius = HelpTipPopoverWindow::cornerRadius;
    // The body is a direct child, so its geometry is already in banner coordinates; the margins
    // around it stay unpainted.
    painter.drawRoundedRect(QRectF(m_body->geometry()), radius, radius);
}

} // namespace quorvel
