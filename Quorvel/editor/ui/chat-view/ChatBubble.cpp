/*
 * Draws one chat message in one of five forms: interruption badge, video, user text, thinking
 * panel or reply. variant picks the form from the inputs and rebuild replaces the whole content
 * with it. setInputs avoids that rebuild when only the detail log or a callback's target changed,
 * so a growing log is updated in place through refreshDetailArea. The expanded state and the
 * chevron's turn belong to the bubble rather than to the panel, which lets them survive a rebuild.
 * Options adapt the same code to two layouts, the default one and the one from column().
 */
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"

#include "Quorvel/editor/ui/chat-view/ChatVideoPlayerView.h"
#include "Quorvel/editor/ui/chat-view/RoundedFillSurface.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"

#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Shared by the default options and makeVideoBubble, which uses this fill directly for a video
// that is not the user's, whatever the options say.
const QColor bubbleGrayFill = SystemColors::withOpacity(SystemColors::gray(), 0.2);
const QColor bubbleLogFill = SystemColors::withOpacity(SystemColors::gray(), 0.06);

// The chevron of the thinking header, turned a quarter while the log is shown.
class DisclosureChevron : public QWidget {
public:
    // `turn` is the bubble's, which outlives the chevron: a rebuilt panel keeps turning.
    DisclosureChevron(const AnimatedValue &turn, QColor ink, QWidget *parent)
        : QWidget(parent), m_turn(turn), m_ink(ink), m_frames(new FrameTicker(this, [this] { return !m_turn.isSettled(); }))
    {
        setFixedSize(12, 12);
        // A chevron built while the turn is still under way has to start ticking by itself, as the
        // animation began before it existed.
        m_frames->kick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        // The turn runs from 0 to 1, so 0.5 is drawn at 45 degrees and 1 at 90, pointing down. The
        // origin was moved to the widget's centre first; otherwise the glyph would swing around
        // the top left corner.
        painter.rotate(90 * m_turn.value());
        painter.setFont(textStyleFont(font(), TextStyle::caption2, QFont::DemiBold));
        painter.setPen(m_ink);
        painter.drawText(QRectF(-6, -6, 12, 12), Qt::AlignCenter, symbolGlyph(QStringLiteral("chevron.right")));
    }

private:
    // A reference, not a copy, so each paint reads the current value of the running animation.
    const AnimatedValue &m_turn;
    QColor m_ink;
    FrameTicker *m_frames;
};

// The header of the thinking panel: spinner, chevron and "Thinking....", one button over its
// whole area.
class ThinkingHeaderButton : public QAbstractButton {
public:
    ThinkingHeaderButton(const AnimatedValue &turn, const ChatBubble::Options &options, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("thinkingHeader"));
        setFocusPolicy(Qt::NoFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(options.horizontalInset, 12, options.horizontalInset, 12);
        row->setSpacing(8);
        row->addWidget(new SpinnerView(options.spinnerSize, options.ink, this));
        row->addWidget(new DisclosureChevron(turn, options.ink, this));
        auto *title = new QLabel(QStringLiteral("Thinking...."), this);
        title->setObjectName(QStringLiteral("thinkingTitle"));
        title->setFont(Theme::font(Theme::Fonts::body));
        title->setStyleSheet(QStringLiteral("color: %1").arg(SystemColors::primaryText().name(QColor::HexArgb)));
        row->addWidget(title);
        row->addStretch();
        // Lets presses on the spinner, chevron or title fall through to the button, which is what
        // makes its whole area one target. It runs last so that it finds every child added above.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves this pure virtual, so it must be defined; the children draw
    // everything there is to see.
    void paintEvent(QPaintEvent *) override {}
};

// The stretch takes the free width on one side: before the content for a trailing bubble, after it
// for a leading one. Adding the content to the layout makes the row its parent, so callers may
// create it without one.
QWidget *alignedRow(QWidget *content, bool trailing, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (trailing)
        layout->addStretch(1);
    layout->addWidget(content);
    if (!trailing)
        layout->addStretch(1);
    return row;
}

// Counted only as far as capping needs: a reply of megabytes is not walked on the UI thread.
qsizetype cappingCount(const QString &text)
{
    return CappedMessageScrollContainer::characterCount(text, CappedMessageScrollContainer::cappingCountLimit);
}

// Compares position by position, so the same assets in another order count as different and lead
// to a rebuild. Only key, file and type are looked at; a change in any other field of an asset
// goes unnoticed here.
bool sameAssets(const QList<AssetModel> &a, const QList<AssetModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).assetKey != b.at(i).assetKey || a.at(i).fileURL != b.at(i).fileURL || a.at(i).type != b.at(i).type)
            return false;
    return true;
}

} // namespace

