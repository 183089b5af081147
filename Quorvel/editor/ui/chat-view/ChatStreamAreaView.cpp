/*
 * Shows a chat thread as a scrolling list of message rows, with a queued message below them and a
 * floating button that leads to the end. Store signals lead to rebuildRows(), which asks the row
 * window for a range, reuses or makes a MessageRow for each id in it, fills the rows and gives
 * them back to be laid out. Scroll distances go through the visibility reducer to the button.
 * Jumps to the end are mostly deferred to the next turn of the event loop, so that they see the
 * new rows.
 */
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-view/ChatEmptyStateView.h"
#include "Quorvel/editor/ui/chat-view/attachments/ChatFileDropTarget.h"
#include "Quorvel/editor/ui/chat-view/ChatRowWindow.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaRenderCounter.h"
#include "Quorvel/editor/ui/chrome/CopyFeedback.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatScrollBottomObserver.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppNotifications.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Matches whole trimmed labels only, ellipsis included. liveDetailLog() leaves these placeholders
// out of the log.
bool isGenericStreamingLabel(const QString &trimmed)
{
    return trimmed == QStringLiteral("Thinking\u2026") || trimmed == QStringLiteral("Booting up\u2026") ||
           trimmed == QStringLiteral("Working\u2026");
}

} // namespace

// ---- Scroll-to-latest button --------------------------------------------------------------------

ChatScrollToLatestButton::ChatScrollToLatestButton(QWidget *parent, bool compact)
    : QAbstractButton(parent)
    , m_compact(compact)
    , m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
    , m_presenceFrames(new FrameTicker(this, [this] {
        if (!m_presence.isSettled())
            return true;
        // m_present is read when the animation ends, so a button asked back during its fade out is
        // not hidden by the earlier request.
        if (!m_present)
            hide(); // the fade out has ended
        return false;
    }))
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Scroll to latest message"));
    setMouseTracking(true); // the hover follows the face, not the room around it
}

QRectF ChatScrollToLatestButton::circleRect() const
{
    const int side = circleSize();
    // The column's face sits a point high in its frame, the full button's in the middle of its room.
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0 - (m_compact ? 1 : 0), side, side);
}

// The distance from the face's lower edge to the widget's, which placeScrollButton() takes off so
// that its inset is measured from the face.
int ChatScrollToLatestButton::roomBelowCircle() const
{
    return int(std::lround(height() - circleRect().bottom()));
}

bool ChatScrollToLatestButton::isOverCircle(QPointF pos) const
{
    // Compares squared lengths, which saves a root. For a face 30 wide the limit is 225: an offset
    // of (10, 10) gives 200 and is inside, (12, 12) gives 288 and is outside.
    const QRectF circle = circleRect();
    const QPointF offset = pos - circle.center();
    return QPointF::dotProduct(offset, offset) <= circle.width() * circle.width() / 4;
}

void ChatScrollToLatestButton::setPresent(bool present)
{
    // Nothing to do when the request is the current one and the widget already shows it. A compact
    // button that is fading out is still visible though m_present is false, so a repeated request
    // to hide must also return here and not restart the fade.
    if (present == m_present && (present == isVisible() || (m_compact && !present)))
        return;
    m_present = present;
    if (!m_compact) {
        setVisible(present);
        return;
    }
    // A button on its way out lets clicks through to the list below it, although it is still
    // painted.
    setAttribute(Qt::WA_TransparentForMouseEvents, !present);
    if (present)
        show();
    transition(m_presence, present ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.35});
    // If the value is already at its target there is no frame left to hide the widget, so it is
    // hidden here.
    if (m_presence.isSettled() && !present)
        hide();
    else
        m_presenceFrames->kick();
}

// Clicks in the corners and in the room kept for the shadow do not count, in line with the hover.
bool ChatScrollToLatestButton::hitButton(const QPoint &pos) const
{
    return isOverCircle(pos);
}

namespace {

// A blurred disc: solid within, fading out over `blur` around its edge.
void paintSoftDiscShadow(QPainter &painter, QPointF centre, double radius, double blur, const QColor &colour)
{
    // The gradient reaches half strength exactly on the disc's edge. For radius 14 and blur 6 the
    // outer radius is 20, the colour is full up to 11/20 = 0.55, half at 0.7 and clear at 1. The
    // max() below keeps the first stop from going negative when the blur is more than twice the
    // radius.
    const double outer = radius + blur;
    QRadialGradient shade(centre, outer);
    QColor clear = colour;
    clear.setAlphaF(0);
    QColor half = colour;
    half.setAlphaF(colour.alphaF() / 2);
    shade.setColorAt(0, colour);
    shade.setColorAt(std::max(0.0, radius - blur / 2) / outer, colour);
    shade.setColorAt(radius / outer, half);
    shade.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, outer, outer);
}

} // namespace

