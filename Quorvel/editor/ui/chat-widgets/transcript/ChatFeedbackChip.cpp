/*
 * Two round thumb buttons sit side by side on a faint capsule, and a click on either hands its
 * sentiment to the callback given at construction. The click itself changes no highlight: that
 * follows only from `setSelection`, which the owner calls with the recorded sentiment. Hover lives
 * in each button, and every way in or out of it goes through `setHovered`, because it also drives
 * an application-wide cursor.
 */
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>

namespace quorvel {

namespace C = SystemColors;

ChatFeedbackButton::ChatFeedbackButton(QString icon, ChatFeedbackSentimentModel sentiment, QWidget *parent)
    : QAbstractButton(parent), m_icon(std::move(icon)), m_sentiment(sentiment)
{
    setFixedSize(16, 16);
    setFocusPolicy(Qt::NoFocus);
    const QString help = sentiment == ChatFeedbackSentimentModel::up ? QStringLiteral("Send positive feedback")
                                                                      : QStringLiteral("Send negative feedback");
    setToolTip(help);
    setAccessibleName(help);
}

ChatFeedbackButton::~ChatFeedbackButton()
{
    setHovered(false); // a button that goes while hovered gives the pointer back
}

void ChatFeedbackButton::setSelected(bool isSelected)
{
    m_isSelected = isSelected;
    update();
}

// Qt keeps override cursors on a stack, so each push needs exactly one pop. The early return keeps
// them paired: a leave followed by a hide asks for false twice, and only the first restores the
// cursor.
void ChatFeedbackButton::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    if (hovered)
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    update();
}

void ChatFeedbackButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void ChatFeedbackButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

// Without this, a button hidden under the pointer could leave the pointing hand on over the whole
// application.
void ChatFeedbackButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    setHovered(false);
}

void ChatFeedbackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor symbol = C::withOpacity(C::secondaryText(), 0.4);
    QColor ground = Qt::transparent;
    // Selection is tested first, so a selected button keeps its accent look while hovered.
    if (m_isSelected) {
        symbol = C::accent();
        ground = C::withOpacity(C::accent(), 0.16);
    } else if (m_isHovered) {
        symbol = QColor(255, 255, 255, int(255 * 0.9));
        ground = QColor(255, 255, 255, int(255 * 0.2));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawEllipse(QRectF(rect()));
    QFont glyph = font();
    glyph.setPixelSize(9);
    glyph.setWeight(QFont::Medium);
    painter.setFont(glyph);
    painter.setPen(symbol);
    // The inset of 3 on each side leaves a 10 × 10 box for the 9-pixel glyph. The suffix turns
    // "hand.thumbsup" into "hand.thumbsup.fill".
    painter.drawText(QRectF(rect()).adjusted(3, 3, -3, -3), Qt::AlignCenter, symbolGlyph(m_icon + QStringLiteral(".fill")));
}

ChatFeedbackChip::ChatFeedbackChip(std::optional<ChatFeedbackSentimentModel> selection,
                                   std::function<void(ChatFeedbackSentimentModel)> onSelect, QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)),
      m_up(new ChatFeedbackButton(QStringLiteral("hand.thumbsup"), ChatFeedbackSentimentModel::up, this)),
      m_down(new ChatFeedbackButton(QStringLiteral("hand.thumbsdown"), ChatFeedbackSentimentModel::down, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    for (ChatFeedbackButton *button : {m_up, m_down}) {
        row->addWidget(button);
        // The sentiment is copied into the handler, and an empty callback makes the click do
        // nothing.
        connect(button, &QAbstractButton::clicked, this, [this, sentiment = button->sentiment()] {
            if (m_onSelect)
                m_onSelect(sentiment);
        });
    }
    // Fixed to the layout's hint: 4 + 16 + 4 + 16 + 4 = 44 wide and 2 + 16 + 2 = 20 high.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSelection(selection);
}

void ChatFeedbackChip::setSelection(std::optional<ChatFeedbackSentimentModel> selection)
{
    // An empty optional equals neither value, so passing none clears both buttons.
    m_up->setSelected(selection == ChatFeedbackSentimentModel::up);
    m_down->setSelected(selection == ChatFeedbackSentimentModel::down);
}

void ChatFeedbackChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(roundedRectPath(bounds, bounds.height() / 2), C::withOpacity(C::secondaryText(), 0.08));
}

} // namespace quorvel
