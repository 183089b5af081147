/*
 * Builds the transcript's progress card, does the panel's plain-text copying and draws the
 * quick-or-deep buttons. The card takes its text and status once, in the constructor, and has no
 * setters, so changed text needs a new card. Only the first lines of the reasoning go into its
 * label, which wraps them and limits them again as laid out, while a copy takes the full text. The
 * buttons also fix their state at construction; afterwards enter and leave events move a hover
 * value that painting reads.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "platform/foundation/TextUtilities.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvel {

QString thinkingRowHeadline(const QString &text, const QString &statusText)
{
    // The text is tested untrimmed, so even a single streamed space switches to the reasoning
    // headline, whereas a status of only spaces falls through to the default line.
    if (!text.isEmpty())
        return QStringLiteral("Reasoning");
    const QString status = Text::trimmingWhitespaceAndNewlines(statusText);
    return status.isEmpty() ? QStringLiteral("Working on your Final Cut context") : status;
}

QString copiedPlainText(const QString &text)
{
    QString copied = text;
    // The pair must go first: "a\r\nb\rc" becomes "a\nb\nc". Replacing the single "\r" first would
    // turn the pair into two line breaks.
    copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    copied.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return copied;
}

void copyPlainText(const QString &text)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copiedPlainText(text));
}

namespace {

// A wrapping plain-text label that shows at most `limit` lines as laid out, the last one cut
// short with an ellipsis when more follow: a long streamed paragraph keeps the row in bounds.
class LineLimitedLabel : public QLabel {
public:
    LineLimitedLabel(const QString &text, int limit) : QLabel(text), m_limit(limit)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    int heightForWidth(int width) const override
    {
        // Counts the lines left after limiting at this width, so the layout reserves what
        // paintEvent draws. With a limit of 12 and a line spacing of 15, a text that wraps to 20
        // lines gets at most 180.
        const int lines = int(lineLimitedText(text(), font(), width, m_limit).lines.size());
        return std::min(QLabel::heightForWidth(width), lines * fontMetrics().lineSpacing());
    }
    QSize sizeHint() const override
    {
        const QSize natural = QLabel::sizeHint();
        // Only the height is capped, here and in minimumSizeHint. The width stays QLabel's own, as
        // the real wrapping is settled later through heightForWidth.
        return {natural.width(), std::min(natural.height(), m_limit * fontMetrics().lineSpacing())};
    }
    QSize minimumSizeHint() const override
    {
        const QSize natural = QLabel::minimumSizeHint();
        return {natural.width(), std::min(natural.height(), m_limit * fontMetrics().lineSpacing())};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        // Replaces QLabel's painting, which would draw the wrapped text without the limit. The
        // lines come from the same helper as in heightForWidth, computed anew for the current
        // width.
        const QStringList lines = lineLimitedText(text(), font(), area.width(), m_limit).lines;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            // Tops step by lineSpacing, the unit heightForWidth counts in: at 15, the line with
            // index 2 starts 30 below the area's top.
            const int top = area.top() + int(index) * metrics.lineSpacing();
            painter.drawText(QRect(area.left(), top, area.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                             lines[index]);
        }
    }

private:
    int m_limit;
};

// The first lines of a text, at most `limit`.
QString firstLines(const QString &text, int limit)
{
    return copiedPlainText(text).section(QLatin1Char('\n'), 0, limit - 1);
}

} // namespace

QuorvelFinalCutThinkingRow::QuorvelFinalCutThinkingRow(QString text, QString statusText, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_statusText(std::move(statusText))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);
    // The turning indicator sits 1 below the row's top, level with the headline.
    auto *spinner = new QWidget;
    auto *spinnerPad = new QVBoxLayout(spinner);
    spinnerPad->setContentsMargins(0, 1, 0, 0);
    spinnerPad->addWidget(new FCPMiniSpinner(14));
    row->addWidget(spinner, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel *headline = makePanelLabel(this->headline(), 12, QFont::Medium, panelSecondary());
    headline->setObjectName(QStringLiteral("headline"));
    // A long status wraps between words instead of running out of the row mid-word.
    headline->setWordWrap(true);
    column->addWidget(headline);
    // Without reasoning no label is made and m_reasoning stays null, which contextMenuEvent checks
    // for.
    if (!m_text.isEmpty()) {
        QColor reasoningColor = panelSecondary();
        reasoningColor.setAlphaF(0.9f);
        // A throwaway label lends its font and palette, so the line-limited label looks like the
        // panel's others. It is freed at the end of this block, after both have been copied.
        const std::unique_ptr<QLabel> look(makePanelLabel(QString(), 12, QFont::Normal, reasoningColor));
        m_reasoning = new LineLimitedLabel(firstLines(m_text, reasoningLineLimit), reasoningLineLimit);
        m_reasoning->setFont(look->font());
        m_reasoning->setPalette(look->palette());
        column->addWidget(m_reasoning);
    }
    // Joining the row's layout is what makes this widget the parent of the headline and reasoning
    // labels; until then the column belongs to no widget.
    row->addLayout(column, 1);
}

QString QuorvelFinalCutThinkingRow::headline() const { return thinkingRowHeadline(m_text, m_statusText); }

void QuorvelFinalCutThinkingRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(rect(), 12), FCPPanelPalette::controlFillSoft());
}

void showCopyMenu(QWidget *owner, const QPoint &globalPos, const QString &text)
{
    // Neither a child of the row nor a nested event loop: the row may go while the menu is open
    // (a streamed word, a sent follow-up, a changed chat); the menu stays, copies the words it
    // was opened on, and deletes itself once closed.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A menu without a parent inherits no look, so palette and font are copied over. The owner may
    // be null and is not used after this call.
    if (owner) {
        menu->setPalette(owner->palette());
        menu->setFont(owner->font());
    }
    QObject::connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, menu, [text] { copyPlainText(text); });
    menu->popup(globalPos);
}

void QuorvelFinalCutThinkingRow::contextMenuEvent(QContextMenuEvent *event)
{
    // The label lets mouse events through, so a right-click on it arrives here. Its geometry is in
    // this widget's coordinates, as event->pos() is; elsewhere on the card no menu opens.
    if (!m_reasoning || !m_reasoning->geometry().contains(event->pos()))
        return;
    // Passes the full text, not the shortened one on display: of 40 lines at most 12 show, but all
    // 40 are copied.
    showCopyMenu(this, event->globalPos(), m_text);
}

namespace {

// Used for both measuring in sizeHint and drawing in paintEvent; a different font in either would
// clip the label or pad it unevenly.
QFont segmentFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

FCPReasoningEffortSegment::FCPReasoningEffortSegment(QuorvelFinalCutReasoningEffortOption option, bool isSelected,
                                                     bool isSending, bool iconOnly, std::function<void()> action,
                                                     QWidget *parent)
    : HoverTrackingButton(parent)
    , m_option(option)
    , m_isSelected(isSelected)
    , m_isSending(isSending)
    , m_iconOnly(iconOnly)
    , m_ticker(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    hoverTooltip(this, tooltipText());
    setEnabled(!isSending);
    // Measured once, which holds because the option and the icon-only flag do not change after
    // construction. Both are already set here, as sizeHint reads them.
    setFixedSize(sizeHint());
    // An empty action leaves the click unconnected, since calling an empty std::function throws.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QString FCPReasoningEffortSegment::labelText() const
{
    const bool deep = m_option == QuorvelFinalCutReasoningEffortOption::high;
    if (m_iconOnly)
        return symbolGlyph(deep ? QStringLiteral("brain") : QStringLiteral("bolt.fill"));
    return deep ? QStringLiteral("Deep") : QStringLiteral("Quick");
}

QString FCPReasoningEffortSegment::tooltipText() const
{
    return m_option == QuorvelFinalCutReasoningEffortOption::high ? QStringLiteral("Deep: slower replies, more thinking")
                                                                   : QStringLiteral("Quick: faster replies, less thinking");
}

QColor FCPReasoningEffortSegment::fill() const
{
    if (m_isSelected) {
        QColor accent = panelAccent();
        accent.setAlphaF(0.72f);
        return accent;
    }
    // The 0.06 matches the strength paintEvent reaches at a hover value of 1; change both
    // together.
    return isHovering() && !m_isSending ? whiteAt(0.06) : QColor(Qt::transparent);
}

QSize FCPReasoningEffortSegment::sizeHint() const
{
    const double label = m_iconOnly ? 18 : QFontMetricsF(segmentFont()).horizontalAdvance(labelText());
    // The padding counts on both sides: icon only gives 18 + 2 * 5 = 28 wide, and a label
    // measuring 27.3 gives 28 + 2 * 7 = 42. Rounding up keeps the text from being cut.
    return QSize(int(std::ceil(label)) + 2 * (m_iconOnly ? 5 : 7), 20);
}

void FCPReasoningEffortSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = roundedRectPath(rect(), height() / 2.0);
    // A selected segment ignores hover. An unselected one scales with the hover value, so at 0.5
    // the white is drawn at 0.03, and while sending it gets no fill at all.
    if (m_isSelected)
        painter.fillPath(capsule, fill());
    else if (!m_isSending)
        painter.fillPath(capsule, whiteAt(0.06 * m_hover.value()));
    painter.setFont(segmentFont());
    painter.setPen(m_isSelected ? QColor(Qt::white) : whiteAt(0.62));
    painter.drawText(rect(), Qt::AlignCenter, labelText());
}

void FCPReasoningEffortSegment::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    // The new target is set before the kick, because the ticker's condition asks whether m_hover
    // has still to settle.
    m_hover.animateTo(1, {KitCurve::easeInOut, 0.12});
    m_ticker->kick();
}

void FCPReasoningEffortSegment::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_hover.animateTo(0, {KitCurve::easeInOut, 0.12});
    m_ticker->kick();
}

} // namespace quorvel
