/*
 * Hosts the lane content in a scroll area and feeds it from one TimelineHost. bind installs the
 * handlers and connections and hands over the host's current snapshot, playhead time and playback
 * state; later snapshots arrive through apply and are drawn by render. unbind undoes all this, and
 * runs before another host is bound, when the widget loses its parent and on destruction. With no
 * tracks, a placeholder is shown and this class sizes the content itself.
 */
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace quorvel {

namespace {
constexpr int debugOverlayMargin = 12;
}

TimelineLaneView::TimelineLaneView(QWidget *parent)
    : QWidget(parent), m_scrollView(new QScrollArea(this)), m_contentView(new LaneContentView),
      m_debugOverlay(new TimelineDebugOverlayView(this)), m_placeholderLabel(new QLabel(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TimelineLaneLayout::laneBackgroundColor);
    setPalette(palette);
    setFocusPolicy(Qt::ClickFocus);

    m_scrollView->setFrameShape(QFrame::NoFrame);
    // Bars that are always present keep the viewport from changing size as content grows or
    // shrinks.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The content's size is set explicitly, by updateContentSize among others; a resizable area
    // would adjust it to the viewport instead.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    // The content view was made without a parent; the scroll area takes ownership here.
    m_scrollView->setWidget(m_contentView);
    m_contentView->scroller().setEnclosingScrollArea(m_scrollView);
    connect(m_scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, m_contentView,
            [this] { m_contentView->visibleRectDidChange(); });
    connect(m_scrollView->verticalScrollBar(), &QScrollBar::valueChanged, m_contentView,
            [this] { m_contentView->visibleRectDidChange(); });
    // A resize can change the visible part without moving either scroll bar, so the viewport's
    // events are watched as well.
    m_scrollView->viewport()->installEventFilter(this);

    m_placeholderLabel->setText(QString::fromLatin1(TimelineLaneLayout::placeholderText));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_placeholderLabel->setFont(font);
    QPalette secondary = m_placeholderLabel->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondaryText());
    m_placeholderLabel->setPalette(secondary);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    // Clicks on the text reach the lanes beneath it.
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderLabel->hide();

    m_debugOverlay->hide();
}

TimelineLaneView::~TimelineLaneView()
{
    // The child widgets still exist at this point, as the base class deletes them later, so the
    // content view can be torn down properly.
    unbind();
}

bool TimelineLaneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        m_contentView->visibleRectDidChange();
    return QWidget::eventFilter(watched, event);
}

void TimelineLaneView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Taken out of its window: the lanes let go of their coordinator.
    if (event->type() == QEvent::ParentChange && !parentWidget())
        unbind();
}

void TimelineLaneView::placeOverlays()
{
    // The room before time 0 lies left of the scrolling lanes, as it does left of the ruler's and
    // the playhead's lane area, so a time lines up with the ruler above it however far it scrolls.
    m_scrollView->setGeometry(rect().adjusted(int(TimelineLaneMeasures::leadingInset), 0, 0, 0));
    // The label takes its text's size first, so that centring uses the final rectangle. The centre
    // is that of the whole widget, leading inset included.
    m_placeholderLabel->adjustSize();
    QRect label = m_placeholderLabel->rect();
    label.moveCenter(rect().center());
    m_placeholderLabel->setGeometry(label);
    placeDebugOverlay();
}

void TimelineLaneView::placeDebugOverlay()
{
    m_debugOverlay->adjustSize();
    // Needs the size just adjusted: in a widget 900 wide, a panel 200 wide goes to x = 900 - 12 -
    // 200 = 688.
    m_debugOverlay->move(width() - debugOverlayMargin - m_debugOverlay->width(), debugOverlayMargin);
    m_debugOverlay->raise();
}

void TimelineLaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    // isVisibleTo looks at the label's own state, so this also works before the window is shown,
    // when isVisible would be false.
    if (m_placeholderLabel->isVisibleTo(this))
        updateContentSize();
}

void TimelineLaneView::configure(TimelineHost *coordinator, bool showsDebugOverlay,
                                 std::function<void(bool)> onPlayheadEdgeSnapChange)
{
    bind(coordinator);
    m_contentView->metrics().setVisible(showsDebugOverlay);
    m_debugOverlay->setHidden(!showsDebugOverlay);
    // Must follow bind, because switching hosts goes through unbind, which clears the observer.
    m_playheadEdgeSnapObserver = std::move(onPlayheadEdgeSnapChange);
}