namespace {

// Blends alpha along with the colour, so a translucent rest colour can pass into a more opaque
// hovered one; t is expected in 0 to 1.
QColor mixed(const QColor &rest, const QColor &hovered, double t)
{
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

} // namespace

void ChatScrollToLatestButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_compact)
        painter.setOpacity(std::clamp(m_presence.value(), 0.0, 1.0));
    const QColor accent = SystemColors::accent();
    // Every part of the look moves from its rest value to its hovered one with the hover's ease.
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    const QRectF circle = circleRect();
    const double scale = m_compact ? 1.0 : 1.0 + 0.06 * t;
    // Moves the origin to the face's centre and back around the scaling, so that the face grows
    // evenly on the spot; otherwise it would drift away from the widget's top left corner.
    painter.translate(circle.center());
    painter.scale(scale, scale);
    painter.translate(-circle.center());
    // The shadow: a soft disc a little below; the column's is black and light (radius 3, 1 down),
    // the full button's black at rest (radius 6, 2 down) and accent when hovered (radius 10, 4 down).
    painter.setPen(Qt::NoPen);
    if (m_compact) {
        paintSoftDiscShadow(painter, circle.center() + QPointF(0, 1), circle.width() / 2, 3,
                            SystemColors::withOpacity(QColor(Qt::black), 0.2));
    } else {
        paintSoftDiscShadow(painter, circle.center() + QPointF(0, 2 + 2 * t), circle.width() / 2, 6 + 4 * t,
                            SystemColors::withOpacity(mixed(QColor(Qt::black), accent, t), 0.35));
    }
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, mixed(SystemColors::withOpacity(SystemColors::windowBackground(), 0.95),
                             SystemColors::withOpacity(accent, 0.85), t));
    fill.setColorAt(1, mixed(SystemColors::withOpacity(QColor(50, 50, 52), 0.9), SystemColors::withOpacity(accent, 0.65), t));
    painter.setBrush(fill);
    if (m_compact)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(mixed(SystemColors::withOpacity(Qt::white, 0.2), SystemColors::withOpacity(accent, 0.9), t),
                            1 + 0.2 * t));
    painter.drawEllipse(circle);
    QFont glyph = font();
    glyph.setPixelSize(m_compact ? 12 : 14);
    glyph.setWeight(QFont::DemiBold);
    painter.setFont(glyph);
    painter.setPen(mixed(SystemColors::primaryText(), QColor(Qt::white), t));
    painter.drawText(circle, Qt::AlignCenter, symbolGlyph(QStringLiteral("arrow.down")));
}

// Both mouse handlers call this for every move, so an unchanged state returns early and does not
// restart the ease. Without animation the value jumps to its end, as hideEvent() needs for a
// button that no longer paints.
void ChatScrollToLatestButton::setHovered(bool hovered, bool animated)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    if (animated) {
        transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.14});
        m_hoverFrames->kick();
    } else {
        m_hover.set(hovered ? 1.0 : 0.0);
    }
    update();
}

void ChatScrollToLatestButton::enterEvent(QEnterEvent *event)
{
    setHovered(isOverCircle(event->position()), true);
}

void ChatScrollToLatestButton::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(isOverCircle(event->position()), true);
    QAbstractButton::mouseMoveEvent(event);
}

void ChatScrollToLatestButton::leaveEvent(QEvent *)
{
    setHovered(false, true);
}

void ChatScrollToLatestButton::hideEvent(QHideEvent *)
{
    // A removed button comes back at rest.
    setHovered(false, false);
}

// ---- One message row ----------------------------------------------------------------------------

class ChatStreamAreaView::MessageRow : public QWidget {
public:
    // Builds the part of a row that depends on the role, which is why a message whose role changes
    // needs a new row. The bubble stands above a footer, and the footer starts empty: apply() puts
    // the chip and the copy button there when they are wanted.
    MessageRow(bool isUser, const Options &options, QWidget *parent) : QWidget(parent), m_isUser(isUser)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(options.sideInset, 0, options.sideInset, 0);
        row->setSpacing(0);
        m_column = new QWidget(this);
        auto *column = new QVBoxLayout(m_column);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(isUser ? options.userFooterGap : 4);
        m_bubble = new ChatBubble({}, m_column, options.bubble);
        const Qt::Alignment side = isUser ? Qt::AlignRight : Qt::AlignLeft;
        // A reply has no bubble of its own: it takes the column's width, so its text wraps only at
        // the column's edge, never at the narrower width a wrapping label would ask for.
        column->addWidget(m_bubble, 0, isUser ? side : Qt::Alignment());
        m_footer = new QWidget(m_column);
        m_footerRow = new QHBoxLayout(m_footer);
        m_footerRow->setContentsMargins(0, 0, 0, 0);
        m_footerRow->setSpacing(4);
        column->addWidget(m_footer, 0, side);
        m_copiedDuration = options.copiedFeedbackDuration;
        m_plainCopyButton = options.plainCopyButton;
        // Only a reply that does not fill its row has a width cap, and the cap depends on the
        // area's width, so it is set in apply() and not here.
        m_capsReplyWidth = !isUser && !options.replyFillsRow;
        if (isUser) {
            if (options.userColumnMaximumWidth > 0)
                m_column->setMaximumWidth(options.userColumnMaximumWidth);
            row->addSpacing(options.userLeadingSpace);
            // The stretch must stay the item directly before the column, because
            // placeUserContent() finds it by that position.
            row->addStretch(1);
            row->addWidget(m_column, 0, Qt::AlignVCenter);
        } else if (options.replyFillsRow) {
            row->addWidget(m_column, 1);
            row->addSpacing(options.replyTrailingSpace);
        } else {
            // The column grows to its cap (set in apply) and the row's rest stays empty beside it.
            row->addWidget(m_column, 1);
            row->addSpacing(options.replyTrailingSpace);
            row->addStretch(0);
        }
    }

    bool isUser() const { return m_isUser; }
    ChatBubble *bubble() const { return m_bubble; }
    QWidget *footer() const { return m_footer; }
    CopyMessageButton *copy() const { return m_copy; }
    ChatFeedbackChip *chip() const { return m_chip; }

    // Brings an existing row up to date and may be called any number of times. The chip and the
    // copy button are made when first needed and deleted when no longer shown. `onSelect` is taken
    // only when a chip is made, so a later call does not replace it; this works because a row
    // stays with one message id.
    void apply(ChatBubble::Inputs inputs, bool showsChip, std::optional<ChatFeedbackSentimentModel> selection,
               std::function<void(ChatFeedbackSentimentModel)> onSelect, bool showsCopy, std::function<void()> onCopy,
               int areaWidth)
    {
        // Never below 720: an area 1000 wide gives 850, one 600 wide gives 510 and so 720, and the
        // row itself then sets the limit.
        if (m_capsReplyWidth)
            m_column->setMaximumWidth(std::max(int(0.85 * areaWidth), 720));
        if (m_isUser)
            placeUserContent(inputs.interruptionStatus != ChatInterruptionStatus::healthy);
        m_bubble->setInputs(std::move(inputs));
        m_onCopy = std::move(onCopy);
        if (showsChip && !m_chip) {
            m_chip = new ChatFeedbackChip(selection, std::move(onSelect), m_footer);
            m_footerRow->insertWidget(0, m_chip);
        } else if (!showsChip && m_chip) {
            delete m_chip;
            m_chip = nullptr;
        }
        if (m_chip)
            m_chip->setSelection(selection);
        if (showsCopy && !m_copy) {
            // The button calls whatever m_onCopy holds at the click, so a later apply() can change
            // the action without a new button.
            m_copy = new CopyMessageButton([this] {
                if (m_onCopy)
                    m_onCopy();
            }, m_footer, m_copiedDuration);
            m_copy->setPlain(m_plainCopyButton);
            m_footerRow->addWidget(m_copy);
        } else if (!showsCopy && m_copy) {
            delete m_copy;
            m_copy = nullptr;
        }
        // An empty footer is hidden so that the column adds neither its height nor the spacing
        // above it.
        m_footer->setVisible(m_chip || m_copy);
    }

