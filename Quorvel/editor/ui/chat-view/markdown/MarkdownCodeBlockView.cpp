/*
 * Shows code in a selectable, wrapping label on a painted panel, with an optional language label
 * above it and a copy button at the top trailing corner. Qt clips a child to its parent, so
 * placeCopyButton() moves the button into the ancestor that copyControlHost() picks and maps its
 * position there. Events of this view and, through eventFilter(), of the ancestors in between lead
 * back to placeCopyButton(). The button reads the copied and hovered flags from the view when it
 * paints. As it may live outside the view, the view hides and deletes it itself.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownCodeBlockView.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor codeBlockFill = QColor::fromRgbF(0.14f, 0.15f, 0.18f);

// The copy control: a symbol and a caption-2 label on a small rounded fill, drawn by state.
class CodeCopyButton : public QAbstractButton {
public:
    CodeCopyButton(const MarkdownCodeBlockView *block, QWidget *parent) : QAbstractButton(parent), m_block(block)
    {
        // A click on the button leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics symbol(symbolFont());
        const QFontMetrics label(labelFont());
        // The wider of the two captions counts, so the button keeps its size when "Copy" turns
        // into "Copied".
        const int width = symbol.horizontalAdvance(symbolGlyph(QStringLiteral("checkmark"))) + 3
                        + std::max(label.horizontalAdvance(QStringLiteral("Copied")), label.horizontalAdvance(QStringLiteral("Copy")));
        // The 12 and the 6 are the insets paintEvent() takes off, 6 at each side and 3 above and
        // below. A symbol of 10 and a caption of 34 give 10 + 3 + 34 + 12 = 59, plus the hover
        // room.
        return QSize(width + 12 + hoverRoom, std::max(symbol.height(), label.height()) + 6);
    }

    // The label's plate; the rest, at its trailing side, only widens the hover area.
    QRect labelRect() const { return rect().adjusted(0, 0, -hoverRoom, 0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool copied = m_block->showsCopiedFeedback();
        const bool hovered = m_block->isCopyHovered();
        const QColor accent = SystemColors::accent();
        if (hovered) {
            QPainterPath fill;
            fill.addPath(continuousRoundedRect(QRectF(labelRect()), 4));
            painter.fillPath(fill, SystemColors::withOpacity(SystemColors::accent(), 0.10));
        }
        // Copied wins over hovered: after a click the pointer is usually still here, and the ink
        // turns green all the same.
        const QColor ink = copied ? SystemColors::green() : hovered ? accent : SystemColors::secondaryText();
        painter.setPen(ink);
        const QString symbol = symbolGlyph(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
        painter.setFont(symbolFont());
        const int symbolWidth = painter.fontMetrics().horizontalAdvance(symbol);
        QRect area = labelRect().adjusted(6, 3, -6, -3);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, symbol);
        painter.setFont(labelFont());
        painter.drawText(area.adjusted(symbolWidth + 3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    }

    // The strip beyond the plate belongs to the widget, so it counts as hovered, but a press there
    // does not click.
    bool hitButton(const QPoint &position) const override { return labelRect().contains(position); }

private:
    static constexpr int hoverRoom = MarkdownCodeBlockView::copyControlHoverRoom;

    static QFont symbolFont()
    {
        QFont font = Theme::font(Theme::Fonts::body);
        font.setPixelSize(10);
        return font;
    }
    static QFont labelFont()
    {
        QFont font = Theme::font(Theme::Fonts::footnote);
        font.setPixelSize(10);
        return font;
    }

    // Not the parent widget: placeCopyButton() changes the parent, while the state is still read
    // from this view.
    const MarkdownCodeBlockView *m_block;
};

} // namespace

MarkdownCodeBlockView::MarkdownCodeBlockView(const QString &code, const std::optional<QString> &language,
                                             CopyAction onCopy, QWidget *parent)
    : QWidget(parent)
    , m_code(code)
    , m_onCopy(std::move(onCopy))
    , m_feedback(this, copiedFeedbackDuration, [this] {
        // Repaints for the caption that follows the feedback; without a copy action there is no
        // button.
        if (m_copyButton)
            m_copyButton->update();
    })
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (language && !language->isEmpty()) {
        m_languageLabel = new QLabel(*language, this);
        // Left to itself, QLabel guesses the format and would render text that looks like HTML
        // instead of showing it as written. The code label below needs the same setting.
        m_languageLabel->setTextFormat(Qt::PlainText);
        QFont caption = Theme::font(Theme::Fonts::footnote);
        caption.setPixelSize(textStylePixelSize(TextStyle::caption2));
        m_languageLabel->setFont(caption);
        m_languageLabel->setStyleSheet(QStringLiteral("color: %1").arg(SystemColors::secondaryText().name(QColor::HexArgb)));
        m_languageLabel->setContentsMargins(10, 8, 10, 4);
        stack->addWidget(m_languageLabel);
    }
    // m_code keeps the text as given; copyCode() normalizes it in the same way, so the copy
    // matches what is shown.
    m_codeLabel = new QLabel(CopyFeedback::normalizedLineEnds(code), this);
    m_codeLabel->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    m_codeLabel->setFont(mono);
    QPalette ink = m_codeLabel->palette();
    ink.setColor(QPalette::WindowText, SystemColors::primaryText());
    m_codeLabel->setPalette(ink);
    m_codeLabel->setWordWrap(true);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_codeLabel->setContentsMargins(10, 8, 10, 8);
    m_codeLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_codeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    stack->addWidget(m_codeLabel);
    // Vertically the hint is the least height, so a layout should not squeeze wrapped lines out of
    // sight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    if (m_onCopy) {
        m_copyButton = new CodeCopyButton(this, this);
        // The filter is how the view learns that the pointer enters or leaves the button.
        m_copyButton->installEventFilter(this);
        hoverTooltip(m_copyButton, QStringLiteral("Copy code block"));
        connect(m_copyButton, &QAbstractButton::clicked, this, &MarkdownCodeBlockView::copyCode);
        m_copyButton->raise();
    }
}

void MarkdownCodeBlockView::copyCode()
{
    if (!m_onCopy)
        return;
    m_onCopy(CopyFeedback::normalizedLineEnds(m_code));
    m_feedback.press();
}

MarkdownCodeBlockView::~MarkdownCodeBlockView()
{
    // The button's teardown and the ancestors' events would reach this view's filter while it
    // goes: it stops watching first.
    for (const QPointer<QWidget> &ancestor : std::as_const(m_watchedAncestors))
        if (ancestor)
            ancestor->removeEventFilter(this);
    if (m_copyButton)
        m_copyButton->removeEventFilter(this);
    delete m_copyButton; // it may live in an ancestor
}

// Climbs from the parent to the content widget of the nearest scroll area, or to the topmost
// widget when there is none. For window, scroll area, viewport, content, message and this view,
// the host is the content and the watched chain holds just the message. A view without a parent is
// its own host.
QWidget *MarkdownCodeBlockView::copyControlHost()
{
    QWidget *host = this;
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        host = up;
        QWidget *above = up->parentWidget();
        if (above && qobject_cast<QAbstractScrollArea *>(above->parentWidget())
            && static_cast<QAbstractScrollArea *>(above->parentWidget())->viewport() == above)
            break; // the scrolled content: the viewport clips it, nothing else does
    }
    // The host stays out of the chain: moving it carries the button along, whereas a move of a
    // widget in between shifts the mapped position.
    QList<QPointer<QWidget>> chain;
    for (QWidget *up = parentWidget(); up && up != host; up = up->parentWidget())
        chain.append(up);
    // Placement runs often, so the filters are exchanged only when the chain has changed.
    // Ancestors destroyed since then have become null and are skipped.
    if (chain != m_watchedAncestors) {
        for (const QPointer<QWidget> &old : m_watchedAncestors)
            if (old)
                old->removeEventFilter(this);
        for (const QPointer<QWidget> &ancestor : chain)
            ancestor->installEventFilter(this);
        m_watchedAncestors = chain;
    }
    return host;
}

void MarkdownCodeBlockView::placeCopyButton()
{
    if (!m_copyButton)
        return;
    QWidget *host = copyControlHost();
    // setParent() hides the button and resets its position, so the geometry, visibility and
    // stacking set below must come after it.
    if (m_copyButton->parentWidget() != host)
        m_copyButton->setParent(host);
    const QSize size = m_copyButton->sizeHint();
    // The hover room is taken off the inset so that the plate, not the widget, ends at the inset.
    // With an inset of 10, a room of 4 and a view 300 wide, the widget ends at 294 and its plate
    // at 290.
    const QPoint corner(width() - (copyControlTrailingInset - copyControlHoverRoom) - size.width(), -copyControlRise);
    m_copyButton->setGeometry(QRect(host == this ? corner : mapTo(host, corner), size));
    // Inside an ancestor the button no longer follows this view's visibility, so it is passed on
    // by hand.
    m_copyButton->setVisible(isVisible());
    m_copyButton->raise();
}

void MarkdownCodeBlockView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCopyButton();
}

void MarkdownCodeBlockView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A move within the parent changes the mapped position though the size stays the same.
    placeCopyButton();
}

void MarkdownCodeBlockView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeCopyButton();
}

void MarkdownCodeBlockView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_isCopyHovered = false; // the control comes back at rest
    if (m_copyButton)
        m_copyButton->hide();
}

void MarkdownCodeBlockView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new parent can mean another host and another chain to watch.
    if (event->type() == QEvent::ParentChange)
        placeCopyButton();
}

bool MarkdownCodeBlockView::eventFilter(QObject *watched, QEvent *event)
{
    // Apart from the button, only ancestors are watched. Their geometry is already updated when a
    // move or resize event arrives, so mapping gives the new position.
    if (watched != m_copyButton) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange: placeCopyButton(); break;
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_copyButton && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_isCopyHovered = event->type() == QEvent::Enter;
        m_copyButton->update();
    }
    // Events are only observed here, so they still reach the watched widget.
    return QWidget::eventFilter(watched, event);
}

void MarkdownCodeBlockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
    painter.fillPath(shape, codeBlockFill);
    // The alpha is truncated: 0.09 * 255 = 22.95 becomes 22.
    painter.setPen(QPen(QColor(255, 255, 255, int(0.09 * 255)), 1));
    painter.drawPath(shape);
}

} // namespace quorvel
