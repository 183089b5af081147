/*
 * Builds the chat transcript as one section widget that swaps between an empty state and a scroll
 * view, and keeps both in step with the model through its change signals. Inside the scroll view a
 * changed field rebuilds the part it feeds, and one shared set of row rules then decides which
 * rows are visible. Scrolling travels the other way: bar movement becomes a distance band, the
 * section turns the band into the jump button's visibility in the view state, and that state's
 * signal places the button. The scroll phase takes the same road to suspend mouse hits on the
 * rows. A scroll to the end needs settled layouts, so it is put off to a later turn of the event
 * loop.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPTranscriptSection.h"

#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"
#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptEmptyState.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/AccessibleElements.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace quorvel {

using Field = QuorvelDazovUreZezazadiModel::Field;
using StateField = QuorvelFinalCutChatViewState::Field;

QWidget *makeTranscriptSection(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent)
{
    return new QuorvelFCPTranscriptSection(state, stage, parent);
}

QWidget *makeLibraryPickerList(QuorvelFinalCutChatViewState &state, bool showsHeader, QWidget *parent)
{
    return new FCPLibraryPickerList(&state.model(), showsHeader, parent);
}

namespace {

constexpr int rowSpacing = 14;
constexpr int listVerticalPadding = 12;
constexpr int jumpButtonSide = 32;
constexpr int jumpButtonGap = 14;
constexpr int emptyStateMinimumHeight = 320;
constexpr double jumpButtonEntryScale = 0.96;
const KitTiming jumpButtonMotion{KitCurve::easeInOut, 0.14};
const KitTiming scrollToBottomMotion{KitCurve::easeOut, 0.18};
// The queued follow-up comes up from below and goes back down, fading, on the kit's standard motion.
const KitTiming queuedRowMotion = KitTiming::from(Theme::Motion::standard);

// Gathers the model values that row visibility depends on, read anew at each call, so the rules
// never work from a stored copy.
FCPTranscriptInputs transcriptInputs(const QuorvelDazovUreZezazadiModel &model)
{
    return {model.workflowAuth().state(), model.messages(), model.isSending(), model.queuedMessage()};
}

bool hasRow(const QList<FCPTranscriptRow> &rows, FCPTranscriptRowKind kind)
{
    return std::any_of(rows.begin(), rows.end(), [kind](const FCPTranscriptRow &row) { return row.kind == kind; });
}

// Runs the layouts that are waiting, so that the list's height is that of the rows asked for.
void settleLayouts()
{
    // A null receiver means the waiting layout requests of all objects are delivered, and no other
    // kind of event. Laying out one widget can post a request to its parent, so the delivery is
    // repeated, with a fixed bound instead of a wait for the queue to run dry.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The round accent button that brings the end of the list back into view. It enters and leaves
// growing from and shrinking to 96 % of its size while it fades.
class JumpToLatestButton : public QAbstractButton {
public:
    explicit JumpToLatestButton(QWidget *parent) : QAbstractButton(parent)
    {
        // A click must not take the keyboard focus away from where the user is typing.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Room around the circle for its shadow.
        setFixedSize(jumpButtonSide + 12, jumpButtonSide + 12);
        hoverTooltip(this, QStringLiteral("Jump to latest"));
        m_ticker.setInterval(16);
        connect(&m_ticker, &QTimer::timeout, this, &JumpToLatestButton::frame);
        // The explicit hide keeps the button from appearing together with its parent, and makes
        // isHidden() true, which setShown() reads as the sign to begin an entrance from zero.
        QAbstractButton::hide();
    }

    // In the 44 by 44 widget the circle spans 6 to 38 across and 3 to 35 down. That leaves 3 above
    // and 9 below, which is the shadow's blur of 6 less or plus its offset of 3. placeJumpButton()
    // adds the same 3 back, so the two have to change together.
    QRectF circle() const
    {
        return QRectF((width() - jumpButtonSide) / 2.0, (height() - jumpButtonSide) / 2.0 - 3, jumpButtonSide,
                      jumpButtonSide);
    }

    // Starts the button's entrance or exit; once it has left it is hidden.
    void setShown(bool shown)
    {
        // The reset is for a hidden button alone. One called back in the middle of its exit keeps
        // the appearance it has, so it does not flash out before it grows again.
        if (shown && isHidden()) {
            m_appearance.set(0);
            show();
        }
        transition(m_appearance, shown ? 1 : 0, jumpButtonMotion);
        // Runs a frame by hand: it starts the ticker while there is motion to show, and does the
        // final hiding if there is none.
        frame();
    }
    // Looks at the target, not the present value, so it is true from the first moment of the exit
    // and stays true once the button is hidden.
    bool isLeaving() const { return m_appearance.target() == 0; }

protected:
    // The shadow margin takes no clicks, nor does a button on its way out. Squared distances are
    // compared, which needs no root: with the centre at (22, 19), the point (38, 19) gives 256,
    // equal to 16 squared, and hits, while the corner (0, 0) gives 845 and misses.
    bool hitButton(const QPoint &pos) const override
    {
        if (isLeaving())
            return false;
        const QPointF centre = circle().center();
        const QPointF d = QPointF(pos) - centre;
        return d.x() * d.x() + d.y() * d.y() <= (jumpButtonSide / 2.0) * (jumpButtonSide / 2.0);
    }

    void paintEvent(QPaintEvent *) override
    {
        const double appearance = std::clamp(m_appearance.value(), 0.0, 1.0);
        if (appearance <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(appearance);
        const QRectF body = circle();
        // Goes from 0.96 at appearance 0 through 0.98 at one half to 1 when fully shown. The
        // translations around the scaling keep the circle's centre in place; without them it would
        // grow out of the widget's top left corner.
        const double scale = jumpButtonEntryScale + (1 - jumpButtonEntryScale) * appearance;
        painter.translate(body.center());
        painter.scale(scale, scale);
        painter.translate(-body.center());
        paintShadow(painter, body);
        painter.setBrush(panelAccent());
        painter.setPen(QPen(whiteAt(0.18), 1));
        // A pen 1 wide straddles the line it draws, so the ellipse is drawn in by half of that to
        // keep the outline inside the circle.
        painter.drawEllipse(body.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont glyphFont = font();
        glyphFont.setPixelSize(13);
        glyphFont.setWeight(QFont::Bold);
        painter.setFont(glyphFont);
        painter.setPen(Qt::white);
        painter.drawText(body, Qt::AlignCenter, symbolGlyph(QStringLiteral("arrow.down")));
    }

private:
    // Black at 18 %, blurred over 6 points, 3 points down; the button's margin holds its reach.
    static void paintShadow(QPainter &painter, const QRectF &body)
    {
        QPainterPath circle;
        circle.addEllipse(body);
        paintShapeShadow(painter, circle, QColor(0, 0, 0, qRound(0.18 * 255)), 6, {0, 3});
    }

    // One step of the motion: repaint, then keep ticking until the value settles. Hiding waits for
    // that moment, because a button hidden earlier would cut its own fade short.
    void frame()
    {
        update();
        if (!m_appearance.isSettled()) {
            if (!m_ticker.isActive())
                m_ticker.start();
            return;
        }
        m_ticker.stop();
        if (isLeaving())
            hide();
    }

    // Runs from 0, gone, to 1, fully there, and drives both the opacity and the scale.
    AnimatedValue m_appearance{0};
    QTimer m_ticker;
};

} // namespace

// The thread is noted once, at construction, and does not follow the model.
// QuorvelFCPTranscriptSection::sync() compares it with the visible thread to tell whether this
// view still fits or has to be replaced.
FCPTranscriptScrollView::FCPTranscriptScrollView(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent)
    : QScrollArea(parent)
    , m_state(&state)
    , m_stage(stage)
    , m_threadID(state.model().visibleTranscriptThreadID())
{
    setFrameShape(QFrame::NoFrame);
    // The scroll view, with every row in it, stays out of what assistive technology reads.
    hideFromAccessibility(this);
    // The list is sized here, to the height its rows take at the viewport's width: the rows' own
    // minimum heights assume narrower text and would leave space below the last row.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("transcriptList"));
    m_rowsLayout = new QVBoxLayout(list);
    const int padding = int(transcriptHorizontalPadding(stage));
    m_rowsLayout->setContentsMargins(padding, listVerticalPadding, padding, listVerticalPadding);
    m_rowsLayout->setSpacing(rowSpacing);
    QuorvelDazovUreZezazadiModel &model = state.model();
    m_signInCard = new FCPSignInCard(&model);
    m_rowsLayout->addWidget(m_signInCard);
    // The messages have a container of their own, so syncMessages() can empty their layout without
    // disturbing the other rows. The container also marks the place after which syncThinking()
    // inserts its row.
    auto *messages = new QWidget;
    m_messagesLayout = new QVBoxLayout(messages);
    m_messagesLayout->setContentsMargins(0, 0, 0, 0);
    m_messagesLayout->setSpacing(rowSpacing);
    m_rowsLayout->addWidget(messages);
    m_bottomAnchor = new QWidget;
    m_bottomAnchor->setObjectName(QStringLiteral("QuorvelFC.Bottom"));
    m_bottomAnchor->setFixedHeight(2);
    m_rowsLayout->addWidget(m_bottomAnchor);
    setWidget(list);
    // setWidget() turns this fill on, so it has to be turned off afterwards, not before.
    list->setAutoFillBackground(false);
    // Layout requests go to the list, not to this view; the filter is how fitList() hears that
    // rows were added, removed or changed in height.
    list->installEventFilter(this);

    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        switch (field) {
        case Field::messages:
            syncMessages();
            break;
        case Field::isSending:
        case Field::streamingThoughtText:
        case Field::currentTurnStatusText:
            syncThinking();
            break;
        case Field::queuedMessage:
            syncQueued();
            break;
        default:
            break;
        }
    });
    // The sign-in card exists for the whole life of the view, so a change of sign-in state has
    // nothing to rebuild and just re-evaluates visibility.
    connect(&model.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPTranscriptScrollView::syncRows);
    connect(&state, &QuorvelFinalCutChatViewState::fieldChanged, this, [this](StateField field) {
        // With this attribute set, the rows get no mouse events; they reach the viewport behind
        // the list as if the rows were not there.
        if (field == StateField::isTranscriptHitTestingSuspended && m_state)
            widget()->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isTranscriptHitTestingSuspended());
    });
    QScrollBar *bar = verticalScrollBar();
    // Both signals are needed: rows that grow below the visible part change the distance to the
    // end while the bar's value stays the same.
    connect(bar, &QScrollBar::valueChanged, this, &FCPTranscriptScrollView::trackBand);
    connect(bar, &QScrollBar::rangeChanged, this, &FCPTranscriptScrollView::trackBand);
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        m_isDraggingBar = true;
        updateScrollPhase();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        m_isDraggingBar = false;
        updateScrollPhase();
    });
    widget()->setAttribute(Qt::WA_TransparentForMouseEvents, state.isTranscriptHitTestingSuspended());
    m_scrollTicker.setInterval(16);
    connect(&m_scrollTicker, &QTimer::timeout, this, &FCPTranscriptScrollView::scrollFrame);
    // The first fill, for what the model already holds, since signals tell of later changes alone.
    // It has to follow the anchor's insertion, because syncQueued() looks up the anchor's index to
    // place its slot.
    syncMessages();
    syncThinking();
    syncQueued();
    syncRows();
}

// Walks the layout so that the order is the one on screen, putting the single messages in place of
// their container and the content in place of its slot. A slot on its way down is still listed
// while it is in the layout and not hidden.
QList<QWidget *> FCPTranscriptScrollView::rows() const
{
    QList<QWidget *> shown;
    for (int index = 0; index < m_rowsLayout->count(); ++index) {
        QWidget *row = m_rowsLayout->itemAt(index)->widget();
        if (!row || row->isHidden())
            continue;
        if (row == m_messagesLayout->parentWidget()) {
            for (QuorvelFinalCutMessageRow *message : m_messageRows)
                shown.append(message);
        } else if (auto *slot = qobject_cast<SlideFadeSlot *>(row)) {
            shown.append(slot->content());
        } else {
            shown.append(row);
        }
    }
    return shown;
}

FCPTranscriptBottomDistanceBand FCPTranscriptScrollView::band() const { return m_band; }

// The one place where row visibility is decided, so the other sync methods end by calling it. A
// row can exist and still be hidden by the rules. The outgoing slot in m_leavingQueued is
// deliberately left untouched, so it can finish its motion.
void FCPTranscriptScrollView::syncRows()
{
    if (!m_state)
        return;
    const QList<FCPTranscriptRow> rows = transcriptRows(transcriptInputs(m_state->model()));
    m_signInCard->setHidden(!hasRow(rows, FCPTranscriptRowKind::signInCard));
    if (m_thinking)
        m_thinking->setHidden(!hasRow(rows, FCPTranscriptRowKind::thinking));
    if (m_queuedSlot)
        m_queuedSlot->setHidden(!hasRow(rows, FCPTranscriptRowKind::queued));
}

void FCPTranscriptScrollView::syncMessages()
{
    if (!m_state)
        return;
    QuorvelDazovUreZezazadiModel &model = m_state->model();
    // Rows of unchanged messages stay, with their controls' state; the others are made anew.
    QHash<QUuid, QuorvelFinalCutMessageRow *> existing;
    for (QuorvelFinalCutMessageRow *row : std::as_const(m_messageRows))
        existing.insert(row->message().id, row);
    QList<QuorvelFinalCutMessageRow *> rows;
    // take() removes a reused row from the hash and a changed one is put back, so what remains at
    // the end is what must go. With rows A, B, C and messages A, changed B, D, row A stays, B and
    // D are made new, and the old B and C are discarded.
    for (const FCPChatMessage &message : model.messages()) {
        QuorvelFinalCutMessageRow *row = existing.take(message.id);
        if (row && !(row->message() == message)) {
            existing.insert(message.id, row);
            row = nullptr;
        }
        rows.append(row ? row : new QuorvelFinalCutMessageRow(message, m_stage, &model));
    }
    for (QuorvelFinalCutMessageRow *gone : std::as_const(existing))
        discardLater(gone);
    // This deletes the layout items, not the widgets in them. Kept rows stay children of the
    // container and are added again below in the model's order.
    while (m_messagesLayout->count() > 0)
        delete m_messagesLayout->takeAt(0);
    // New rows show at once, not on a later turn of the event loop: a scroll to the end that
    // follows a send lays them out first and reaches the end they make.
    for (QuorvelFinalCutMessageRow *row : std::as_const(rows)) {
        m_messagesLayout->addWidget(row);
        row->show();
    }
    m_messageRows = rows;
    syncRows();
}

// The row receives its texts at construction, so a change in either of them, or in the sending
// flag, replaces the whole row.
void FCPTranscriptScrollView::syncThinking()
{
    if (!m_state)
        return;
    const QuorvelDazovUreZezazadiModel &model = m_state->model();
    if (m_thinking) {
        discardLater(m_thinking);
        m_thinking = nullptr;
    }
    if (model.isSending()) {
        m_thinking = new QuorvelFinalCutThinkingRow(model.streamingThoughtText(), model.currentTurnStatusText());
        m_thinking->setObjectName(QStringLiteral("QuorvelFC.Thinking"));
        // With the sign-in card at 0 and the messages at 1 the row goes in at 2, ahead of a queued
        // slot and the anchor.
        m_rowsLayout->insertWidget(m_rowsLayout->indexOf(m_messagesLayout->parentWidget()) + 1, m_thinking);
        m_thinking->show();
    }
    syncRows();
}

// Compares the slot now present with the model's text. Going from no text to "a", to "b" and back
// to none makes a slot, then swaps the content in that same slot, then sends it down.
void FCPTranscriptScrollView::syncQueued()
{
    if (!m_state)
        return;
    QuorvelDazovUreZezazadiModel &model = m_state->model();
    const std::optional<QString> &queued = model.queuedMessage();
    // A row still going down gives way at once to whatever comes next.
    discardLater(m_leavingQueued);
    m_leavingQueued = nullptr;
    if (m_queuedSlot && !queued) {
        // It goes back down before it is discarded; one not shown goes at once.
        if (m_queuedSlot->isHidden()) {
            discardLater(m_queuedSlot);
        } else {
            // The member that takes the slot over is a QPointer, because the slot is discarded
            // from its own signal and this pointer has to turn null by itself.
            m_leavingQueued = m_queuedSlot;
            m_queuedSlot->setPresent(false);
        }
        // Letting go here keeps the syncRows() call below from hiding the outgoing slot in
        // mid-motion, and makes a later follow-up start with a new slot.
        m_queuedSlot = nullptr;
        m_queued = nullptr;
    }
    if (queued) {
        m_queued = new FCPQueuedMessageRow(*queued, &model);
        m_queued->setObjectName(QStringLiteral("QuorvelFC.Queued"));
        // New words for a shown follow-up change in place (the former row may be the one whose
        // remove button led here); a new follow-up comes up.
        if (m_queuedSlot) {
            m_queuedSlot->setContent(m_queued);
        } else {
            m_queuedSlot = new SlideFadeSlot({SlideEdge::bottom, 1, queuedRowMotion, true, false, SlideDrawing::picture});
            SlideFadeSlot *slot = m_queuedSlot;
            // Captures the slot itself, not the member: by the time the signal comes, m_queuedSlot
            // is null or already names a newer slot.
            connect(slot, &SlideFadeSlot::left, this, [slot] { discardLater(slot); });
            slot->setContent(m_queued);
            m_rowsLayout->insertWidget(m_rowsLayout->indexOf(m_bottomAnchor), slot);
            slot->setPresent(true);
        }
    }
    syncRows();
}

// The bar's maximum plus its page step is the content height: 600 and 400 give 1000, and at value
// 600 a viewport of 400 ends at 1000 too, a distance of zero. The list's own height counts if it
// is larger, as when the bar's range has not caught up yet. Listeners hear of a change of band,
// not of each pixel.
void FCPTranscriptScrollView::trackBand()
{
    const QScrollBar *bar = verticalScrollBar();
    const double contentHeight = bar->maximum() + bar->pageStep();
    const double visibleMaxY = bar->value() + viewport()->height();
    const FCPTranscriptBottomDistanceBand band =
        transcriptBottomDistanceBand(widget() ? qMax<double>(contentHeight, widget()->height()) : 0, visibleMaxY);
    if (band == m_band)
        return;
    m_band = band;
    emit bandChanged(band);
}

// Wrapped text makes the height depend on the width, so it is asked for at the viewport's width
// where the layout supports that. The size check matters: a resize can lead to further layout
// requests, which come back here through eventFilter().
void FCPTranscriptScrollView::fitList()
{
    QWidget *list = widget();
    const int width = viewport()->width();
    const int height = list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
    if (list->size() != QSize(width, height))
        list->resize(width, height);
}

bool FCPTranscriptScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The request is observed, not consumed; it goes on to the base class and the list.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fitList();
    return QScrollArea::eventFilter(watched, event);
}

void FCPTranscriptScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new viewport width can wrap the rows differently, so the height has to be worked out
    // again, not just the width.
    fitList();
}

void FCPTranscriptScrollView::scrollToBottomLater(bool animated)
{
    // With this view as the timer's context, the call is dropped if the view is destroyed first,
    // as happens when the chat changes right after the request.
    QTimer::singleShot(0, this, [this, animated] {
        // Without this the bar's maximum could still be that of the old rows, and the scroll would
        // stop short of the newest one.
        settleLayouts();
        QScrollBar *bar = verticalScrollBar();
        m_scrollMotion.set(bar->value());
        if (animated)
            transition(m_scrollMotion, bar->maximum(), scrollToBottomMotion);
        else
            m_scrollMotion.set(bar->maximum());
        scrollFrame();
    });
}

// Serves both the ticker and the direct call above. A motion that is already settled, as in a jump
// without animation, lands at the end in a single call and never starts the ticker.
void FCPTranscriptScrollView::scrollFrame()
{
    QScrollBar *bar = verticalScrollBar();
    if (m_scrollMotion.isSettled()) {
        m_scrollTicker.stop();
        // Rows that grew meanwhile move the end: the motion ends at the end there is now.
        bar->setValue(bar->maximum());
        m_isAnimatingToEnd = false;
        updateScrollPhase();
        return;
    }
    bar->setValue(int(std::lround(m_scrollMotion.value())));
    if (!m_scrollTicker.isActive())
        m_scrollTicker.start();
    // The animated scroll to the end is a scroll phase of its own.
    m_isAnimatingToEnd = true;
    updateScrollPhase();
}

// Merges three independent causes into one signal, sent when the combined answer changes. A drag
// that begins during the animated scroll therefore brings no second report.
void FCPTranscriptScrollView::updateScrollPhase()
{
    const bool scrolling = m_isWheelScrolling || m_isDraggingBar || m_isAnimatingToEnd;
    if (scrolling == m_isScrolling)
        return;
    m_isScrolling = scrolling;
    emit scrollingChanged(scrolling);
}

bool FCPTranscriptScrollView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // The user's own scrolling takes over from a scroll to the end.
        m_scrollTicker.stop();
        m_scrollMotion.set(verticalScrollBar()->value());
        m_isAnimatingToEnd = false;
        // Gestures with phases say when a scroll starts and ends; plain wheel clicks do not.
        const Qt::ScrollPhase phase = static_cast<QWheelEvent *>(event)->phase();
        // The begin, update and momentum phases set the flag and the end phase clears it. An event
        // without a phase leaves it alone, since no end event would follow to clear it. Both flags
        // are settled before updateScrollPhase() runs, so a gesture that takes over from the
        // animation causes no brief idle report.
        if (phase != Qt::NoScrollPhase)
            m_isWheelScrolling = phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum;
        updateScrollPhase();
    }
    return QScrollArea::viewportEvent(event);
}

// The jump button is a child but not in the layout: it floats over the content, and
// placeJumpButton() positions it by hand.
QuorvelFCPTranscriptSection::QuorvelFCPTranscriptSection(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
    , m_stage(stage)
    , m_layout(new QVBoxLayout(this))
    , m_jumpButton(new JumpToLatestButton(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_jumpButton->setObjectName(QStringLiteral("jumpToLatest"));
    connect(m_jumpButton, &QAbstractButton::clicked, this, &QuorvelFCPTranscriptSection::scrollTranscriptToBottom);

    QuorvelDazovUreZezazadiModel &model = state.model();
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        // A local send scrolls to the end even if the user had scrolled away. Without a scroll
        // view there is nothing to do here, because sync() opens a new one at its end.
        if (field == Field::messages || field == Field::visibleTranscriptThreadID)
            sync();
        else if (field == Field::localSendScrollTick && m_scroll)
            scrollTranscriptToBottom();
    });
    connect(&state, &QuorvelFinalCutChatViewState::fieldChanged, this, [this](StateField field) {
        if (field == StateField::isTranscriptJumpToBottomButtonVisible)
            placeJumpButton();
    });
    sync();
}

void QuorvelFCPTranscriptSection::scrollTranscriptToBottom()
{
    if (!m_state || !m_scroll)
        return;
    // Goes through the view state, whose change signal leads to placeJumpButton() and starts the
    // exit, so the button need not wait for the list to come near its end.
    m_state->setIsTranscriptJumpToBottomButtonVisible(false);
    m_scroll->scrollToBottomLater(true);
}

// Has three outcomes: no messages brings the empty state, an unchanged thread keeps the present
// scroll view, and anything else builds a new one. Either child pointer is cleared as its widget
// is discarded, so at most one of the two is set afterwards.
void QuorvelFCPTranscriptSection::sync()
{
    if (!m_state)
        return;
    QuorvelDazovUreZezazadiModel &model = m_state->model();
    if (model.messages().isEmpty()) {
        if (m_scroll) {
            discardLater(m_scroll);
            m_scroll = nullptr;
        }
        if (!m_empty) {
            m_empty = new FCPTranscriptEmptyState(*m_state, m_stage);
            m_empty->setMinimumHeight(emptyStateMinimumHeight);
            m_layout->addWidget(m_empty);
        }
        placeJumpButton();
        return;
    }
    if (m_empty) {
        discardLater(m_empty);
        m_empty = nullptr;
    }
    // New messages in the same chat end here. The view listens to the model itself, and replacing
    // it would lose the user's scroll position.
    if (m_scroll && m_scroll->threadID() == model.visibleTranscriptThreadID())
        return;
    // Another chat gets a fresh scroll view: its own position and tracking, opening at its end.
    if (m_scroll)
        discardLater(m_scroll);
    m_scroll = new FCPTranscriptScrollView(*m_state, m_stage);
    m_layout->addWidget(m_scroll);
    // The present visibility is passed in along with the band, so the rule can let the answer
    // depend on both and not on the distance alone.
    connect(m_scroll, &FCPTranscriptScrollView::bandChanged, this, [this](FCPTranscriptBottomDistanceBand band) {
        if (m_state)
            m_state->setIsTranscriptJumpToBottomButtonVisible(
                jumpToLatestButtonVisibility(band, m_state->isTranscriptJumpToBottomButtonVisible()));
    });
    connect(m_scroll, &FCPTranscriptScrollView::scrollingChanged, this, [this](bool isScrolling) {
        if (m_state)
            m_state->setIsTranscriptHitTestingSuspended(isScrolling);
    });
    // A view replaced in the middle of a scroll may never report that the scroll ended. The flag
    // is cleared here, or the new view's rows could stay deaf to the mouse.
    m_state->setIsTranscriptHitTestingSuspended(false);
    m_scroll->scrollToBottomLater(false);
    placeJumpButton();
}

void QuorvelFCPTranscriptSection::placeJumpButton()
{
    auto *button = static_cast<JumpToLatestButton *>(m_jumpButton);
    const bool shows = m_state && m_scroll && m_state->isTranscriptJumpToBottomButtonVisible();
    // The circle sits 14 above the bottom edge; the button's margin holds its shadow.
    const int margin = (button->height() - jumpButtonSide) / 2;
    // In a section 500 high the margin is 6 and the button's top lands at 451. Its circle starts 3
    // lower, at 454, and ends at 486, which is 14 above the edge.
    button->move((width() - button->width()) / 2, height() - jumpButtonGap - jumpButtonSide - margin + 3);
    // A scroll view or empty state made after the button would otherwise lie on top of it.
    button->raise();
    // The first test is true when the button is heading the opposite way from what is wanted; the
    // second covers a hidden button that should show. In all other cases nothing is started, so
    // resizing the section does not restart a motion under way.
    if (shows == button->isLeaving() || (shows && button->isHidden()))
        button->setShown(shows);
}

void QuorvelFCPTranscriptSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeJumpButton();
}

} // namespace quorvel