private:
    // A user's text bubble hugs its text on the trailing side; a status pill instead stands at the
    // leading edge of the user column at its full width, as in a reply's row.
    void placeUserContent(bool showsPill)
    {
        if (showsPill == m_userShowsPill)
            return;
        m_userShowsPill = showsPill;
        auto *row = static_cast<QHBoxLayout *>(layout());
        // Swaps the stretch between the empty space and the column. For text the space takes the
        // spare width and the bubble is pushed to the right; for a pill the column takes it and
        // the bubble fills the column, as it has no alignment.
        const int stretchIndex = row->indexOf(m_column) - 1;
        row->setStretch(stretchIndex, showsPill ? 0 : 1);
        row->setStretch(stretchIndex + 1, showsPill ? 1 : 0);
        m_column->layout()->setAlignment(m_bubble, showsPill ? Qt::Alignment() : Qt::Alignment(Qt::AlignRight));
    }

    bool m_isUser;
    // Must start false, because the constructor lays the row out for text and placeUserContent()
    // acts only on a change.
    bool m_userShowsPill = false;
    bool m_capsReplyWidth = false;
    std::chrono::milliseconds m_copiedDuration{};
    bool m_plainCopyButton = false;
    QWidget *m_column;
    ChatBubble *m_bubble;
    QWidget *m_footer;
    QHBoxLayout *m_footerRow;
    // Null while not shown. The footer is the parent of this and of the copy button, so both go
    // with the row.
    ChatFeedbackChip *m_chip = nullptr;
    CopyMessageButton *m_copy = nullptr;
    std::function<void()> m_onCopy;
};

// ---- The area -----------------------------------------------------------------------------------

ChatStreamAreaView::Options::Options() = default;

// Starts from the default options and replaces those that differ for the compact layout; an option
// not named here keeps its default.
ChatStreamAreaView::Options ChatStreamAreaView::Options::column()
{
    Options column;
    column.bubble = ChatBubble::Options::column();
    column.contentMargins = QMargins(12, 12, 12, 12);
    column.rowSpacing = 14;
    column.sideInset = 0;
    column.userLeadingSpace = 24;
    column.replyTrailingSpace = 24;
    column.userFooterGap = 4;
    // Caps the whole user column, and through makeQueuedRow() the queued bubble as well, so the
    // two line up.
    column.userColumnMaximumWidth = 260;
    column.replyFillsRow = true;
    column.removeGlyphSize = 14;
    column.scrollButtonInset = 8;
    column.copiedFeedbackDuration = std::chrono::milliseconds(1100);
    column.plainCopyButton = true;
    column.interruptedPromptsShowTheirText = false;
    column.copiesStreamingReply = true;
    column.showsEmptyState = true;
    column.jumpsAsTurnsGo = true;
    column.opensAtNewest = true;
    column.compactScrollButton = true;
    // The counter is shared by the whole process, so a view with these options leaves the other's
    // figures alone.
    column.countsEvaluations = false;
    return column;
}

