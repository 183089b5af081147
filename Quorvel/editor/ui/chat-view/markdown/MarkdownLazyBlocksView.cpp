#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownInlineRunView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Cuts running text into blocks of at most `blockLines` lines and `blockCharacters` characters,
// at line ends; a line longer than a block is cut at its last space that fits, else after its last
// character that fits. Cuts fall only between the characters a reader sees, so a flag, a letter
// with a combining accent or a family emoji is never split between two blocks.
class TextCutter {
public:
    explicit TextCutter(MarkdownLazyBlocksView::Blocks &into) : m_into(into) {}

    void append(const AttributedText &text)
    {
        m_characterEdges = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, text.plainText());
        qsizetype spanStart = 0;
        for (const AttributedText::Span &span : text.spans()) {
            qsizetype from = 0;
            while (from <= span.text.size()) {
                const qsizetype feed = span.text.indexOf(QLatin1Char('\n'), from);
                const qsizetype end = feed < 0 ? span.text.size() : feed;
                appendLinePiece(span.text.mid(from, end - from), span.style, spanStart + from);
                if (feed < 0)
                    break;
                lineEnd();
                from = feed + 1;
            }
            spanStart += span.text.size();
        }
    }

    void finish()
    {
        if (!m_current.isEmpty())
            m_into.append({MarkdownInlineRun{{m_current}}, m_lines, m_characters});
        m_current = AttributedText();
        m_lines = 1;
        m_characters = 0;
        m_lineLength = 0;
    }

private:
    bool isCharacterEdge(qsizetype position)
    {
        m_characterEdges.setPosition(position);
        return m_characterEdges.isAtBoundary();
    }

    qsizetype characterEdgeAtOrBefore(qsizetype position)
    {
        return isCharacterEdge(position) ? position : m_characterEdges.toPreviousBoundary();
    }

    // `piece` starts at `at` in the text being appended.
    void appendLinePiece(QString piece, const InlineStyle &style, qsizetype at)
    {
        using View = MarkdownLazyBlocksView;
        while (!piece.isEmpty() && m_lineLength + piece.size() > View::blockCharacters) {
            const qsizetype room = View::blockCharacters - m_lineLength;
            qsizetype cut = room > 0 ? piece.lastIndexOf(QLatin1Char(' '), room - 1) + 1 : 0;
            if (cut <= 0)
                cut = std::max<qsizetype>(0, room);
            cut = characterEdgeAtOrBefore(at + cut) - at;
            if (cut > 0) {
                m_current.append(piece.left(cut), style);
                m_characters += cut;
                finish();
            } else if (isCharacterEdge(at) && !m_current.isEmpty()) { // the character goes to the next block
                finish();
                continue;
            } else {
                // A character longer than a block, or the rest of one this block began: whole,
                // past the block's size.
                m_characterEdges.setPosition(at);
                const qsizetype next = m_characterEdges.toNextBoundary();
                cut = next < 0 ? piece.size() : std::min(next - at, piece.size());
                m_current.append(piece.left(cut), style);
                m_characters += cut;
                m_lineLength += cut;
            }
            piece = piece.mid(cut);
            at += cut;
        }
        if (!piece.isEmpty()) {
            m_current.append(piece, style);
            m_characters += piece.size();
            m_lineLength += piece.size();
        }
    }

    void lineEnd()
    {
        if (m_lines >= MarkdownLazyBlocksView::blockLines || m_characters >= MarkdownLazyBlocksView::blockCharacters) {
            finish();
            return;
        }
        m_current.append(QStringLiteral("\n"));
        ++m_lines;
        ++m_characters;
        m_lineLength = 0;
    }

    MarkdownLazyBlocksView::Blocks &m_into;
    QTextBoundaryFinder m_characterEdges; // over the text being appended
    AttributedText m_current;
    int m_lines = 1;
    qsizetype m_characters = 0;
    qsizetype m_lineLength = 0;
};