void TimelineLaneView::bind(TimelineHost *coordinator)
{
    // Configuring again with the same host must not connect the signals a second time. A null host
    // goes on to unbind and stops there.
    if (coordinator && m_boundCoordinator.data() == coordinator)
        return;
    unbind();
    if (!coordinator)
        return;
    m_boundCoordinator = coordinator;
    m_contentView->setBoundCoordinator(coordinator);
    m_contentView->gestures().publishInteractionState();
    QPointer<TimelineLaneView> host(this);
    // Published values reach the lanes on a later turn of the event loop, as a subscription does.
    m_cancellables.append(connect(coordinator, &TimelineHost::latestSnapshotPublished, this,
                                  [host](const TimelineSnapshot &snapshot) {
                                      // The queued call owns a copy of the snapshot and holds this
                                      // view weakly, so it does nothing if the view is gone by
                                      // then.
                                      QMetaObject::invokeMethod(
                                          host.data(), [host, snapshot] { if (host) host->apply(snapshot); },
                                          Qt::QueuedConnection);
                                  }));
    m_contentView->setLaneEditor(this);
    installCoordinatorHandlers(*coordinator);
    m_metricsCancellable = connect(
        m_contentView, &LaneContentView::metricsPublished, m_debugOverlay,
        [this](const TimelineLaneMetrics &metrics) {
            m_debugOverlay->updateWithMetrics(metrics);
            placeDebugOverlay(); // its size follows its text; its top right corner stays put
        },
        Qt::QueuedConnection);
    // The signals report only later changes, so the present values are handed over directly. Going
    // to render rather than apply leaves the host's count of pending reorder animations untouched.
    render(coordinator->latestSnapshot(), false);
    m_contentView->playhead().setTime(coordinator->playheadState());
    m_cancellables.append(connect(coordinator, &TimelineHost::playheadStatePublished, this, [host](double seconds) {
        QMetaObject::invokeMethod(
            host.data(), [host, seconds] { if (host) host->m_contentView->playhead().setTime(seconds); },
            Qt::QueuedConnection);
    }));
    m_lastPlaybackActive = coordinator->isPlaybackActive();
    m_contentView->playhead().setPlaybackActive(*m_lastPlaybackActive);
    m_cancellables.append(connect(coordinator, &TimelineHost::isPlaybackActivePublished, this, [this](bool active) {
        // An empty optional equals neither true nor false, so a value is never dropped for want of
        // an earlier one.
        if (m_lastPlaybackActive == active)
            return; // repeated values are dropped
        m_lastPlaybackActive = active;
        m_contentView->playhead().setPlaybackActive(active);
    }));
}

void TimelineLaneView::unbind()
{
    // Null if the host was destroyed first; the view's own side is still cleared below. The
    // handlers have to be emptied before m_boundCoordinator is.
    if (TimelineHost *coordinator = m_boundCoordinator.data()) {
        coordinator->visibleCenterZoomHandler = {};
        coordinator->fitToFullTimelineHandler = {};
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_cancellables))
        disconnect(connection);
    m_cancellables.clear();
    if (m_metricsCancellable)
        disconnect(m_metricsCancellable);
    m_metricsCancellable = {};
    m_contentView->tearDownBindings();
    m_playheadEdgeSnapObserver = {};
    m_boundCoordinator.clear();
    m_lastPlaybackActive.reset();
}

void TimelineLaneView::apply(const TimelineSnapshot &snapshot)
{
    TimelineHost *coordinator = m_boundCoordinator.data();
    // Snapshots are delivered through the event loop, so one can arrive after unbind; it is
    // dropped here.
    if (!coordinator)
        return;
    bool animated = false;
    if (const int pending = coordinator->pendingTrackAutoReorderAnimationCount(); pending > 0) {
        // Each applied snapshot uses up one pending animation: with a count of 2, the next two
        // snapshots are animated and the third is not.
        coordinator->setPendingTrackAutoReorderAnimationCount(pending - 1);
        animated = true;
    }
    // Named so that it lives to the end of the function and its interval spans the render call.
    const TimelineSignpostInterval signpost(timelineLaneRootLog(), "snapshot_apply",
                                            QStringLiteral("Apply timeline snapshot with %1 tracks").arg(snapshot.tracks.size()),
                                            QStringLiteral("Completed snapshot apply"));
    render(snapshot, animated);
}

void TimelineLaneView::render(const TimelineSnapshot &snapshot, bool animated)
{
    if (!snapshot.tracks.isEmpty()) {
        m_placeholderLabel->hide();
        m_scrollView->show();
        m_contentView->apply(snapshot, animated);
        return;
    }
    m_placeholderLabel->show();
    m_placeholderLabel->raise();
    m_scrollView->show();
    // The empty snapshot is applied too, so that the content view learns that its tracks are gone.
    m_contentView->apply(snapshot, animated);
    updateContentSize();
    // Tells observers that no track is visible any more.
    m_contentView->layoutPass().publishVisibleTrackIDs({});
}

void TimelineLaneView::updateContentSize()
{
    const QWidget *clip = m_scrollView->viewport();
    // The widget's full width includes the leading inset and the scroll bar, so it usually wins: a
    // viewport of 860 in a widget of 900 gives content 900 wide. The 1.0 keeps the size above zero
    // before the first layout.
    const double width = std::max({double(clip->width()), double(this->width()), 1.0});
    const double height = std::max({double(clip->height()), double(this->height()), 1.0});
    // Resizing is skipped when neither side differs by more than half a point, so repeated calls
    // cause no needless resize.
    if (std::abs(m_contentView->width() - width) > 0.5 || std::abs(m_contentView->height() - height) > 0.5)
        m_contentView->resize(int(std::ceil(width)), int(std::ceil(height)));
}

} // namespace quorvel