// The order matters near the end: the window is reset before the first rebuildRows(), since that
// asks it for a range, and the scroll button exists before anything can refresh it. Signals are
// connected before the first fill, and the handlers' reference values are read from the store at
// that moment.
ChatStreamAreaView::ChatStreamAreaView(ChatStore &store, QPointer<SwiftUIWindowHost> chatAssetPreviewHost,
                                       Actions actions, std::shared_ptr<ChatViewTestingHook> testingHook,
                                       QWidget *parent, Options options)
    : QWidget(parent), m_store(store), m_previewHost(std::move(chatAssetPreviewHost)), m_actions(std::move(actions)),
      m_testingHook(std::move(testingHook)), m_options(std::move(options)),
      m_chatAutoScrollEnabled(StandardDefaults::boolValue(chatAutoScrollEnabledKey))
{
    // Without a drop action there is no drop target.
    if (m_actions.onDropURLs)
        new ChatFileDropTarget(this, m_actions.onDropURLs);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (m_options.showsEmptyState) {
        m_empty = new ChatEmptyStateView(this);
        m_stack->addWidget(m_empty);
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("chatStreamScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(m_options.contentMargins);
    column->setSpacing(m_options.rowSpacing);
    // The message rows get a layout of their own because the row window empties and refills it on
    // each arrangement; the queued row and the anchor sit outside it and are left in place.
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(m_options.rowSpacing);
    column->addLayout(m_rows);
    column->addWidget(makeQueuedRow());
    m_bottomAnchor = new QWidget(m_content);
    m_bottomAnchor->setObjectName(QStringLiteral("chatScrollBottomAnchor"));
    // A thin marker after the last content, which scrollToBottom() brings into view.
    m_bottomAnchor->setFixedHeight(1);
    column->addWidget(m_bottomAnchor);
    // Takes the spare height when the thread is shorter than the view, so that the rows keep to
    // the top and are not spread apart.
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // after setWidget, which turns it on: the host's ground shows
    m_stack->addWidget(m_scroll);
    // The anchor hears of a scroll before the row window does: a scroll far from the rows made
    // rebuilds them at once, and the anchor must know by then that the reader left the end, or it
    // would pull the list back there.
    m_bottomAnchorModifier = new ChatAutoScrollBottomAnchor(m_scroll, m_chatAutoScrollEnabled);
    m_window = new ChatRowWindow(m_scroll, m_rows, [this] { rebuildRows(); });
    m_window->reset(opensAtEnd());

    m_scrollButton = new ChatScrollToLatestButton(this, m_options.compactScrollButton);
    m_scrollButton->setObjectName(QStringLiteral("scrollToLatestButton"));
    m_scrollButton->hide();
    connect(m_scrollButton, &QAbstractButton::clicked, this, &ChatStreamAreaView::tapScrollToLatest);

    connectStore();
    observeProjectCommands();
    installBottomObserver();
    rebuildRows();
    refreshQueuedRow();
    // A list anchored to its end opens there, once the area has its size; another at its start.
    if (opensAtEnd())
        scheduleScrollToBottom();
}

ChatStreamAreaView::~ChatStreamAreaView()
{
    // The registered handlers hold this view's pointer, so they are removed before it goes.
    for (NotificationCenter::Token token : std::as_const(m_notificationTokens))
        NotificationCenter::defaultCenter().removeObserver(token);
}

// The queued message: "Queued" over its bubble and the remove button, on the trailing side.
QWidget *ChatStreamAreaView::makeQueuedRow()
{
    // It comes up from its bottom edge fading in, on the platform's default ease-in-out; its room
    // is there at once and stays until it has gone.
    m_queuedRow = new SlideFadeSlot({SlideEdge::bottom, 1, {KitCurve::easeInOut, 0.35}, true, false}, m_content);
    m_queuedRow->setObjectName(QStringLiteral("queuedMessageRow"));
    m_queuedRow->setContent(new QWidget);
    QWidget *body = m_queuedRow->content();
    auto *queuedRow = new QHBoxLayout(body);
    queuedRow->setContentsMargins(m_options.sideInset, 0, m_options.sideInset, 0);
    queuedRow->addSpacing(m_options.userLeadingSpace);
    queuedRow->addStretch(1);
    auto *queuedColumn = new QVBoxLayout;
    queuedColumn->setSpacing(4);
    auto *queuedTitle = new QLabel(QStringLiteral("Queued"), body);
    QFont titleFont = queuedTitle->font();
    titleFont.setPixelSize(11);
    titleFont.setWeight(QFont::Medium);
    queuedTitle->setFont(titleFont);
    queuedTitle->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColors::secondaryText().name(QColor::HexArgb)));
    queuedColumn->addWidget(queuedTitle, 0, Qt::AlignRight);
    auto *queuedBubbleRow = new QHBoxLayout;
    queuedBubbleRow->setSpacing(6);
    m_queuedText = new QLabel(body);
    m_queuedText->setObjectName(QStringLiteral("queuedMessageText"));
    m_queuedText->setTextFormat(Qt::PlainText);
    m_queuedText->setFont(Theme::font(Theme::Fonts::body)); // the system font, as the messages above it
    m_queuedText->setWordWrap(true);
    // The column's cap wins when there is one; otherwise the bubble's own maximum applies.
    // refreshQueuedRow() reads this width back as its upper limit.
    const int bubbleWidth = m_options.userColumnMaximumWidth > 0 ? m_options.userColumnMaximumWidth
                                                                 : m_options.bubble.userMaximumWidth;
    m_queuedText->setMaximumWidth(bubbleWidth);
    m_queuedText->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,217); padding: 12px %1px;")
                                    .arg(m_options.bubble.horizontalInset));
    ContinuousPlate::under(m_queuedText, QColor(142, 142, 147, 89), m_options.bubble.cornerRadius);
    queuedBubbleRow->addWidget(m_queuedText, 0, Qt::AlignTop);
    auto *remove = new QToolButton(body);
    remove->setObjectName(QStringLiteral("removeQueuedMessage"));
    remove->setAutoRaise(true);
    remove->setText(symbolGlyph(QStringLiteral("xmark.circle.fill")));
    QFont removeFont = remove->font();
    removeFont.setPixelSize(m_options.removeGlyphSize);
    remove->setFont(removeFont);
    // A plain button: the symbol alone, with no plate or outline under the pointer.
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                              .arg(SystemColors::withOpacity(SystemColors::secondaryText(), 0.7).name(QColor::HexArgb)));
    hoverTooltip(remove, QStringLiteral("Remove queued message"));
    m_removeQueued = remove;
    // The click only clears the message in the thread's state; hiding the row is left to
    // refreshQueuedRow(). Without an active thread it does nothing.
    connect(remove, &QToolButton::clicked, this, [this] {
        if (const auto active = m_store.threads().activeThreadId())
            m_store.threads().mutateThreadState(*active, [](ThreadEphemeralState &state) { state.queuedMessage.reset(); });
    });
    queuedBubbleRow->addWidget(remove, 0, Qt::AlignTop);
    queuedColumn->addLayout(queuedBubbleRow);
    queuedRow->addLayout(queuedColumn);
    return m_queuedRow;
}

