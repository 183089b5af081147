/*
 * Draws one thread's card and turns clicks, hover and menu picks into the owner's callbacks. Three
 * layers share the work: a face that paints the content, a select button laid over the whole card,
 * and a small close button on top, with a glow painted round the outside. Texts, flags and hover
 * state live in the card; whatever changes them then calls refresh, which passes them on to the
 * layers. Closing this thread goes through requestClose and its dialog, whether it starts from the
 * button or the menu.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChatThreadCard.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace quorvel {

namespace {

// The close button: a red-or-grey disc with a white cross, 2 inside its square.
class CloseButton : public QWidget {
public:
    explicit CloseButton(QWidget *parent) : QWidget(parent)
    {
        // The 14-point disc plus 2 on each side makes 18.
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Only the disc takes the pointer: the square's corners hover and click the card beneath.
        setMask(QRegion(discRect().toAlignedRect(), QRegion::Ellipse));
    }
    // Set by the card's refresh; this widget does not track the pointer itself.
    bool hovered = false;

    static QRectF discRect() { return QRectF(2, 2, 14, 14); }
    // Compares squared distances, which avoids a square root. The centre is (9, 9) and the radius
    // 7: point (5, 5) gives 32, within 49, while (4, 4) gives 50 and misses.
    static bool isOnDisc(QPointF point)
    {
        const QPointF offset = point - discRect().center();
        const double radius = discRect().width() / 2;
        return QPointF::dotProduct(offset, offset) <= radius * radius;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = hovered ? SystemColors::red() : panelSecondary();
        disc.setAlphaF(hovered ? 0.82f : 0.72f);
        const QRectF circle = discRect();
        painter.setBrush(disc);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        painter.setPen(QPen(whiteAt(0.95), 1.5));
        // The disc spans 2 to 16, so the cross runs from 6 to 12 both ways.
        const QRectF cross = circle.adjusted(4, 4, -4, -4);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

} // namespace

// The card's face: leading mark, title over subtitle, the unseen dot; on its state's fill.
class FCPChatThreadCard::Face : public QWidget {
public:
    explicit Face(FCPChatThreadCard *card) : QWidget(card), m_card(card)
    {
        setFixedSize(threadCardWidth, threadCardHeight);
        // A busy thread's indicator turns: frames keep coming while it shows.
        m_ticker = new FrameTicker(this, [this] { return m_card->m_flags.isBusy; });
    }
    // Refresh calls this each time, so a card that turns busy gets its ticker started; an idle
    // card is left alone.
    void busyChanged()
    {
        if (m_card->m_flags.isBusy)
            m_ticker->kick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const FCPThreadCardLook look = threadCardLook(m_card->m_flags, m_card->m_title, panelAccent());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_card->m_flags.isEnabled ? 1 : 0.68);
        // Half a point in from each edge, the one-point border falls wholly inside the widget
        // instead of being cut at its rim.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedRectPath(body, 8);
        // The state's glow lies round the card, on its underlay; the fill keeps exactly its
        // state's opacity.
        painter.fillPath(shape, whiteAt(look.fillOpacity));
        painter.setPen(QPen(look.border, 1));
        painter.drawPath(shape);

        const QColor markColor = m_card->m_flags.isSelected ? panelPrimary() : panelSecondary();
        const QRectF face(8, 0, threadCardFaceWidth, threadCardHeight);
        // The spinner and the bubble share this 12-point square, so the text does not shift when a
        // thread turns busy.
        const QRectF mark(face.left(), (face.height() - 12) / 2, 12, 12);
        if (look.showsSpinner) {
            paintSpinner(painter, mark, markColor, 1.5);
        } else {
            painter.setFont(panelFont(10, QFont::DemiBold));
            painter.setPen(markColor);
            painter.drawText(mark, Qt::AlignCenter, symbolGlyph(QStringLiteral("bubble.left")));
        }
        const double textLeft = mark.right() + 7;
        // The unseen dot takes 6 plus a gap of 4, so the text ends 10 before the face's right
        // edge; without the dot it ends 4 before it. The text starts at 8 + 12 + 7 = 27 either
        // way.
        const double dotRoom = look.showsUnseenDot ? 6 + 4 : 4;
        const double textWidth = face.right() - textLeft - dotRoom;
        const QFont titleFont = panelFont(11, QFont::DemiBold);
        const QFont subtitleFont = panelFont(9, QFont::Medium);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double subtitleHeight = QFontMetricsF(subtitleFont).height();
        // Both lines and the 1-point gap are centred as one block: heights of 14 and 12 make a
        // block of 27.
        const double top = (face.height() - titleHeight - 1 - subtitleHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(look.titleIsPrimary ? panelPrimary() : panelSecondary());
        painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(m_card->m_title, Qt::ElideRight, textWidth));
        painter.setFont(subtitleFont);
        painter.setPen(panelSecondary());
        painter.drawText(QRectF(textLeft, top + titleHeight + 1, textWidth, subtitleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(subtitleFont).elidedText(m_card->m_subtitle, Qt::ElideRight, textWidth));
        if (look.showsUnseenDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelAccent());
            painter.drawEllipse(QRectF(face.right() - 6, (face.height() - 6) / 2, 6, 6));
        }
    }

private:
    // The card is also this widget's parent, so the pointer stays good for as long as the face
    // lives.
    FCPChatThreadCard *m_card;
    FrameTicker *m_ticker;
};

// Members initialise in the order the class declares them, so m_face must stay declared before
// m_cardButton, which receives it. The select callback is looked up at click time and may be
// empty.
FCPChatThreadCard::FCPChatThreadCard(QString title, QString subtitle, FCPThreadCardFlags flags,
                                     FCPChatThreadCardActions actions, QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_flags(flags)
    , m_actions(std::move(actions))
    , m_face(new Face(this))
    , m_cardButton(new FCPStyledButton(FCPButtonStyle::action(), m_face, [this] {
        if (m_actions.onSelect)
            m_actions.onSelect();
    }, this))
    , m_closeButton(new CloseButton(this))
{
    setAttribute(Qt::WA_Hover);
    setFixedSize(threadCardWidth, threadCardHeight);
    m_cardButton->setGeometry(rect());
    m_glow = new ShadowUnderlay(
        this, [] { return shadowReach(4, {}); },
        [this](QPainter &painter) {
            const FCPThreadCardLook look = threadCardLook(m_flags, m_title, panelAccent());
            const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            // Only round the card: over its own face the glow would brighten the fill.
            QPainterPath outside;
            // The rectangle reaches 8 beyond the card on each side; taking the card's rounded
            // shape out of it leaves a ring to paint in.
            outside.addRect(QRectF(rect()).marginsAdded(QMarginsF(8, 8, 8, 8)));
            painter.setClipPath(outside.subtracted(roundedRectPath(body, 8)));
            // The same dimming as the face uses, so the card and its glow fade together.
            painter.setOpacity(m_flags.isEnabled ? 1 : 0.68);
            paintRoundedShadow(painter, body, 8, whiteAt(look.glowOpacity), look.glowRadius, {});
        });
    // The close button handles no pointer events of its own; eventFilter does it for both its
    // hover and its click.
    m_closeButton->installEventFilter(this);
    // Seeded from the starting flags, so the first setCardState compares against the card's real
    // earlier state.
    m_wasClosable = isClosable(m_flags);
    refresh();
}

void FCPChatThreadCard::setCardState(QString title, QString subtitle, FCPThreadCardFlags flags)
{
    m_title = std::move(title);
    m_subtitle = std::move(subtitle);
    m_flags = flags;
    const bool closable = isClosable(m_flags);
    // The red disc never sticks on a card that can no longer be closed.
    if (m_wasClosable && !closable)
        m_isCloseButtonHovered = false;
    // Stored after the comparison above, which needs the previous value.
    m_wasClosable = closable;
    refresh();
}

bool FCPChatThreadCard::isCloseButtonShown() const { return showsCloseButton(m_flags, m_isHovered); }

QString FCPChatThreadCard::tooltipText() const { return threadCardLook(m_flags, m_title, panelAccent()).tooltip; }

// Call this after any change to the texts, flags or hover members, since the child widgets do not
// watch them.
void FCPChatThreadCard::refresh()
{
    m_cardButton->setEnabled(m_flags.isEnabled);
    m_closeButton->setVisible(isCloseButtonShown());
    // The cast holds because the constructor always creates a CloseButton here; the member is a
    // plain QWidget since that class is known only inside this source.
    static_cast<CloseButton *>(m_closeButton)->hovered = m_isCloseButtonHovered;
    // The select button covers the whole card, so the close button must lie above it to get the
    // pointer.
    m_closeButton->raise();
    m_closeButton->QWidget::update();
    m_face->QWidget::update();
    m_face->busyChanged();
    m_glow->update();
    // Refresh runs on every enter and leave, so the tooltip is replaced only when its text differs
    // or none exists yet.
    if (!m_tooltip || tooltipText() != m_tooltipText) {
        m_tooltipText = tooltipText();
        delete m_tooltip;
        m_tooltip = hoverTooltip(this, m_tooltipText);
    }
}

// The modifier is given the address of the card's own flag, so it must not be used after the card
// is gone. The owner's onClose is handed over here and is not called directly anywhere in the
// card.
ConfirmationDialogModifier FCPChatThreadCard::closeConfirmation()
{
    return ConfirmationDialogModifier(
        std::make_shared<ConfirmationDialogConfig>(QStringLiteral("Close this chat thread?"),
                                                   QStringLiteral("This will permanently close the thread and its messages."),
                                                   QStringLiteral("Close"), QStringLiteral("Cancel"),
                                                   ConfirmationDialogConfigProtocol::ButtonRole::destructive),
        &m_isCloseConfirmationPresented, m_actions.onClose);
}

void FCPChatThreadCard::requestClose()
{
    // Raised before the dialog is built, because the modifier works from this flag.
    m_isCloseConfirmationPresented = true;
    // Window-modal rather than a nested event loop: the card stays responsive to its owner.
    if (auto alert = closeConfirmation().makeAlert(this, QCoreApplication::arguments())) {
        // open() returns at once, so a unique_ptr would destroy the box while it is still on
        // screen. Ownership is released, and the box deletes itself when closed.
        QMessageBox *box = alert.release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

std::unique_ptr<QMessageBox> FCPChatThreadCard::makeCloseConfirmation() { return closeConfirmation().makeAlert(this, {}); }

// Entries follow the flags at the time of the call, so a menu is built anew for each opening. The
// card is also the menu's Qt parent: a caller keeping the unique_ptr must drop it before the card
// is destroyed, or the menu would be deleted twice.
std::unique_ptr<QMenu> FCPChatThreadCard::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    for (const FCPThreadCardMenuEntry &entry : threadCardMenu(m_flags)) {
        if (entry.dividerBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(symbolGlyph(entry.symbol) + QStringLiteral("  ") + entry.title);
        action->setEnabled(entry.isEnabled);
        // Copied because the entry belongs to a list that lasts only as long as the loop.
        const FCPThreadCardAction kind = entry.action;
        connect(action, &QAction::triggered, this, [this, kind] {
            // Closing this thread asks for confirmation first; the other entries go straight to
            // the owner, and an empty callback makes its entry do nothing.
            switch (kind) {
            case FCPThreadCardAction::rename:
                if (m_actions.onRename)
                    m_actions.onRename();
                break;
            case FCPThreadCardAction::close: requestClose(); break;
            case FCPThreadCardAction::closeOthers:
                if (m_actions.onCloseOthers)
                    m_actions.onCloseOthers();
                break;
            case FCPThreadCardAction::closeToRight:
                if (m_actions.onCloseToRight)
                    m_actions.onCloseToRight();
                break;
            }
        });
    }
    return menu;
}

QSize FCPChatThreadCard::sizeHint() const { return QSize(threadCardWidth, threadCardHeight); }

void FCPChatThreadCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_isHovered = true;
    refresh();
}

// Moving onto the close button is no leave for the card, as it is a child widget, so the button
// does not vanish under the pointer. On a real leave both hover flags are dropped together.
void FCPChatThreadCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    m_isCloseButtonHovered = false;
    refresh();
}

void FCPChatThreadCard::contextMenuEvent(QContextMenuEvent *event)
{
    // Not a nested event loop under a card that may go while the menu is open (its thread
    // closed elsewhere): the menu closes with the card, or deletes itself once closed.
    QMenu *menu = makeContextMenu().release();
    // popup() returns while the menu is still open, hence the deletion on close.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool FCPChatThreadCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_closeButton) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            // One case serves both events: Enter gives true and Leave gives false.
            m_isCloseButtonHovered = event->type() == QEvent::Enter;
            refresh();
            break;
        case QEvent::MouseButtonRelease:
            // After a press on the disc, Qt sends the release here even if the pointer has moved
            // away, so letting go outside the disc cancels the click.
            if (!CloseButton::isOnDisc(static_cast<QMouseEvent *>(event)->position()))
                break;
            requestClose();
            // The release is used up here and does not travel on to the button or the card beneath
            // it.
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FCPChatThreadCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cardButton->setGeometry(rect());
    // The 14-point disc with its padding of 2 sits in the top trailing corner, 2 inside it.
    m_closeButton->move(width() - m_closeButton->width(), 0);
}

} // namespace quorvel
