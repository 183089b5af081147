/*
 * Scans recent activity in the background and shows it as a timeline whose rows open their
 * workspace. The constructor draws the loading card and starts the first scan; a finished scan
 * stores its events, redraws the page and then emits eventsChanged. An unset m_events means no
 * scan has delivered yet, while an empty list means there was nothing to report. During a later
 * scan the earlier events stay on the page.
 */
#include "Quorvel/companion/screens/ActivityView.h"

#include "Quorvel/companion/screens/NavigationRow.h"
#include "Quorvel/companion/screens/ScreenText.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/EmptyStateView.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/TooltipModifier.h"
#include "platform/foundation/BlockingExecutor.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>

namespace quorvel {

// The limit is captured by value because the work runs on another thread and can outlive this
// call.
QCoro::Task<QList<FinalCutActivityEvent>> recentActivityOffMainThread(int limit, CancellationToken token)
{
    return BlockingExecutor::shared().runBlocking([limit] { return FinalCutWorkspaceInspector::recentActivity(limit); },
                                                  std::move(token));
}

namespace {

// The timeline in a scroll view of its own, its scroll bar always shown, on the card's fill.
QWidget *scrollingTimeline(QWidget *timeline)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("TimelineScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the timeline follow the width of the viewport, which is why the horizontal bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(timeline);
    // The rows lie on the card's fill: neither the viewport nor the timeline paints its own.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns this property on for the widget it receives.
    timeline->setAutoFillBackground(false);
    return scroll;
}

} // namespace

ActivityView::ActivityView(std::function<void(NavItem)> selectPage,
                           std::function<QCoro::Task<QList<FinalCutActivityEvent>>(CancellationToken)> read,
                           QWidget *parent)
    : PageScaffold(parent), m_selectPage(std::move(selectPage)), m_read(std::move(read))
{
    // A caller that passes no reader gets the real one. The limit here is the class constant, so
    // the lambda needs no capture.
    if (!m_read)
        m_read = [](CancellationToken token) { return recentActivityOffMainThread(limit, std::move(token)); };
    // The tip has to exist before rebuild(), which anchors it to the new header.
    m_tip = new TipPopover(this, ManagerTips::configure(), ManagerTip::activityFeed(), TipPopover::ArrowEdge::bottom);
    rebuild();
    reload();
}

void ActivityView::reload()
{
    // Numbers the scans so that a late result can be recognised. If Refresh starts scan 2 while
    // scan 1 is still reading, scan 1 later finds 2 in the member, differs from it and is dropped.
    const quint64 generation = ++m_reloadGeneration;
    m_scanning = true;
    m_tasks.start([this, generation] { return runScan(generation); });
}

QCoro::Task<void> ActivityView::runScan(quint64 generation)
{
    // The reader gets the token of the page's own task scope, so the wait ends with the page.
    QCoro::Task<QList<FinalCutActivityEvent>> reading = m_read(m_tasks.token());
    QList<FinalCutActivityEvent> events = co_await std::move(reading);
    // A result that arrives as the page goes is dropped: its widgets are being taken down. So is
    // one a newer scan has overtaken.
    if (m_tasks.token().isCancelled() || m_reloadGeneration != generation)
        co_return;
    // Only the newest scan gets this far, so m_scanning stays true while an overtaken one
    // finishes. The events are stored before the redraw and the signal, so that listeners find the
    // new list.
    m_events = std::move(events);
    m_scanning = false;
    rebuild();
    emit eventsChanged();
}

// Builds one of three bodies under the same header: loading, empty or timeline. It starts no scan
// itself.
void ActivityView::rebuild()
{
    clearContent();
    auto *refresh = new AppButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                  AppButtonKind::secondary, AppButtonSize::medium, false, [this] { reload(); });
    new TooltipModifier(refresh, QStringLiteral("Re-scan recent activity"), std::nullopt, std::nullopt);
    auto *header = new PageHeader(QStringLiteral("Activity"), QStringLiteral("What Quorvel has been doing lately"), refresh);
    addContent(header);
    // Each rebuild makes a new header, so the tip has to be tied to it again.
    m_tip->setAnchor(header);
    const QColor violet = Theme::color(Theme::Palette::purple);

    // Tests for a first result, not for a running scan, so Refresh does not bring the loading card
    // back.
    if (!m_events) {
        auto *row = busyRow(QStringLiteral("Gathering recent activity…"), Theme::Fonts::body, Theme::Palette::fg2, 8);
        auto *card = new Card(std::nullopt, std::nullopt, std::nullopt, violet, 20, true, row);
        card->setObjectName(QStringLiteral("LoadingCard"));
        addContent(card);
        return;
    }
    if (m_events->isEmpty()) {
        auto *surface = new Surface(40, Theme::Radius::lg, Theme::Colors::surface, false);
        surface->setObjectName(QStringLiteral("EmptyActivity"));
        surface->contentLayout()->addWidget(new EmptyStateView(
            QStringLiteral("waveform.path.ecg"), QStringLiteral("No recent activity yet"),
            QStringLiteral("Once you start chatting, analyzing footage, or proposing edits in Final Cut, those actions "
                           "show up here as a timeline."),
            std::nullopt, {}));
        addContent(surface);
        return;
    }
    // Taken once, so that the ages in all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QWidget *> rows;
    for (const FinalCutActivityEvent &event : *m_events) {
        // The row's action keeps its own copy of the target; the event belongs to m_events, which
        // the next scan replaces.
        const NavItem target = NavItem::workspace(event.workspaceID);
        rows << new NavigationRow(activitySymbol(event.kind), activityTint(event.kind), event.title,
                                  activitySubtitle(event, now), [this, target] {
                                      if (m_selectPage)
                                          m_selectPage(target);
                                  });
    }
    QWidget *timeline = dividedRows(rows);
    // A snapshot draws every row on a page as tall as its content; the window keeps the card to
    // the height left and scrolls the timeline inside it.
    const bool snapshot = QCoreApplication::arguments().contains(QStringLiteral("--snapshot"));
    auto *card = new Card(QStringLiteral("Recent activity"), QStringLiteral("Across all your workspaces"),
                          QStringLiteral("clock.arrow.circlepath"), violet, 20, true,
                          snapshot ? timeline : scrollingTimeline(timeline));
    card->setObjectName(QStringLiteral("TimelineCard"));
    // The filling card suits only the scrolling form; a snapshot page grows with its rows instead.
    if (snapshot)
        addContent(card);
    else
        addFillingContent(card);
}

} // namespace quorvel