void ChatStreamAreaView::connectStore()
{
    ChatStreamState &stream = m_store.streamState();
    // The handlers below compare against these values to tell what changed, so they must hold the
    // state from before the first signal.
    m_lastMessageCount = stream.values().messages.size();
    m_lastBusy = stream.values().isBusy;
    m_activeThreadId = m_store.threadChromeState().activeThreadId();
    for (auto signal : {&ChatStreamState::messagesChanged, &ChatStreamState::isBusyChanged,
                        &ChatStreamState::streamingAssistantMessageIdChanged, &ChatStreamState::feedbackSelectionsChanged})
        connect(&stream, signal, this, &ChatStreamAreaView::rebuildRows);
    // A log that does not follow the stream state itself is rebuilt from the thought and the label.
    if (!m_options.bubble.logFollowsStream)
        for (auto signal : {&ChatStreamState::streamingLabelChanged, &ChatStreamState::streamingThoughtChanged})
            connect(&stream, signal, this, &ChatStreamAreaView::rebuildRows);
    // Connected after rebuildRows(), and Qt calls slots in the order of connection, so the rows
    // are up to date by the time the count is looked at and a scroll is scheduled.
    connect(&stream, &ChatStreamState::messagesChanged, this, &ChatStreamAreaView::messageCountChanged);
    // A message that changed without a row made for it shows nothing new.
    connect(&stream, &ChatStreamState::messageChanged, this, [this](const QUuid &id) {
        if (m_messageRows.contains(id))
            rebuildRows();
    });
    connect(&stream, &ChatStreamState::isBusyChanged, this, &ChatStreamAreaView::busyChanged);
    connect(&m_store.attachmentState(), &ChatAttachmentState::attachedAssetsChanged, this, &ChatStreamAreaView::rebuildRows);
    connect(&m_store.composerState(), &ChatComposerState::queuedMessageChanged, this, &ChatStreamAreaView::refreshQueuedRow);
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this,
            &ChatStreamAreaView::activeThreadChanged);
}

// The menu bar's project commands, for a screen that shows the sheets.
void ChatStreamAreaView::observeProjectCommands()
{
    auto &center = NotificationCenter::defaultCenter();
    const auto observe = [&](const QString &name, std::function<void()> ChatStreamAreaView::Actions::*request) {
        // An action that is not set at construction gets no observer. For the others the handler
        // looks the action up in m_actions when the command arrives.
        if (!(m_actions.*request))
            return;
        m_notificationTokens.append(center.addObserver(
            name, [this, request](const QString &, const QVariantMap &) { (m_actions.*request)(); }, this));
    };
    observe(AppNotifications::newProjectChat, &Actions::showNewProjectSheet);
    observe(AppNotifications::openProjectChat, &Actions::showProjectPicker);
    observe(AppNotifications::saveProjectChat, &Actions::showSaveDraftSheet);
}

void ChatStreamAreaView::installBottomObserver()
{
    if (m_chatAutoScrollEnabled && !m_bottomObserver) {
        m_bottomObserver = new ChatScrollBottomObserver([this](double distance) { reduceDistanceToBottom(distance); },
                                                        m_content);
        // Takes no room in the content; it is there to report distances, not to be seen.
        m_bottomObserver->setFixedSize(0, 0);
        m_bottomObserver->attachToEnclosingScrollView();
    } else if (!m_chatAutoScrollEnabled && m_bottomObserver) {
        delete m_bottomObserver;
    }
}

void ChatStreamAreaView::setChatAutoScrollEnabled(bool enabled)
{
    if (m_chatAutoScrollEnabled == enabled)
        return;
    m_chatAutoScrollEnabled = enabled;
    m_bottomAnchorModifier->setEnabled(enabled);
    // With the setting off no more distances arrive, so the last state would go stale; starting
    // afresh keeps an old one from bringing the button back when the setting is turned on again.
    if (!enabled)
        m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    installBottomObserver();
    refreshScrollButton();
}

// Sets the message count at which a send is taken to have reached the list. messageCountChanged()
// then scrolls to the end once and clears it; nullopt means no send is awaited.
void ChatStreamAreaView::setPendingSendScrollMessageCount(std::optional<qint64> count)
{
    m_pendingSendScrollMessageCount = count;
}

void ChatStreamAreaView::reduceDistanceToBottom(double distance)
{
    const auto next = ChatScrollToLatestVisibilityReducer::reduce(m_scrollButtonState, distance);
    // Distances arrive throughout a scroll, but the button needs work only when one of the state's
    // flags changes.
    if (next == m_scrollButtonState)
        return;
    m_scrollButtonState = next;
    refreshScrollButton();
}

