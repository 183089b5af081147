#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"

#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

class QueuedBubble : public QWidget {
public:
    QueuedBubble(QString text, QLabel *label) : m_text(std::move(text))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->addWidget(label);
        setMaximumWidth(queuedBubbleMaxWidth);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(rect(), 16), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.35f));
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
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        QFont glyphFont = font();
        glyphFont.setPixelSize(14);
        glyphFont.setWeight(QFont::DemiBold);
        setFont(glyphFont);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = panelSecondary();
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
    row->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *stack = new QVBoxLayout;
    stack->setSpacing(4);
    m_caption = makePanelLabel(QStringLiteral("Queued"), 11, QFont::Medium, panelSecondary());
    stack->addWidget(m_caption, 0, Qt::AlignRight);

    auto *bubbleRow = new QHBoxLayout;
    bubbleRow->setSpacing(6);
    QColor textColor = Qt::white;
    textColor.setAlphaF(0.85f);
    m_text = makePanelLabel(text, 13, QFont::Normal, textColor);
    m_text->setWordWrap(true);
    m_bubble = new QueuedBubble(text, m_text);
    bubbleRow->addWidget(m_bubble, 0, Qt::AlignTop | Qt::AlignRight);
    m_remove = new RemoveButton;
    m_remove->setObjectName(QStringLiteral("removeQueuedMessage"));
    hoverTooltip(m_remove, QStringLiteral("Remove queued message"));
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
