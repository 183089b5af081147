/*
 * Shows one chat message in one of four looks and holds a single content widget for it.
 * setInputs() compares the new inputs with the old ones and either rebuilds that widget or updates
 * the log or the test record in place. rebuild() deletes the old content and has the maker for the
 * current look build a new one from m_inputs. Whether the loading box is open is kept in the
 * bubble itself, so it survives a rebuild, while the header and log pointers become null with the
 * content they belong to.
 */
#include "Quorvel/editor/ui/chat-view/EditorChatBubble.h"

#include "Quorvel/editor/ui/chat-view/RoundedFillSurface.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The loading box's header: spinner, chevron (turned a quarter while open), "Thinking....".
class EditorThinkingHeader : public QAbstractButton {
public:
    // The open state is fixed for the header's life: setDetailExpanded() rebuilds the loading box,
    // which makes a new header with the other state.
    EditorThinkingHeader(bool expanded, QWidget *parent) : QAbstractButton(parent), m_expanded(expanded)
    {
        setObjectName(QStringLiteral("editorThinkingHeader"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(8);
        row->addWidget(new SpinnerView(12, SystemColors::secondaryText(), this));
        row->addSpacing(12); // the chevron, painted
        auto *title = new QLabel(QStringLiteral("Thinking...."), this);
        title->setObjectName(QStringLiteral("thinkingTitle"));
        title->setFont(Theme::font(Theme::Fonts::body));
        // HexArgb keeps the colour's alpha, which the plain hex name would drop.
        title->setStyleSheet(QStringLiteral("color: %1").arg(SystemColors::primaryText().name(QColor::HexArgb)));
        row->addWidget(title);
        row->addStretch(1);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The chevron sits between the spinner (12 points from 14) and the title, 8 points apart.
        const QPointF centre(14 + 12 + 8 + 6, height() / 2.0);
        // Moving the origin to the chevron's centre, x = 40, makes it turn in place; the 12 by 12
        // rectangle drawn below runs from -6 to 6 around that point.
        painter.translate(centre);
        painter.rotate(m_expanded ? 90 : 0);
        QFont font = Theme::font(Theme::Fonts::footnote);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(SystemColors::secondaryText());
        painter.drawText(QRectF(-6, -6, 12, 12), Qt::AlignCenter, symbolGlyph(QStringLiteral("chevron.right")));
    }

private:
    bool m_expanded;
};

// A widget placed at the leading edge of a row as wide as the column.
QWidget *leadingRow(QWidget *content, int verticalPadding, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    layout->setSpacing(0);
    // The row takes ownership here, so the content may be passed in without a parent and goes away
    // with the row.
    content->setParent(row);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch takes up the rest of the width, so the content keeps its own size at the leading
    // edge.
    layout->addStretch(1);
    return row;
}

} // namespace

EditorChatBubble::EditorChatBubble(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("editorChatBubble"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needs the layout set above, because rebuild() adds the content to it.
    rebuild();
}

EditorChatBubble::Look EditorChatBubble::look(const Inputs &inputs)
{
    // The order decides: a user's message that failed becomes a pill and not a bubble, and
    // isLoading matters only for a healthy message that is not the user's.
    if (inputs.interruptionStatus != ChatInterruptionStatus::healthy)
        return Look::statusPill;
    if (inputs.isUser)
        return Look::user;
    if (!inputs.isLoading)
        return Look::reply;
    return Look::loading;
}

void EditorChatBubble::setInputs(Inputs inputs)
{
    // Both the look and the comparison below have to be taken before m_inputs is overwritten.
    const Look before = look(m_inputs);
    // The streaming text is left out of this comparison on purpose of the branch below: while a
    // reply streams, its growing text goes into the existing log, and a rebuild for each piece
    // would replace the scroll area and lose its position.
    const bool sameContent = before == look(inputs) && m_inputs.text == inputs.text &&
                             m_inputs.streamStateForStreaming == inputs.streamStateForStreaming;
    m_inputs = std::move(inputs);
    if (!sameContent) {
        rebuild();
        return;
    }
    // A closed box has no log. The text is still kept in m_inputs, and makeLoadingBox() reads it
    // from there when the box is opened.
    if (before == Look::loading && m_log)
        m_log->setMessageText(m_inputs.streamingMessageText);
    else if (before == Look::reply && m_inputs.testingHook) {
        // The view is kept, but this evaluation still has to leave its record, perhaps under a new
        // message id.
        const qint64 count = CappedMessageScrollContainer::characterCount(m_inputs.text);
        m_inputs.testingHook->lastAssistantLayoutRecord =
            ChatViewTestingHook::AssistantLayoutRecord{m_inputs.messageId, count, count > scrolledLayoutThreshold};
    }
}

void EditorChatBubble::setDetailExpanded(bool expanded)
{
    if (m_isDetailExpanded == expanded)
        return;
    m_isDetailExpanded = expanded;
    // In the other looks only the flag changes; it takes effect the next time a loading box is
    // built.
    if (look(m_inputs) == Look::loading)
        rebuild();
}

void EditorChatBubble::rebuild()
{
    // Null on the call from the constructor, when there is no content yet.
    if (m_content) {
        layout()->removeWidget(m_content);
        delete m_content;
    }
    switch (look(m_inputs)) {
    case Look::statusPill:
        m_content = makeStatusPill();
        break;
    case Look::user:
        m_content = makeUserBubble();
        break;
    case Look::reply:
        m_content = makeReply();
        break;
    case Look::loading:
        m_content = makeLoadingBox();
        break;
    }
    // The old content left the layout above, so the layout holds one widget at a time and the
    // bubble takes its size from it.
    layout()->addWidget(m_content);
}

QWidget *EditorChatBubble::makeStatusPill()
{
    // The pill is built only for a status other than healthy, and whatever is not failed reads as
    // interrupted by the user.
    const bool failed = m_inputs.interruptionStatus == ChatInterruptionStatus::failed;
    auto *capsule = new RoundedFillSurface(SystemColors::withOpacity(SystemColors::secondaryText(), 0.12), -1);
    capsule->setObjectName(QStringLiteral("statusPill"));
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    const QString ink = QStringLiteral("color: %1").arg(SystemColors::secondaryText().name(QColor::HexArgb));
    const QString symbol = failed ? QStringLiteral("exclamationmark.circle") : QStringLiteral("stop.circle");
    auto *icon = new QLabel(symbolGlyph(symbol), capsule);
    // The symbol's name doubles as the object name, so the icon can be looked up by the state it
    // shows.
    icon->setObjectName(symbol);
    icon->setFont(Theme::font(Theme::Fonts::caption));
    icon->setStyleSheet(ink);
    auto *label = new QLabel(failed ? QStringLiteral("Failed") : QStringLiteral("Interrupted by user"), capsule);
    label->setObjectName(QStringLiteral("statusText"));
    label->setFont(Theme::font(Theme::Fonts::caption));
    label->setStyleSheet(ink);
    row->addWidget(icon);
    row->addWidget(label);
    // Keeps the capsule as small as its icon and label instead of letting the row stretch it.
    capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return leadingRow(capsule, 2, this);
}

QWidget *EditorChatBubble::makeUserBubble()
{
    QColor fill = QColor(0, 122, 255);
    fill.setAlphaF(0.88f);
    auto *surface = new RoundedFillSurface(fill, 16, this);
    surface->setObjectName(QStringLiteral("userBubble"));
    auto *inset = new QVBoxLayout(surface);
    inset->setContentsMargins(14, 12, 14, 12);
    // The container gets the text as a widget and its character count separately. Both come from
    // the same string, and a changed text rebuilds the bubble, so they stay in step.
    auto *text = new RegisteredSlashCommandText(m_inputs.text, SystemColors::accent(), Qt::white, 13);
    inset->addWidget(new CappedMessageScrollContainer(CappedMessageScrollContainer::Role::user,
                                                      CappedMessageScrollContainer::characterCount(m_inputs.text), true, text,
                                                      surface));
    return surface;
}

QWidget *EditorChatBubble::makeReply()
{
    if (m_inputs.testingHook) {
        // The record marks a scrolled layout only above the threshold: 2500 characters give false,
        // 2501 give true. setInputs() writes the same record when it keeps the view, so the two
        // places must agree.
        const qint64 count = CappedMessageScrollContainer::characterCount(m_inputs.text);
        m_inputs.testingHook->lastAssistantLayoutRecord =
            ChatViewTestingHook::AssistantLayoutRecord{m_inputs.messageId, count, count > scrolledLayoutThreshold};
    }
    // Calls the action of the latest inputs: an evaluation that changes only the action keeps the view.
    MarkdownContentView::CopyCodeBlockAction copyCode;
    if (m_inputs.onCopyCodeBlock)
        copyCode = [this](const QString &code) {
            // Checked again at the time of the click, because later inputs may have dropped the
            // action while this view was kept.
            if (m_inputs.onCopyCodeBlock)
                m_inputs.onCopyCodeBlock(code);
        };
    auto *markdown = new MarkdownContentView(m_inputs.text, m_inputs.attachedAssets, m_inputs.previewWindowHost, copyCode);
    auto *capped = new CappedMessageScrollContainer(CappedMessageScrollContainer::Role::assistant,
                                                    CappedMessageScrollContainer::characterCount(m_inputs.text), true, markdown);
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("assistantReply"));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    capped->setParent(row);
    layout->addWidget(capped);
    return row;
}

QWidget *EditorChatBubble::makeLoadingBox()
{
    // The alpha is 17: 0.07 times 255 is 17.85, and the conversion cuts the fraction.
    auto *box = new RoundedFillSurface(QColor(255, 255, 255, int(0.07 * 255)), 16, this);
    box->setObjectName(QStringLiteral("loadingBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new EditorThinkingHeader(m_isDetailExpanded, box);
    // The flag is read when the click arrives, and the resulting rebuild replaces this header
    // together with the box.
    connect(header, &QAbstractButton::clicked, this, [this] { setDetailExpanded(!m_isDetailExpanded); });
    m_header = header;
    column->addWidget(header);
    // Stays null for a closed box, which is how setInputs() knows there is no log to feed.
    m_log = nullptr;
    if (m_isDetailExpanded) {
        auto *divider = new QWidget(box);
        auto *dividerRow = new QHBoxLayout(divider);
        dividerRow->setContentsMargins(12, 0, 12, 0);
        auto *line = new QFrame(divider);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
        dividerRow->addWidget(line);
        column->addWidget(divider);
        auto *area = new QScrollArea(box);
        area->setObjectName(QStringLiteral("detailLogArea"));
        // The box grows by a fixed amount when opened, and a longer log scrolls inside the area
        // instead of pushing the column down.
        area->setFixedHeight(detailLogHeight);
        // Lets the log follow the width of the area.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setStyleSheet(QStringLiteral("QScrollArea { background: rgba(255,255,255,10); }"));
        area->viewport()->setAutoFillBackground(false);
        // Without a stream state the log has no thought or label: it shows "Working...".
        m_log = new StreamingDetailLogView(m_inputs.streamStateForStreaming,
                                           m_inputs.streamStateForStreaming ? m_inputs.streamingMessageText : QString());
        m_log->setAutoFillBackground(false);
        // The area takes ownership of the log, which was made without a parent, so the log is
        // deleted with the box.
        area->setWidget(m_log);
        column->addWidget(area);
    }
    return box;
}

} // namespace quorvel