bool ChatStreamAreaView::showsScrollToLatestButton() const
{
    // The messages are checked separately because the reducer knows only distances and its state
    // can outlast an emptied list.
    return m_chatAutoScrollEnabled && m_scrollButtonState.shouldShowButton &&
           !m_store.streamState().values().messages.isEmpty();
}

void ChatStreamAreaView::tapScrollToLatest()
{
    // The suppression is set before the scroll begins, as the glide itself reports large distances
    // that would otherwise show the button again.
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::tapped(m_scrollButtonState);
    refreshScrollButton();
    animateScrollToBottom();
}

// Animates a share from 0 to 1 instead of a scroll value, so that the target may move while the
// glide runs. With reduced motion it jumps. A second call during a glide starts again from the
// current position and reuses the same ticker.
void ChatStreamAreaView::animateScrollToBottom()
{
    if (reducesMotion()) {
        scrollToBottom();
        return;
    }
    // The rows on the way are made as the list passes them; the last frame lands on the end's.
    m_bottomGlideFrom = m_scroll->verticalScrollBar()->value();
    m_bottomGlide.set(0);
    transition(m_bottomGlide, 1, scrollToLatestTiming());
    if (!m_bottomGlideFrames)
        m_bottomGlideFrames = new FrameTicker(this, [this] { return stepScrollToBottom(); });
    m_bottomGlideFrames->kick();
}

bool ChatStreamAreaView::stepScrollToBottom()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Towards the end as it is now: rows that came meanwhile are part of the way.
    const double share = std::clamp(m_bottomGlide.value(), 0.0, 1.0);
    // From 1000 towards a maximum of 3000, half way is 2000; if the list grows to 3400 meanwhile,
    // the same share gives 2200.
    bar->setValue(int(std::lround(m_bottomGlideFrom + (bar->maximum() - m_bottomGlideFrom) * share)));
    if (!m_bottomGlide.isSettled())
        return true;
    // The last step is a full jump, which also makes the final rows if the window does not yet
    // hold them.
    scrollToBottom();
    return false;
}

bool ChatStreamAreaView::showsEmptyState() const
{
    return m_empty && m_store.streamState().values().messages.isEmpty();
}

QLabel *ChatStreamAreaView::emptyStateHintLabel() const
{
    return m_empty ? m_empty->hintLabel() : nullptr;
}

void ChatStreamAreaView::updateEmptyStateHintRotation(bool active)
{
    if (m_empty)
        m_empty->updateHintRotation(active);
}

int ChatStreamAreaView::emptyStateHintIndex() const
{
    return m_empty ? m_empty->hintIndex() : 0;
}

bool ChatStreamAreaView::isEmptyStateHintRotating() const
{
    return m_empty && m_empty->isHintRotating();
}

// Joins the thought, the message text and the current label, one below the other, leaving out
// empty parts. The label is dropped when it is a placeholder or only repeats the last line: text
// ending in the line "Editing script" with the label "Editing script" shows it once. The last line
// comes from the text, or from the thought when there is no text.
QString ChatStreamAreaView::liveDetailLog(const ChatStreamState::Values &stream, const ChatMessageModel &message)
{
    QStringList lines;
    if (!stream.streamingThought.isEmpty())
        lines.append(stream.streamingThought);
    if (!message.text.isEmpty())
        lines.append(message.text);
    const QString &label = stream.streamingLabel;
    if (!label.isEmpty()) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(label);
        const QString lastLine =
            lines.isEmpty() ? QString() : Text::trimmingWhitespaceAndNewlines(lines.last().split(QLatin1Char('\n')).last());
        if (!isGenericStreamingLabel(trimmed) && trimmed != lastLine)
            lines.append(label);
    }
    return displayedThought(lines.join(QLatin1Char('\n')));
}

// For the roles user, assistant, assistant, user this is true at index 2 only. rebuildRows() uses
// it to give a run of replies one feedback chip, under its last message. An index outside the list
// gives false.
bool ChatStreamAreaView::isLastInAssistantRun(const QList<ChatMessageModel> &messages, qsizetype index)
{
    if (index < 0 || index >= messages.size() || messages[index].role != ChatRoleModel::assistant)
        return false;
    return index + 1 == messages.size() || messages[index + 1].role != ChatRoleModel::assistant;
}

bool ChatStreamAreaView::isStreamingAssistantMessage(const ChatStreamState::Values &stream,
                                                     const ChatMessageModel &message)
{
    // The id alone is not enough: a message counts as streaming only while the stream is busy.
    return stream.isBusy && stream.streamingAssistantMessageId && *stream.streamingAssistantMessageId == message.id;
}

void ChatStreamAreaView::copyToPasteboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(CopyFeedback::normalizedLineEnds(text));
}

// Null for a message outside the made rows, even though it is in the thread. The lookups below
// share this, and the pointers they return last only until a rebuild drops the row.
ChatBubble *ChatStreamAreaView::bubble(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row ? row->bubble() : nullptr;
}

QWidget *ChatStreamAreaView::footer(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    // Visibility is asked relative to the row, so the answer does not depend on whether the window
    // itself is on screen.
    return row && row->footer()->isVisibleTo(row) ? row->footer() : nullptr;
}

CopyMessageButton *ChatStreamAreaView::copyButton(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row ? row->copy() : nullptr;
}

ChatFeedbackChip *ChatStreamAreaView::feedbackChip(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row ? row->chip() : nullptr;
}

