/*
 * Draws a message that waits to be sent: a caption over a right-aligned bubble, with a round
 * button beside it that withdraws the message. The label measures and paints through the same
 * wrapping function, so the height it asks for matches the lines it draws. The bubble keeps its
 * own copy of the text for the copy menu. The row never removes itself; a click only tells the
 * model.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"

#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A plain-text label that wraps a word longer than its line (a link, a path) where the line
// ends, so that every character shows; a label's own wrapping breaks only between words.
class AnywhereWrappedLabel : public QLabel {
public:
    // With word wrap on, QLabel marks its size policy as height-for-width; without that mark
    // layouts would not consult heightForWidth below.
    AnywhereWrappedLabel() { setWordWrap(true); }

    // Three lines at a spacing of 16 with no margins give 48. Empty text still counts as one line,
    // and the width is kept at 1 or more so that margins wider than the label cannot make it
    // negative.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const qreal lineWidth = std::max(1, width - margins.left() - margins.right());
        const qsizetype lines = std::max<qsizetype>(1, wrappedTextLines(text(), font(), lineWidth).size());
        return int(lines) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    }
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        qreal widest = 0;
        // At this practically unlimited width a line ends only where the text itself breaks, which
        // gives the width the message would like to have.
        for (const WrappedTextLine &line : wrappedTextLines(text(), font(), QWIDGETSIZE_MAX))
            widest = std::max(widest, line.naturalWidth);
        // Rounded up: a natural width of 120.3 cut to 120 would be too narrow for its own line and
        // force a further wrap.
        const int width = int(std::ceil(widest)) + margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }
    // One average character wide, so a long unbroken word does not stop the layout from narrowing
    // the label.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth(), fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        int top = area.top();
        for (const WrappedTextLine &line : wrappedTextLines(text(), font(), std::max(1, area.width()))) {
            // Drawing at a point places the baseline there, so the ascent is added to the line's
            // top.
            painter.drawText(QPointF(area.left(), top + metrics.ascent()), text().mid(line.start, line.length));
            top += metrics.lineSpacing();
        }
    }
};

class QueuedBubble : public QWidget {
public:
    QueuedBubble(QString text, QLabel *label) : m_text(std::move(text))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->addWidget(label);
        setMaximumWidth(queuedBubbleMaxWidth);
        // The Maximum policy makes the preferred width a ceiling: a short message gets a snug
        // bubble, while a long one stops at queuedBubbleMaxWidth and wraps.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(rect(), 16), SystemColors::withOpacity(SystemColors::gray(), 0.35));
    }
    void contextMenuEvent(QContextMenuEvent *event) override { showCopyMenu(this, event->globalPos(), m_text); }

private:
    QString m_text;
};

// The plain round "withdraw" button: its glyph only.
class RemoveButton : public QAbstractButton {
public:
    RemoveButton()
    {
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        QFont glyphFont = font();
        glyphFont.setPixelSize(14);
        glyphFont.setWeight(QFont::DemiBold);
        // A painter opened on a widget starts with the widget's font, so paintEvent need not set
        // it.
        setFont(glyphFont);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = panelSecondary();
        // Scales the colour's own alpha instead of replacing it: 0.6 would become 0.45.
        color.setAlphaF(color.alphaF() * 0.75f);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(QStringLiteral("xmark.circle.fill")));
    }
};

} // namespace

FCPQueuedMessageRow::FCPQueuedMessageRow(const QString &text, QuorvelDazovUreZezazadiModel *model, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Takes all the spare width, which holds the caption and the bubble at the right edge.
    row->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *stack = new QVBoxLayout;
    stack->setSpacing(4);
    m_caption = makePanelLabel(QStringLiteral("Queued"), 11, QFont::Medium, panelSecondary());
    stack->addWidget(m_caption, 0, Qt::AlignRight);

    auto *bubbleRow = new QHBoxLayout;
    bubbleRow->setSpacing(6);
    QColor textColor = Qt::white;
    textColor.setAlphaF(0.85f);
    m_text = styledPanelLabel(new AnywhereWrappedLabel, text, 13, QFont::Normal, textColor);
    m_bubble = new QueuedBubble(text, m_text);
    // An aligned item keeps its preferred size instead of filling its cell; the top alignment here
    // and on the button keeps the button level with the first line of a tall bubble.
    bubbleRow->addWidget(m_bubble, 0, Qt::AlignTop | Qt::AlignRight);
    m_remove = new RemoveButton;
    m_remove->setObjectName(QStringLiteral("removeQueuedMessage"));
    hoverTooltip(m_remove, QStringLiteral("Remove queued message"));
    // The row may outlive the model, and a null model is accepted too; in both cases a click does
    // nothing. The call passes no text or index, so the model alone decides which message goes.
    const QPointer<QuorvelDazovUreZezazadiModel> guarded = model;
    connect(m_remove, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            guarded->removeQueuedMessage();
    });
    bubbleRow->addWidget(m_remove, 0, Qt::AlignTop);
    stack->addLayout(bubbleRow);
    row->addLayout(stack);
}

} // namespace quorvel
