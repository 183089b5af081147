/*
 * Shows a symbol over one hint and moves through the hints on a timer. Starting the rotation arms
 * one delayed call, which shows the next hint and arms itself again; stopping cancels it and jumps
 * back to the first hint. Each change goes through showHint, which gives the label its text and
 * then resizes it, because the size depends on the texts being drawn. The label paints the leaving
 * and the arriving text from a single fade value.
 */
#include "Quorvel/editor/ui/chat-view/ChatEmptyStateView.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

// The hint's text, drawn by itself so that a new hint fades in over the old one fading out.
class ChatEmptyStateView::HintLabel : public QLabel {
public:
    static constexpr double crossfadeSeconds = 0.24;

    HintLabel(const QString &text, QWidget *parent)
        : QLabel(text, parent), m_frames(new FrameTicker(this, [this] { return !m_fade.isSettled(); }))
    {
        // The first hint starts fully shown, with no fade from nothing.
        m_fade.set(1);
    }

    void showText(const QString &text, bool crossfade)
    {
        // The old text is saved before setText replaces it. Without a crossfade it is cleared, so
        // that neither painting nor measuring counts it.
        m_previous = crossfade ? this->text() : QString();
        setText(text);
        if (crossfade) {
            m_fade.set(0);
            transition(m_fade, 1, KitTiming{KitCurve::easeInOut, crossfadeSeconds});
            m_frames->kick();
        } else {
            m_fade.set(1);
        }
        update();
    }
    // The height both the shown and the leaving text need at `width`.
    int neededHeight(int width) const
    {
        int height = heightForWidth(width);
        // During a fade a three-line hint may give way to a one-line one; taking the larger height
        // keeps the leaving text from being cut.
        if (!m_fade.isSettled() && !m_previous.isEmpty())
            height = std::max(height, fontMetrics().boundingRect(QRect(0, 0, width, 10000), flags(), m_previous).height());
        return height;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const double shown = std::clamp(m_fade.value(), 0.0, 1.0);
        // With the fade at 0.25 the old text is drawn at 0.75 opacity and the new one over it at
        // 0.25.
        if (shown < 1 && !m_previous.isEmpty()) {
            painter.setOpacity(1 - shown);
            painter.drawText(contentsRect(), flags(), m_previous);
        }
        painter.setOpacity(shown);
        painter.drawText(contentsRect(), flags(), text());
    }

private:
    int flags() const { return int(alignment()) | Qt::TextWordWrap; }

    QString m_previous;
    AnimatedValue m_fade;
    FrameTicker *m_frames;
};

ChatEmptyStateView::ChatEmptyStateView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatEmptyState"));
    setMinimumHeight(minimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);
    column->addStretch(1);
    auto *symbol = new QLabel(symbolGlyph(QStringLiteral("bubble.left.and.text.bubble.right")), this);
    QFont symbolFont = symbol->font();
    symbolFont.setPixelSize(26);
    symbolFont.setWeight(QFont::DemiBold);
    symbol->setFont(symbolFont);
    const QString secondary = QStringLiteral("color: %1").arg(SystemColors::secondaryText().name(QColor::HexArgb));
    symbol->setStyleSheet(secondary);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    m_hintLabel = new HintLabel(hints.first(), this);
    m_hintLabel->setObjectName(QStringLiteral("emptyStateHint"));
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setMaximumWidth(hintWidth);
    m_hintLabel->setFont(Theme::font(Theme::Fonts::bodyMedium));
    // The ink goes into the palette because HintLabel paints its own text with the palette's
    // WindowText colour.
    QPalette hintInk = m_hintLabel->palette();
    hintInk.setColor(QPalette::WindowText, SystemColors::secondaryText());
    m_hintLabel->setPalette(hintInk);
    column->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QLabel *ChatEmptyStateView::hintLabel() const
{
    return m_hintLabel;
}

void ChatEmptyStateView::updateHintRotation(bool active)
{
    // Cancelling first means a stopped rotation has no change left to fire, and a repeated start
    // waits a whole period again from the current hint.
    m_hintCall.cancel();
    if (active)
        scheduleNextHint();
    else
        showHint(0, false);
}

void ChatEmptyStateView::scheduleNextHint()
{
    m_hintCall.start(hintPeriod, [this] {
        // The index wraps: with four hints, 3 is followed by (3 + 1) % 4 = 0.
        showHint((m_hintIndex + 1) % int(hints.size()), true);
        scheduleNextHint();
    });
}

void ChatEmptyStateView::showHint(int index, bool crossfade)
{
    m_hintIndex = index;
    m_hintLabel->showText(hints.value(index), crossfade);
    fitHint();
}

void ChatEmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHint();
}

// A view 200 wide gives the hint 200 - 24 = 176, one 400 wide gives the full 220, and a view
// narrower than its padding still gives 1.
void ChatEmptyStateView::fitHint()
{
    // A wrapped label centred in a column gets its narrow natural width and one line's height,
    // cutting its text: the hint takes the width it may have, and the height its text needs there.
    const int width = std::max(1, std::min(hintWidth, this->width() - 2 * padding));
    m_hintLabel->setFixedSize(width, m_hintLabel->neededHeight(width));
}

} // namespace quorvel