// Translates a message into what its bubble shows. A streamed reply is marked as loading and fills
// `detailLog`; any other message fills `text` instead, so the two are not set together.
ChatBubble::Inputs ChatStreamAreaView::bubbleInputs(const ChatStreamState::Values &stream, const ChatMessageModel &message,
                                                    bool streamed) const
{
    const bool isUser = message.role == ChatRoleModel::user;
    ChatBubble::Inputs inputs;
    inputs.messageId = message.id;
    inputs.isUser = isUser;
    inputs.testingHook = m_testingHook;
    // Reporting a user's message as healthy makes its row show the text and not a status pill, and
    // rebuildRows() then offers the copy button for it too.
    inputs.interruptionStatus =
        isUser && m_options.interruptedPromptsShowTheirText ? ChatInterruptionStatus::healthy : message.interruptionStatus;
    inputs.attachedAssets = m_store.attachmentState().attachedAssets();
    inputs.previewWindowHost = m_previewHost;
    if (streamed) {
        inputs.isLoading = true;
        // A bubble that follows the stream gets the state itself and updates its own log.
        // Otherwise the log is a finished string, which is why connectStore() rebuilds on label
        // and thought changes in that case.
        if (m_options.bubble.logFollowsStream) {
            inputs.detailLog = message.text;
            inputs.streamStateForStreaming = &m_store.streamState();
        } else {
            inputs.detailLog = liveDetailLog(stream, message);
        }
    } else {
        inputs.text = message.text;
    }
    // Code blocks can be copied from finished replies only. The action is checked at the click and
    // may be unset.
    if (message.role == ChatRoleModel::assistant && !streamed)
        inputs.onCopyCodeBlock = [this](const QString &code) {
            if (m_actions.onCopyText)
                m_actions.onCopyText(code);
        };
    return inputs;
}

// Looks the message up at the click and so copies its present text, not that of the last rebuild.
// If the message has gone, nothing is copied.
void ChatStreamAreaView::copyMessage(const QUuid &messageId) const
{
    if (!m_actions.onCopyText)
        return;
    for (const ChatMessageModel &message : m_store.streamState().values().messages)
        if (message.id == messageId)
            return m_actions.onCopyText(message.text);
}