ChatBubble::Options::Options()
    : ink(SystemColors::secondaryText()), commandInk(SystemColors::accent()),
      userFill(SystemColors::withOpacity(SystemColors::blue(), 0.8)), thinkingFill(bubbleGrayFill), logFill(bubbleLogFill)
{
}

ChatBubble::Options ChatBubble::Options::column()
{
    Options column;
    column.playsVideo = false;
    column.logFollowsStream = true;
    column.ink = SystemColors::secondaryText();
    column.commandInk = SystemColors::accent();
    column.userFill = SystemColors::withOpacity(SystemColors::blue(), 0.88);
    // The cast cuts off the fraction: 0.07 × 255 is 17.85 and becomes an alpha of 17, and the
    // log's 0.04 × 255 is 10.2 and becomes 10.
    column.thinkingFill = QColor(255, 255, 255, int(0.07 * 255));
    column.logFill = QColor(255, 255, 255, int(0.04 * 255));
    column.cornerRadius = 16;
    column.horizontalInset = 14;
    // Zero means no cap: makeUserBubble then returns the surface itself, without the trailing row
    // and the measured width.
    column.userMaximumWidth = 0;
    column.spinnerSize = 12;
    return column;
}

ChatBubble::ChatBubble(Inputs inputs, QWidget *parent, Options options)
    : QWidget(parent), m_inputs(std::move(inputs)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("chatBubble"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the layout made above, since rebuild puts the content into it.
    rebuild();
}

// Empty when the text lacks the prefix or what follows is no usable URL; variant then treats the
// message as ordinary text.
std::optional<QUrl> ChatBubble::videoFileURL(const QString &text)
{
    if (!text.startsWith(videoPrefix))
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it. A text that is the prefix and
    // nothing more gives an empty URL and is refused as well.
    const QUrl url(text.mid(videoPrefix.size()), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// The order of the tests is the rule. An interrupted message is a badge whatever its text; a video
// that is still loading is a video and not a thinking panel; a user's message stays a user bubble
// even with isLoading set. Without playsVideo a video message falls through to the later forms.
ChatBubble::Variant ChatBubble::variant(const Inputs &inputs, const Options &options)
{
    if (inputs.interruptionStatus != ChatInterruptionStatus::healthy)
        return Variant::interruptionBadge;
    if (options.playsVideo && videoFileURL(inputs.text))
        return Variant::video;
    if (inputs.isUser)
        return Variant::user;
    if (inputs.isLoading)
        return Variant::thinking;
    return Variant::reply;
}

// Tells whether the built widgets still fit the next inputs. The detail log is left out, as
// setInputs handles it without a rebuild. The copy action is compared only by being there or not,
// because functions cannot be compared and the built view calls whichever is current. Any new
// input that a make method reads while building belongs in this list.
bool ChatBubble::showsSameContent(const Inputs &next) const
{
    const Inputs &now = m_inputs;
    return now.messageId == next.messageId && now.text == next.text && now.isUser == next.isUser
        && now.isLoading == next.isLoading && now.interruptionStatus == next.interruptionStatus
        && now.streamStateForStreaming == next.streamStateForStreaming
        && now.previewWindowHost == next.previewWindowHost && bool(now.onCopyCodeBlock) == bool(next.onCopyCodeBlock)
        && sameAssets(now.attachedAssets, next.attachedAssets);
}

void ChatBubble::setInputs(Inputs inputs)
{
    // Both comparisons need the old inputs and must run before the move below. The new inputs are
    // stored even when nothing visible changed, so later clicks reach the newest callbacks.
    const bool same = showsSameContent(inputs);
    const bool logChanged = m_inputs.detailLog != inputs.detailLog;
    m_inputs = std::move(inputs);
    if (!same) {
        rebuild();
        return;
    }
    // rebuild records a reply by itself; this covers the inputs that leave the reply's widgets
    // standing.
    if (variant(m_inputs, m_options) == Variant::reply)
        recordAssistantLayout();
    if (logChanged)
        refreshDetailArea();
}

void ChatBubble::recordAssistantLayout()
{
    if (!m_inputs.testingHook)
        return;
    // Counts the whole text without the limit cappingCount uses, which a long reply makes costly,
    // so it runs only when a testing hook is set.
    const qint64 count = CappedMessageScrollContainer::characterCount(m_inputs.text);
    m_inputs.testingHook->lastAssistantLayoutRecord =
        ChatViewTestingHook::AssistantLayoutRecord{m_inputs.messageId, count, count > scrolledLayoutThreshold};
}

// Builds the content from m_inputs and m_options alone, so both must be up to date before the
// call. The old content leaves the layout first, and the bubble holds one content widget at a
// time.
void ChatBubble::rebuild()
{
    if (m_content) {
        layout()->removeWidget(m_content);
        delete m_content;
    }
    switch (variant(m_inputs, m_options)) {
    case Variant::interruptionBadge:
        m_content = makeBadge();
        break;
    case Variant::video:
        // The dereference holds because variant answers video only when the same text gave a URL.
        m_content = makeVideoBubble(*videoFileURL(m_inputs.text));
        break;
    case Variant::user:
        m_content = makeUserBubble();
        break;
    case Variant::thinking:
        m_content = makeThinkingPanel();
        break;
    case Variant::reply:
        recordAssistantLayout();
        m_content = makeReply();
        break;
    }
    layout()->addWidget(m_content);
}

QWidget *ChatBubble::makeBadge()
{
    // Only two texts exist: any status other than healthy and failed reads as interrupted by the
    // user.
    const bool failed = m_inputs.interruptionStatus == ChatInterruptionStatus::failed;
    auto *capsule = new RoundedFillSurface(SystemColors::withOpacity(m_options.ink, 0.12), -1);
    capsule->setObjectName(QStringLiteral("statusPill"));
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    const QString ink = QStringLiteral("color: %1").arg(m_options.ink.name(QColor::HexArgb));
    const QString symbol = failed ? QStringLiteral("exclamationmark.circle") : QStringLiteral("stop.circle");
    auto *icon = new QLabel(symbolGlyph(symbol), capsule);
    icon->setFont(textStyleFont(font(), TextStyle::caption));
    icon->setStyleSheet(ink);
    icon->setObjectName(symbol);
    auto *label = new QLabel(failed ? QStringLiteral("Failed") : QStringLiteral("Interrupted by user"), capsule);
    label->setObjectName(QStringLiteral("statusText"));
    label->setFont(textStyleFont(font(), TextStyle::caption, QFont::Medium));
    label->setStyleSheet(ink);
    row->addWidget(icon);
    row->addWidget(label);
    // Keeps the capsule as small as its icon and label; the stretch in the row around it takes the
    // rest of the width.
    capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QWidget *rowWidget = alignedRow(capsule, false, this);
    rowWidget->layout()->setContentsMargins(0, 2, 0, 2);
    return rowWidget;
}

QWidget *ChatBubble::makeVideoBubble(const QUrl &file)
{
    auto *surface = new RoundedFillSurface(m_inputs.isUser ? m_options.userFill : bubbleGrayFill, m_options.cornerRadius);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    // The spinner sits above the player only for a video from the other side that is still
    // loading; this form wins over the thinking panel, so it has to show the progress itself.
    if (m_inputs.isLoading && !m_inputs.isUser)
        column->addWidget(new SpinnerView(m_options.spinnerSize, m_options.ink, surface));
    column->addWidget(new ChatVideoPlayerView(file, videoPlayerSize, surface));
    // The bubble is as wide as its 640-point player: a 420-point cap would cut the clip off.
    return alignedRow(surface, m_inputs.isUser, this);
}

QWidget *ChatBubble::makeUserBubble()
{
    auto *surface = new RoundedFillSurface(m_options.userFill, m_options.cornerRadius, this);
    surface->setObjectName(QStringLiteral("userBubble"));
    auto *inset = new QVBoxLayout(surface);
    const int sideInset = m_options.horizontalInset;
    inset->setContentsMargins(sideInset, 12, sideInset, 12);
    // A leading registered slash command in the accent colour, the rest as typed.
    const QFont body = Theme::font(Theme::Fonts::body);
    // Created without a parent and handed to the scroll container below. It is given the pixel
    // size of the body font, the same font the width is measured with further down.
    auto *text = new RegisteredSlashCommandText(m_inputs.text, m_options.commandInk, Qt::white, body.pixelSize());
    text->setObjectName(QStringLiteral("userMessageText"));
    QTextOption wrapping = text->document().defaultTextOption();
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // a long word wraps too
    text->document().setDefaultTextOption(wrapping);
    inset->addWidget(new CappedMessageScrollContainer(CappedMessageScrollContainer::Role::user, cappingCount(m_inputs.text),
                                                      true, text, surface));
    if (m_options.userMaximumWidth <= 0)
        return surface;
    // As wide as its longest line, up to the bubble's width less its insets; then it wraps.
    int longest = 0;
    const QFontMetrics metrics(body);
    // Measures the text as shown, line by line, since one measurement across line breaks would not
    // give the widest line.
    for (const QString &line : text->shownText().split(QLatin1Char('\n')))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // With a cap of 420 and side insets of 14 the text gets at most 392. A longest line of 100
    // asks for 101, so a short message keeps a narrow bubble, while one of 600 gets 392 and wraps.
    text->setMinimumWidth(std::min(longest + 1, m_options.userMaximumWidth - 2 * sideInset));
    surface->setMaximumWidth(m_options.userMaximumWidth);
    return alignedRow(surface, true, this);
}

QWidget *ChatBubble::makeThinkingPanel()
{
    auto *panel = new RoundedFillSurface(m_options.thinkingFill, m_options.cornerRadius, this);
    panel->setObjectName(QStringLiteral("thinkingPanel"));
    // Must be set before refreshDetailArea at the end, which may build a log whose background
    // logGround registers with this panel.
    m_thinkingPanel = panel;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header receives the bubble's own turn by reference, so a header built by a later rebuild
    // carries on from the angle reached so far.
    auto *header = new ThinkingHeaderButton(m_chevronTurn, m_options, panel);
    connect(header, &QAbstractButton::clicked, this, [this] { setDetailExpanded(!m_isDetailExpanded); });
    m_thinkingHeader = header;
    column->addWidget(header);
    auto *detail = new QWidget(panel);
    auto *detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    m_detailContainer = detail;
    column->addWidget(detail);
    refreshDetailArea();
    return panel;
}

void ChatBubble::setDetailExpanded(bool expanded)
{
    if (expanded == m_isDetailExpanded)
        return;
    m_isDetailExpanded = expanded;
    // Started before the rebuild below, so the chevron created there finds the turn already under
    // way. A bubble in another form only remembers the state, which applies once it shows a
    // thinking panel.
    transition(m_chevronTurn, expanded ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.2});
    if (variant(m_inputs, m_options) == Variant::thinking)
        rebuild();
}

// Brings the area below the header in line with the expanded state and the log. Collapsed, it
// hides and builds nothing. Expanded, it prefers to update the log that is already there and
// builds the divider with a log or a placeholder only when neither update applies, for example
// when the first text arrives where the placeholder stood.
void ChatBubble::refreshDetailArea()
{
    if (!m_detailContainer)
        return;
    QLayout *column = m_detailContainer->layout();
    if (!m_isDetailExpanded) {
        m_detailContainer->hide();
        return;
    }
    // The streaming view takes the new text itself, so it is neither replaced nor scrolled from
    // here.
    if (m_streamLog) {
        m_streamLog->setMessageText(m_inputs.detailLog);
        return;
    }
    // Without a stream state to follow, an empty log is a placeholder of the log's height.
    const bool showsLog = m_options.logFollowsStream || !m_inputs.detailLog.isEmpty();
    if (m_detailLogArea && showsLog) {
        // Only the text changes: the area stays and follows the newest lines.
        m_detailLogLabel->setText(m_inputs.detailLog);
        scrollDetailLogToBottom();
        return;
    }
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted;
    // otherwise the old divider would stay in the container beside the new one.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *divider = new QFrame(m_detailContainer);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1").arg(SystemColors::separator().name(QColor::HexArgb)));
    auto *dividerRow = new QWidget(m_detailContainer);
    auto *dividerLayout = new QHBoxLayout(dividerRow);
    dividerLayout->setContentsMargins(12, 0, 12, 0);
    dividerLayout->addWidget(divider);
    column->addWidget(dividerRow);
    if (showsLog) {
        column->addWidget(makeLogArea());
    } else {
        auto *placeholder = new QWidget(m_detailContainer);
        // The same height as the real log, so the panel does not jump when the first text replaces
        // the placeholder.
        placeholder->setFixedHeight(detailLogHeight);
        m_detailLogPlaceholder = placeholder;
        column->addWidget(placeholder);
        logGround(placeholder);
    }
    m_detailContainer->show();
}

void ChatBubble::logGround(QWidget *log)
{
    // The cast relies on makeThinkingPanel storing a RoundedFillSurface in this field. Whatever is
    // stored there later has to be one too.
    if (m_thinkingPanel)
        static_cast<RoundedFillSurface *>(m_thinkingPanel.data())->setInnerGround(log, m_options.logFill);
}

QScrollArea *ChatBubble::makeLogArea()
{
    auto *area = new QScrollArea(m_detailContainer);
    area->setObjectName(QStringLiteral("detailLogArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFixedHeight(detailLogHeight);
    // Lets the content follow the viewport's width; the label's word wrap needs this, as the
    // horizontal scroll bar is switched off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The log's ground is the panel's to draw, inside its rounded corners.
    area->viewport()->setAutoFillBackground(false);
    logGround(area);
    // Set before the label is built, because scrollDetailLogToBottom at the end returns at once
    // without it.
    m_detailLogArea = area;
    if (m_options.logFollowsStream) {
        // Without a stream state the log has no thought or label: it shows "Working...".
        m_streamLog = new StreamingDetailLogView(m_inputs.streamStateForStreaming,
                                                 m_inputs.streamStateForStreaming ? m_inputs.detailLog : QString());
        area->setWidget(m_streamLog);
        m_streamLog->setAutoFillBackground(false); // after setWidget, which turns it on
        return area;
    }
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *label = new QLabel(m_inputs.detailLog);
    label->setObjectName(QStringLiteral("detailBottom"));
    // Log text may contain angle brackets; as plain text they are shown as they are and not read
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textStyleFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), TextStyle::caption));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent").arg(SystemColors::secondaryText().name(QColor::HexArgb)));
    label->setContentsMargins(12, 8, 12, 8);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    area->setWidget(label);
    label->setAutoFillBackground(false); // after setWidget, which turns it on
    m_detailLogLabel = label;
    scrollDetailLogToBottom();
    return area;
}

void ChatBubble::scrollDetailLogToBottom()
{
    if (!m_detailLogArea)
        return;
    // After the new text is laid out, so the maximum is the new one.
    m_detailLogArea->widget()->adjustSize();
    // Scrolls at once to the maximum known now. The queued call below does it again from the event
    // loop, when the scroll range may have grown after layout.
    QScrollBar *bar = m_detailLogArea->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The area is both the context and the guarded value, so a call still queued when a rebuild
    // removes the area does nothing.
    QMetaObject::invokeMethod(
        m_detailLogArea,
        [area = m_detailLogArea] {
            if (area)
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}

QWidget *ChatBubble::makeReply()
{
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("assistantReply"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    // Calls the action of the latest inputs: an evaluation that changes only the action keeps the view.
    MarkdownContentView::CopyCodeBlockAction copyCode;
    // Without an action the function stays empty, and the markdown view receives it that way. If
    // an action appears or goes away later, showsSameContent reports a difference and the reply is
    // rebuilt, so this test is made afresh.
    if (m_inputs.onCopyCodeBlock)
        copyCode = [this](const QString &code) {
            if (m_inputs.onCopyCodeBlock)
                m_inputs.onCopyCodeBlock(code);
        };
    auto *markdown = new MarkdownContentView(m_inputs.text, m_inputs.attachedAssets, m_inputs.previewWindowHost, copyCode);
    // The count passed on stops at the capping limit, unlike the full one recorded for tests, so
    // the two may differ for a very long reply. The markdown view was made without a parent and is
    // handed to this container.
    layout->addWidget(new CappedMessageScrollContainer(CappedMessageScrollContainer::Role::assistant,
                                                       cappingCount(m_inputs.text), true, markdown, column));
    return column;
}

} // namespace quorvel