// A run of text and chips kept whole, with its line and character counts.
MarkdownLazyBlocksView::Block inlineBlock(QList<MarkdownBlock> inlineBlocks)
{
    qsizetype characters = 0;
    int lines = 1;
    for (const MarkdownBlock &block : inlineBlocks)
        if (const auto *text = std::get_if<AttributedText>(&block)) {
            const QString plain = text->plainText();
            characters += plain.size();
            lines += int(plain.count(QLatin1Char('\n')));
        }
    return {MarkdownInlineRun{std::move(inlineBlocks)}, lines, characters};
}

} // namespace

MarkdownLazyBlocksView::Blocks MarkdownLazyBlocksView::blocksOf(const QList<MarkdownRenderRun> &runs)
{
    Blocks blocks;
    for (const MarkdownRenderRun &run : runs) {
        if (const auto *code = std::get_if<MarkdownCodeBlock>(&run)) {
            blocks.append({run, int(code->code.count(QLatin1Char('\n'))) + 1, code->code.size()});
        } else if (const auto *table = std::get_if<MarkdownTable>(&run)) {
            blocks.append({run, int(table->rows.size()) + 1, 0});
        } else {
            const auto &inlineBlocks = std::get<MarkdownInlineRun>(run).blocks;
            const bool holdsChip = std::any_of(inlineBlocks.begin(), inlineBlocks.end(), [](const MarkdownBlock &block) {
                return std::holds_alternative<AssetPathReference>(block);
            });
            // Chips flow with their words, so such a run stays whole, or is cut into runs short
            // enough to flow.
            if (holdsChip && MarkdownInlineRunView::isTooLongToFlow(inlineBlocks)) {
                for (QList<MarkdownBlock> &piece : MarkdownInlineRunView::flowPieces(*MarkdownInlineRunView::tokens(inlineBlocks)))
                    blocks.append(inlineBlock(std::move(piece)));
                continue;
            }
            if (holdsChip) {
                blocks.append(inlineBlock(inlineBlocks));
                continue;
            }
            // One text, so that a character written across two blocks is not cut either.
            AttributedText text;
            for (const MarkdownBlock &block : inlineBlocks)
                if (const auto *piece = std::get_if<AttributedText>(&block))
                    text.append(*piece);
            TextCutter cutter(blocks);
            cutter.append(text);
            cutter.finish();
        }
    }
    return blocks;
}

MarkdownLazyBlocksView::MarkdownLazyBlocksView(std::shared_ptr<const Blocks> blocks, Factory make, QWidget *parent)
    : QWidget(parent), m_blocks(std::move(blocks)), m_make(std::move(make)), m_slots(m_blocks->size())
{
    const QFontMetricsF body(MarkdownTextView::fontForHeadingLevel(0));
    m_lineSpacing = body.lineSpacing();
    m_averageCharacterWidth = body.averageCharWidth();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<QWidget *> MarkdownLazyBlocksView::madeWidgets() const
{
    QList<QWidget *> made;
    for (const Slot &slot : m_slots)
        if (slot.widget)
            made.append(slot.widget);
    return made;
}

int MarkdownLazyBlocksView::estimate(qsizetype index, int width) const
{
    const Block &block = m_blocks->at(index);
    const double perLine = std::max(1.0, std::floor(std::max(width, 40) / m_averageCharacterWidth));
    const int wrapped = block.lines + int(double(block.characters) / perLine);
    if (std::holds_alternative<MarkdownTable>(block.run))
        return int(block.lines * (m_lineSpacing + 8)) + 12;
    if (std::holds_alternative<MarkdownCodeBlock>(block.run))
        return int(wrapped * m_lineSpacing) + 16;
    return int(std::ceil(wrapped * m_lineSpacing));
}

int MarkdownLazyBlocksView::heightOf(qsizetype index, int width) const
{
    const Slot &slot = m_slots.at(index);
    return slot.measured >= 0 && width == m_measuredWidth ? slot.measured : estimate(index, width);
}

// Layouts ask again and again at one width: the sum is kept until a block's height changes.
int MarkdownLazyBlocksView::heightForWidth(int width) const
{
    if (width != m_totalWidth) {
        qint64 total = 0;
        for (qsizetype i = 0; i < m_slots.size(); ++i)
            total += heightOf(i, width) + (i > 0 ? spacing : 0);
        m_total = int(std::min<qint64>(total, QWIDGETSIZE_MAX));
        m_totalWidth = width;
    }
    return m_total;
}

QSize MarkdownLazyBlocksView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 600;
    return QSize(width, heightForWidth(width));
}

void MarkdownLazyBlocksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleRefresh();
}

void MarkdownLazyBlocksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followScrolling();
    scheduleRefresh();
}

// Every scroll view around the reply moves what is in view: the reply's own and the stream's.
void MarkdownLazyBlocksView::followScrolling()
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *scroll = qobject_cast<QAbstractScrollArea *>(ancestor);
        if (!scroll || m_followed.contains(scroll->verticalScrollBar()))
            continue;
        m_followed.append(scroll->verticalScrollBar());
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownLazyBlocksView::scheduleRefresh);
        connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownLazyBlocksView::scheduleRefresh);
    }
}

void MarkdownLazyBlocksView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

// What should have widgets: the visible part and half a screen (at least 300 px) on each side.
QRect MarkdownLazyBlocksView::wantedArea() const
{
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return {};
    const int margin = std::max(300, visible.height() / 2);
    return QRect(0, visible.top() - margin, width(), visible.height() + 2 * margin);
}

void MarkdownLazyBlocksView::refresh()
{
    if (m_refreshing || width() <= 0 || !isVisible())
        return;
    m_refreshing = true;
    const int width = this->width();
    const int before = heightForWidth(width);
    // At a new width every block is measured anew: what was above the view is no measure of
    // what it is now, so nothing is kept in place.
    const bool rewrapped = width != m_measuredWidth;
    if (rewrapped) {
        for (Slot &slot : m_slots)
            slot.measured = -1;
        m_measuredWidth = width;
        m_totalWidth = -1;
    }
    const QRect wanted = wantedArea();
    const QRect kept = wanted.adjusted(0, -wanted.height(), 0, wanted.height());
    const QRect visible = visibleRegion().boundingRect();
    int shiftAbove = 0; // how much the blocks above the visible part grew as they were measured
    int top = 0;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        Slot &slot = m_slots[i];
        const int height = heightOf(i, width);
        const bool inView = !wanted.isEmpty() && top < wanted.bottom() && top + height > wanted.top();
        if (inView && !slot.widget) {
            slot.widget = m_make(m_blocks->at(i).run, this);
            slot.widget->show();
        }
        if (slot.widget && slot.measured < 0) {
            slot.measured = slot.widget->hasHeightForWidth() ? slot.widget->heightForWidth(width)
                                                              : slot.widget->sizeHint().height();
            slot.measured = std::max(slot.measured, 0);
            m_totalWidth = -1;
        }
        const int shown = heightOf(i, width);
        if (!visible.isEmpty() && top + height <= visible.top())
            shiftAbove += shown - height;
        if (slot.widget && !inView && (kept.isEmpty() || top >= kept.bottom() || top + shown <= kept.top()))
            delete slot.widget; // far out of view: only its height is kept
        if (slot.widget)
            slot.widget->setGeometry(0, top, width, shown);
        top += shown + spacing;
    }
    m_refreshing = false;
    if (heightForWidth(width) != before)
        updateGeometry();
    if (shiftAbove != 0 && !rewrapped)
        keepInPlace(shiftAbove);
}

// Blocks above the visible part that were measured taller or shorter than their estimate would
// push what the reader looks at down or up: the scroll view around the reply moves by as much,
// once its content has taken the new height.
void MarkdownLazyBlocksView::keepInPlace(int shift)
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *scroll = qobject_cast<QAbstractScrollArea *>(ancestor)) {
            QScrollBar *bar = scroll->verticalScrollBar();
            QTimer::singleShot(0, bar, [bar, shift] { bar->setValue(bar->value() + shift); });
            return;
        }
    }
}

} // namespace quorvel