// Makes the rows match the store, and can be called at any time, also by the row window during a
// scroll. Rows are moved from m_messageRows to `kept` as they are reused; what remains in the old
// map has left the range and is deleted. Reuse keeps a row's widgets alive across streamed
// updates.
void ChatStreamAreaView::rebuildRows()
{
    if (m_options.countsEvaluations)
        ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation();
    const ChatStreamState::Values &stream = m_store.streamState().values();
    if (m_empty)
        m_stack->setCurrentWidget(stream.messages.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
    // One row per id (the first message with it), and rows only for those in view and near it;
    // the rest are the window's spacers.
    const QList<QUuid> ids = m_store.streamState().rowIDs(); // shared, not copied
    // Row k shows the message at messageIndexes[k]; the two positions differ once an id occurs
    // twice. With ids a, b, a, c the rows are a, b, c and the indexes 0, 1, 3.
    const QList<qsizetype> messageIndexes = m_store.streamState().rowMessageIndexes();
    const auto [first, end] = m_window->range(ids);
    QHash<QUuid, MessageRow *> kept;
    QList<QWidget *> ordered;
    for (qsizetype k = first; k < end; ++k) {
        const qsizetype i = messageIndexes[k];
        const ChatMessageModel &message = stream.messages[i];
        const bool isUser = message.role == ChatRoleModel::user;
        MessageRow *row = m_messageRows.take(message.id);
        // A row's layout is fixed for its role when it is made, so it cannot be turned into the
        // other kind.
        if (row && row->isUser() != isUser) {
            delete row;
            row = nullptr;
        }
        if (!row)
            row = new MessageRow(isUser, m_options, m_content);
        kept.insert(message.id, row);
        ordered.append(row);

        const bool streamed = isStreamingAssistantMessage(stream, message);
        ChatBubble::Inputs inputs = bubbleInputs(stream, message, streamed);
        const bool healthy = inputs.interruptionStatus == ChatInterruptionStatus::healthy;
        // The chip waits until the reply is finished, while the copy button may show earlier if
        // the options allow it. An interrupted message has neither.
        const bool showsChip = healthy && !streamed && isLastInAssistantRun(stream.messages, i);
        const bool showsCopy = healthy && (!streamed || m_options.copiesStreamingReply);
        const auto found = stream.feedbackSelections.constFind(message.id);
        const std::optional<ChatFeedbackSentimentModel> selection =
            found == stream.feedbackSelections.constEnd() ? std::nullopt : std::optional(*found);
        // The callbacks keep the id by value, since the message reference may no longer be valid
        // when a button is pressed.
        const QUuid id = message.id;
        row->apply(std::move(inputs), showsChip, selection,
                   [this, id](ChatFeedbackSentimentModel sentiment) { m_store.messageFeedback().setFeedback(sentiment, id); }, showsCopy,
                   [this, id] { copyMessage(id); }, width());
    }
    for (MessageRow *gone : std::as_const(m_messageRows))
        delete gone;
    m_messageRows = std::move(kept);
    // Comes after every row has its new content, because the window measures the widgets here to
    // size itself and its spacers.
    m_window->arrange(ids, first, ordered);
    refreshScrollButton();
}

void ChatStreamAreaView::refreshQueuedRow()
{
    const auto &queued = m_store.composerState().queuedMessage();
    // A leaving row keeps its text while it goes.
    if (queued) {
        m_queuedText->setText(*queued);
        // As wide as its longest line and its insets, up to the bubble's width; then it wraps (a
        // wrapping label would otherwise take a narrow width of its own choosing). The label's own
        // wrapping decides what fits: the narrowest width at which it is as short as at the cap.
        const QFontMetrics metrics(m_queuedText->font());
        int longest = 0;
        for (const QString &line : queued->split(QLatin1Char('\n')))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const int cap = m_queuedText->maximumWidth();
        const int atCap = m_queuedText->heightForWidth(cap);
        // With a longest line of 100, insets of 12 and a cap of 260 this starts at 100 + 1 + 24 =
        // 125. The loop then widens it by up to two average characters until the text is no taller
        // than at the cap. If that is not enough, the cap itself is used.
        int width = std::min(longest + 1 + 2 * m_options.bubble.horizontalInset, cap);
        for (const int last = std::min(width + 2 * metrics.averageCharWidth(), cap);
             width < last && m_queuedText->heightForWidth(width) > atCap;)
            ++width;
        m_queuedText->setMinimumWidth(m_queuedText->heightForWidth(width) > atCap ? cap : width);
    }
    m_queuedRow->setPresent(queued.has_value());
}

// Reacts to the number of messages, not their content, as messagesChanged also fires when the
// count is the same. With a pending count of 5, going from 4 to 5 messages clears it and scrolls;
// a jump straight to 6 does so as well, because the test is "at least".
void ChatStreamAreaView::messageCountChanged()
{
    const qsizetype count = m_store.streamState().values().messages.size();
    if (count == m_lastMessageCount)
        return;
    const qsizetype before = m_lastMessageCount;
    m_lastMessageCount = count;
    if (m_options.jumpsAsTurnsGo && before == 0 && count > 0)
        scheduleScrollToBottom();
    if (m_pendingSendScrollMessageCount && count >= *m_pendingSendScrollMessageCount) {
        clearPendingSendScroll();
        scheduleScrollToBottom(true);
    }
    refreshScrollButton();
}

void ChatStreamAreaView::busyChanged()
{
    const bool busy = m_store.streamState().values().isBusy;
    // Acts only on the change from busy to idle, that is, when a turn has ended.
    if (m_options.jumpsAsTurnsGo && m_lastBusy && !busy)
        scheduleScrollToBottom();
    m_lastBusy = busy;
}

// Drops everything that belonged to the former thread: the awaited send, the button's state and
// the row heights. The message count is taken from the store as it is now, so the switch itself is
// not mistaken for a first message if the new list is already in place.
void ChatStreamAreaView::activeThreadChanged()
{
    const auto active = m_store.threadChromeState().activeThreadId();
    if (active == m_activeThreadId)
        return;
    m_activeThreadId = active;
    clearPendingSendScroll();
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    m_lastMessageCount = m_store.streamState().values().messages.size();
    // A fresh list: at its newest message when it is anchored to its end, else at its start.
    const bool atEnd = opensAtEnd();
    m_window->reset(atEnd);
    // Set before the rebuild, which picks its rows by the scroll position; the former thread's
    // position would select the wrong ones.
    if (!atEnd)
        m_scroll->verticalScrollBar()->setValue(0);
    rebuildRows();
    refreshScrollButton();
    if (atEnd)
        scheduleScrollToBottom();
}

// Also tells the owner, so that its copy of the pending count can be cleared. The owner hears of
// it on each thread switch, even with no send pending.
void ChatStreamAreaView::clearPendingSendScroll()
{
    m_pendingSendScrollMessageCount.reset();
    if (m_actions.pendingSendScrollCleared)
        m_actions.pendingSendScrollCleared();
}

void ChatStreamAreaView::scheduleScrollToBottom(bool afterSend)
{
    // After the current update, once the new rows are laid out.
    QTimer::singleShot(0, this, [this, afterSend] {
        if (afterSend)
            ++m_sendScrollCount;
        scrollToBottom();
    });
}

void ChatStreamAreaView::scrollToBottom()
{
    ++m_bottomJumpCount;
    m_bottomGlide.set(1); // a jump ends a glide under way
    // If the newest rows have no widgets, the window is pinned so that its next range is the end
    // of the list, and the rows are made now. Without this the jump would stop at the bottom
    // spacer.
    if (m_window->end() < m_window->count()) {
        m_window->pinToEnd();
        rebuildRows();
    }
    // Lays the content out first, so that the scroll bar's maximum read below takes in the latest
    // heights.
    m_content->layout()->activate();
    m_scroll->ensureWidgetVisible(m_bottomAnchor, 0, 0);
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

void ChatStreamAreaView::refreshScrollButton()
{
    m_scrollButton->setPresent(showsScrollToLatestButton());
    // Placed again at each showing and raised, because it lies over the scroll area without being
    // part of a layout.
    if (m_scrollButton->isPresent()) {
        placeScrollButton();
        m_scrollButton->raise();
    }
}

void ChatStreamAreaView::placeScrollButton()
{
    // The inset lies below the round face, and its shadow's room reaches into it.
    const QSize size = m_scrollButton->size();
    const int room = m_scrollButton->roomBelowCircle();
    // In a view 600 tall, a button 60 tall with 12 below its face and an inset of 8 goes to 600 -
    // 60 + 12 - 8 = 544. Its face then ends at 592, which is 8 above the lower edge.
    m_scrollButton->move((width() - size.width()) / 2, height() - size.height() + room - m_options.scrollButtonInset);
}

void ChatStreamAreaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout moves the button, so it is placed by hand when the size changes, hidden or not.
    placeScrollButton();
}

} // namespace quorvel
