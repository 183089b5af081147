#include "Quorvel/editor/ui/chat-view/ChatEmptyStateView.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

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
    m_hintLabel = new QLabel(hints.first(), this);
    m_hintLabel->setObjectName(QStringLiteral("emptyStateHint"));
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setMaximumWidth(hintWidth);
    m_hintLabel->setFont(Theme::font(Theme::Fonts::bodyMedium));
    m_hintLabel->setStyleSheet(secondary);
    column->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_hintTimer.setInterval(hintPeriod);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { showHint((m_hintIndex + 1) % int(hints.size())); });
}

void ChatEmptyStateView::updateHintRotation(bool active)
{
    m_hintTimer.stop();
    if (active)
        m_hintTimer.start();
    else
        showHint(0);
}

void ChatEmptyStateView::showHint(int index)
{
    m_hintIndex = index;
    m_hintLabel->setText(hints.value(index));
    fitHint();
}

void ChatEmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHint();
}

void ChatEmptyStateView::fitHint()
{
    // A wrapped label centred in a column gets its narrow natural width and one line's height,
    // cutting its text: the hint takes the width it may have, and the height its text needs there.
    const int width = std::max(1, std::min(hintWidth, this->width() - 2 * padding));
    m_hintLabel->setFixedSize(width, m_hintLabel->heightForWidth(width));
}

} // namespace quorvel
