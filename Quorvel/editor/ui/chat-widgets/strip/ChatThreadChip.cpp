/*
 * Shows the active thread in a compact chip and, on a click, a popup list for switching, adding
 * and closing threads. Both keep their own copy of the host's inputs; the chip passes new ones on
 * to the popup, which replaces its thread rows each time. Clicks travel out through the callbacks
 * in those inputs, and nothing here edits the list of threads, so a change appears only once the
 * host calls setInputs. Hover in the chip is an eased value turned into colours, while in the list
 * it is a remembered thread id from which the rows are lit.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

namespace C = SystemColors;

constexpr int popoverWidth = 240;
constexpr int listMaximumHeight = 240;
constexpr int chipDotSide = 6;

QFont pixelFont(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A title on one line, cut at its tail when the row is narrower than it.
class ElidedTitle : public QLabel {
public:
    explicit ElidedTitle(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText); // thread titles are written by agents
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A minimum width of zero lets the layout squeeze the title below its text width; the paint
    // code then elides it instead of the chip being forced wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The accent dot of an unseen thread.
class UnseenDot : public QWidget {
public:
    explicit UnseenDot(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(chipDotSide, chipDotSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(C::accent());
        painter.drawEllipse(QRectF(rect()));
    }
};

// Mouse events pass through the label, so a click or a move over it still reaches the button
// underneath.
QLabel *makeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // thread titles are written by agents
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role; its ink is the window-text one
    // set below (the tertiary count, the fading chevron).
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// Null when no thread is active or when the active id is not in the list. The pointer leads into
// `inputs.threads`, so it must not be kept past a change of the inputs.
const ChatThreadChromeState::Item *activeThread(const ChatThreadStripInputs &inputs)
{
    if (!inputs.activeThreadId)
        return nullptr;
    const qsizetype index = inputs.indexOf(*inputs.activeThreadId);
    return index < 0 ? nullptr : &inputs.threads[index];
}

constexpr int chipRowInsetX = 12;
constexpr int chipRowSpacing = 8;
constexpr int chipRowSpinnerSide = 10;
constexpr int chipCloseSide = 14;

// One thread of the list: spinner while busy, title, then the unseen dot, the active checkmark
// and, under the pointer, the close button, on a plate of accent at 0.1 while hovered.
class ThreadRow : public QPushButton {
public:
    // The row keeps its own copy of the item, so it can still paint after the popover's inputs
    // have been replaced. The title is painted from that copy; the button's text is set beside it
    // and is not what paintEvent draws.
    ThreadRow(const ChatThreadChromeState::Item &item, bool isActive, QWidget *parent)
        : QPushButton(parent), m_item(item), m_isActive(isActive)
    {
        setFlat(true);
        setText(item.title);
        setFont(pixelFont(font(), 12, isActive ? QFont::DemiBold : QFont::Normal));
        if (item.isBusy) {
            m_spinner = new SpinnerView(chipRowSpinnerSide, C::secondaryText(), this);
            m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // Call this before setHovered. The close button starts hidden, and setHovered returns early
    // when the state is unchanged, so a button added to an already hovered row would stay hidden.
    void setCloseButton(CloseButtonWithHover *close)
    {
        m_close = close;
        m_close->setShown(false, false);
        placeChildren();
    }
    void setHovered(bool hovered)
    {
        if (hovered == m_isHovered)
            return;
        m_isHovered = hovered;
        if (m_close)
            m_close->setShown(hovered, false); // a row's button comes and goes at once
        update();
    }

    // The taller of text and spinner decides the height, so busy and idle rows match. With a font
    // 15 high the row is 15 + 2 * 6 = 27.
    QSize sizeHint() const override
    {
        return {popoverWidth, std::max(QFontMetrics(font()).height(), chipRowSpinnerSide) + 2 * 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        placeChildren();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_isHovered)
            painter.fillPath(continuousRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6), C::withOpacity(C::accent(), 0.1));
        // Space is handed out from the right edge inwards and the title gets what remains. In a
        // hovered row 240 wide, with a close button, a checkmark 10 wide and an unseen dot,
        // `right` goes 228, 206, 188, 174; with `left` at 12 the title has 174 - 4 - 8 - 12 = 150.
        double left = chipRowInsetX + (m_spinner ? chipRowSpinnerSide + chipRowSpacing : 0);
        double right = width() - chipRowInsetX;
        if (m_close && m_isHovered)
            right -= chipCloseSide + chipRowSpacing;
        if (m_isActive) {
            const QFont bold = pixelFont(font(), 10, QFont::Bold);
            const QString check = symbolGlyph(QStringLiteral("checkmark"));
            const double side = QFontMetricsF(bold).horizontalAdvance(check);
            painter.setFont(bold);
            painter.setPen(C::accent());
            painter.drawText(QRectF(right - side, 0, side, height()), Qt::AlignCenter, check);
            right -= side + chipRowSpacing;
        }
        if (m_item.isUnseen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(C::accent());
            painter.drawEllipse(QRectF(right - chipDotSide, (height() - chipDotSide) / 2.0, chipDotSide, chipDotSide));
            right -= chipDotSide + chipRowSpacing;
        }
        // `right` is now the trailing edge of the flexible space (at least 4) after the title.
        const double titleWidth = std::max(0.0, right - 4 - chipRowSpacing - left);
        painter.setFont(font());
        painter.setPen(m_isActive || m_item.isUnseen ? C::primaryText() : C::secondaryText());
        painter.drawText(QRectF(left, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_item.title, Qt::ElideRight, int(titleWidth)));
    }

private:
    void placeChildren()
    {
        // The spinner and the close button are child widgets placed by hand, at the same offsets
        // paintEvent leaves free for them. A change to the row's insets or sides has to suit both
        // methods.
        if (m_spinner)
            m_spinner->move(chipRowInsetX, (height() - chipRowSpinnerSide) / 2);
        if (m_close)
            m_close->move(width() - chipRowInsetX - chipCloseSide, (height() - chipCloseSide) / 2);
    }

    ChatThreadChromeState::Item m_item;
    bool m_isActive;
    bool m_isHovered = false;
    SpinnerView *m_spinner = nullptr;
    CloseButtonWithHover *m_close = nullptr;
};

// The last row: "New" with an accent plus, or the orange notice while no thread may be added.
class NewThreadRow : public QPushButton {
public:
    explicit NewThreadRow(QWidget *parent) : QPushButton(parent) { setFlat(true); }

    // Measured with the font the text is painted in, not the button's own font. Both the normal
    // label and the limit notice are drawn on this one line.
    QSize sizeHint() const override { return {popoverWidth, QFontMetrics(textFont()).height() + 2 * 8}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool enabled = isEnabled();
        const QFont symbolFont = pixelFont(font(), 11, QFont::DemiBold);
        const QString symbol = symbolGlyph(enabled ? QStringLiteral("plus") : QStringLiteral("exclamationmark.triangle.fill"));
        const double symbolWidth = QFontMetricsF(symbolFont).horizontalAdvance(symbol);
        painter.setFont(symbolFont);
        painter.setPen(enabled ? C::accent() : C::orange());
        painter.drawText(QRectF(chipRowInsetX, 0, symbolWidth, height()), Qt::AlignCenter, symbol);
        const double left = chipRowInsetX + symbolWidth + 6;
        painter.setFont(textFont());
        painter.setPen(enabled ? C::primaryText() : C::orange());
        painter.drawText(QRectF(left, 0, std::max(0.0, width() - chipRowInsetX - left), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    QFont textFont() const { return pixelFont(font(), 12, QFont::Medium); }
};

} // namespace

ChatThreadChip::ChatThreadChip(ChatThreadStripInputs inputs, QWidget *parent)
    : QPushButton(parent), m_inputs(std::move(inputs)), m_hoverFrames(new FrameTicker(this, [this] {
          // The look is applied before the ease is checked, so the frame on which it settles is
          // drawn too and the colours end exactly on their final value.
          applyHoverLook();
          return !m_hover.isSettled();
      }))
{
    setFlat(true);
    setMouseTracking(true); // the hover follows the plate, not the chip's padding around it
    setFixedHeight(40);
    setToolTip(QStringLiteral("Show chat threads"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6 + 8, 4, 6 + 8, 4);
    row->setSpacing(5);
    m_busy = new SpinnerView(12, C::secondaryText(), this);
    m_busy->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = new ElidedTitle(this);
    m_title->setFont(pixelFont(font(), 12));
    m_count = makeLabel(this);
    m_count->setFont(textStyleFont(font(), TextStyle::caption));
    m_chevron = makeLabel(this);
    m_chevron->setText(symbolGlyph(QStringLiteral("chevron.down")));
    m_chevron->setFont(pixelFont(font(), 8));
    m_dot = new UnseenDot(this);
    // Equal stretches on both sides keep the group of parts centred in the chip; they give way
    // first when the chip gets narrow.
    row->addStretch(1);
    for (QWidget *part : std::initializer_list<QWidget *>{m_busy, m_title, m_count, m_chevron, m_dot})
        row->addWidget(part, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The chevron keeps its place while hidden, so the row does not move on hover.
    QSizePolicy keepPlace = m_chevron->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_chevron->setSizePolicy(keepPlace);
    connect(this, &QPushButton::clicked, this, [this] {
        if (isPopoverShown())
            m_popover->hide();
        else
            showPopover();
    });
    updateLabel();
}

ChatThreadChip::~ChatThreadChip()
{
    // Deleted here, while the chip's members still exist. As a child it would otherwise go in the
    // base class destructor, after m_popover, which its close callback reads, is already gone.
    // Deleting null is harmless if the list was never opened.
    delete m_popover;
}

void ChatThreadChip::setInputs(ChatThreadStripInputs inputs)
{
    m_inputs = std::move(inputs);
    updateLabel();
    // The list is kept after it closes, so this refreshes a hidden one as well as an open one.
    if (m_popover)
        m_popover->setInputs(m_inputs);
}

QString ChatThreadChip::titleText() const
{
    const ChatThreadChromeState::Item *active = activeThread(m_inputs);
    return active ? active->title : QStringLiteral("Chat");
}

QString ChatThreadChip::countText() const
{
    // One thread gives an empty string, which updateLabel takes as the sign to hide the count; two
    // threads give "2".
    return m_inputs.threads.size() >= 2 ? QString::number(m_inputs.threads.size()) : QString();
}

bool ChatThreadChip::showsUnseenDot() const
{
    return std::any_of(m_inputs.threads.begin(), m_inputs.threads.end(), [](const auto &item) { return item.isUnseen; });
}

bool ChatThreadChip::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

// The list is built on the first opening and reused afterwards. Its size is recomputed before each
// showing, since the number of rows may have changed, and its top left corner goes to the chip's
// bottom left corner on the screen.
void ChatThreadChip::showPopover()
{
    if (!m_popover) {
        m_popover = new ChatThreadChipPopover(m_inputs, [this] {
            if (m_popover)
                m_popover->hide();
        }, this);
    } else {
        m_popover->setInputs(m_inputs);
    }
    m_popover->adjustSize();
    m_popover->move(mapToGlobal(QPoint(0, height())));
    m_popover->show();
}

void ChatThreadChip::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    // Entering the widget is not yet hovering: the pointer may still be in the padding around the
    // plate, so the same test as for clicks decides.
    setHovered(hitButton(event->position().toPoint()));
}

void ChatThreadChip::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    setHovered(hitButton(event->position().toPoint()));
}

void ChatThreadChip::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setHovered(false);
}

void ChatThreadChip::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    // A hidden chip comes back at rest, whether or not the pointer's leaving was reported.
    setHovered(false);
    // setHovered only starts an ease towards rest. Setting the value outright ends it at once, so
    // the chip does not reappear half lit.
    m_hover.set(0);
    applyHoverLook();
}

// Mouse moves call this continually, so an unchanged state returns early instead of starting the
// ease again on every move.
void ChatThreadChip::setHovered(bool hovered)
{
    if (hovered == m_isChipHovered)
        return;
    m_isChipHovered = hovered;
    transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.12});
    m_hoverFrames->kick();
    updateLabel();
}

namespace {

// Mixes each channel, alpha included, in a straight line: an alpha going from 0.6 to 1.0 is 0.8 at
// t = 0.5.
QColor blend(const QColor &rest, const QColor &hovered, double t)
{
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

} // namespace

void ChatThreadChip::applyHoverLook()
{
    // Secondary ink at rest, primary while hovered; the chevron fades in in the secondary colour.
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, blend(C::secondaryText(), C::primaryText(), t));
    m_title->setPalette(title);
    QPalette chevron = m_chevron->palette();
    // The chevron fades through the alpha of its ink and not through its visibility, so its place
    // in the row is unaffected.
    chevron.setColor(QPalette::WindowText, C::withOpacity(C::secondaryText(), t));
    m_chevron->setPalette(chevron);
    update();
}

void ChatThreadChip::paintEvent(QPaintEvent *)
{
    // The plate behind the label: white at 0.07, 0.14 while hovered; the children draw the rest.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    painter.fillPath(continuousRoundedRect(plateRect(), 6), QColor::fromRgbF(1, 1, 1, float(0.07 + 0.07 * t)));
}

QRectF ChatThreadChip::plateRect() const
{
    // The row's own height and its top and bottom padding; the fixed 40 centres it.
    const int labelHeight = std::min(layout()->sizeHint().height(), height());
    // With a layout 24 high, padding included, in a chip 200 wide, the plate is at (6, 8) and
    // measures 188 by 24. Painting and hit testing both use this rectangle, so they cannot drift
    // apart.
    return QRectF(6, (height() - labelHeight) / 2.0, std::max(0, width() - 12), labelHeight);
}

bool ChatThreadChip::hitButton(const QPoint &position) const
{
    // Tests the centre of the pixel rather than its corner: position 6 is checked as 6.5. The
    // rounded corners are left out of the hit area as well.
    return continuousRoundedRect(plateRect(), 6).contains(QPointF(position) + QPointF(0.5, 0.5));
}

// Brings every part in line with the inputs and the current hover value. It touches all the child
// widgets, so the constructor calls it only after creating them.
void ChatThreadChip::updateLabel()
{
    const ChatThreadChromeState::Item *active = activeThread(m_inputs);
    m_busy->setVisible(active && active->isBusy);
    m_title->setText(titleText());
    m_count->setText(countText());
    m_count->setVisible(!countText().isEmpty());
    QPalette count = m_count->palette();
    count.setColor(QPalette::WindowText, C::tertiaryText());
    m_count->setPalette(count);
    applyHoverLook();
    m_dot->setVisible(showsUnseenDot());
}

// The popup window type makes a press outside close the list without going through `close`; that
// callback serves the choices made inside it.
ChatThreadChipPopover::ChatThreadChipPopover(const ChatThreadStripInputs &inputs, std::function<void()> close, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_inputs(inputs), m_close(std::move(close))
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the threads scroll; the divider and the new-thread row sit outside the scroll area and
    // stay in reach. With rows 27 high and the top margin of 4, eight rows need 220 and fit, while
    // nine need 247 and scroll.
    scroll->setMaximumHeight(listMaximumHeight);
    m_list = new QWidget;
    auto *rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll);
    auto *divider = new QWidget;
    auto *inset = new QHBoxLayout(divider);
    inset->setContentsMargins(8, 0, 8, 0);
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette ink = line->palette();
    ink.setColor(QPalette::Window, C::separator());
    line->setPalette(ink);
    inset->addWidget(line);
    column->addWidget(divider);
    m_newThread = new NewThreadRow(this);
    connect(m_newThread, &QPushButton::clicked, this, [this] {
        // The stored inputs are asked again at the click, so neither the host's callback nor the
        // closing happens while adding is not allowed.
        if (!m_inputs.isNewThreadEnabled)
            return;
        if (m_inputs.onNewThread)
            m_inputs.onNewThread();
        m_close();
    });
    column->addWidget(m_newThread);
    // Comes last because it fills m_list and sets the state and text of m_newThread, so both must
    // exist.
    rebuild();
}

void ChatThreadChipPopover::setInputs(const ChatThreadStripInputs &inputs)
{
    m_inputs = inputs;
    rebuild();
}

void ChatThreadChipPopover::fillRowMenu(QMenu &menu, qsizetype index) const
{
    addChatThreadMenuEntries(menu, m_inputs, index);
}

void ChatThreadChipPopover::rebuild()
{
    // A row may be rebuilt from inside its own click; it goes once that click has returned.
    for (QPushButton *row : std::as_const(m_rows)) {
        // Hidden at once, since deletion waits for the event loop and the old row would otherwise
        // show among the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    // Deleting a layout item leaves its widget alone; the rows are already due for deletion. This
    // also removes the trailing stretch, which would otherwise pile up with each rebuild.
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    const bool isOnlyThread = m_inputs.threads.size() < 2;
    for (qsizetype index = 0; index < m_inputs.threads.size(); ++index) {
        const ChatThreadChromeState::Item &item = m_inputs.threads[index];
        // With no active thread the optional is empty and equals no id, so no row is marked.
        const bool isActive = m_inputs.activeThreadId == item.id;
        auto *row = new ThreadRow(item, isActive, m_list);
        row->setProperty("threadId", item.id);
        // The click handlers hold a copy of the id, not the item reference, which would dangle
        // once m_inputs is replaced.
        const QUuid id = item.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            if (m_inputs.onSelectThread)
                m_inputs.onSelectThread(id);
            m_close();
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The captured index matches m_inputs because each change of the inputs goes through
        // rebuild, which makes new rows with new indexes.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, index](const QPoint &position) {
            QMenu menu;
            fillRowMenu(menu, index);
            menu.exec(row->mapToGlobal(position));
        });
        // The close button shows while the pointer is over the row, never for the only thread
        // or a busy one.
        if (!isOnlyThread && !item.isBusy) {
            // As a child of the row, the close button takes its own clicks, so closing a thread
            // does not also select it.
            auto *close = new CloseButtonWithHover(row);
            close->setObjectName(QStringLiteral("closeThread"));
            connect(close, &QAbstractButton::clicked, this, [this, id] {
                if (m_inputs.onCloseThread)
                    m_inputs.onCloseThread(id);
            });
            row->setCloseButton(close);
        }
        // Runs after setCloseButton, so a row whose thread is still remembered as hovered shows
        // its close button from the start.
        row->setHovered(m_hoveredThreadId == id);
        row->installEventFilter(this);
        layout->addWidget(row);
        m_rows.append(row);
    }
    // The stretch takes up spare height, so a short list keeps its rows together at the top.
    layout->addStretch(1);

    const bool enabled = m_inputs.isNewThreadEnabled;
    m_newThread->setEnabled(enabled);
    m_newThread->setToolTip(m_inputs.newThreadHelpText);
    m_newThread->setText(enabled ? QStringLiteral("New") : QStringLiteral("Thread limit reached"));
    // Disabled widgets show no tooltip of their own; the notice still explains itself.
    m_newThread->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_list->adjustSize();
}

void ChatThreadChipPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_hoveredThreadId.reset();
    // The casts to ThreadRow hold because rebuild is the only place that fills m_rows, and it adds
    // nothing else.
    for (QPushButton *row : std::as_const(m_rows))
        static_cast<ThreadRow *>(row)->setHovered(false);
}

bool ChatThreadChipPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto *row = qobject_cast<QPushButton *>(watched);
        // Rows already replaced but not yet deleted still send events here; they are no longer in
        // m_rows and are ignored.
        if (row && m_rows.contains(row)) {
            const QUuid id = row->property("threadId").toUuid();
            // A Leave clears the id only if it still names that row, so one arriving after another
            // row's Enter cannot wipe out the newer hover. Moving onto the close button sends the
            // row no Leave, since the button is its child.
            if (event->type() == QEvent::Enter)
                m_hoveredThreadId = id;
            else if (m_hoveredThreadId == id)
                m_hoveredThreadId.reset();
            // Relighting the whole list from the one id also darkens a row whose own Leave never
            // came.
            for (QPushButton *each : std::as_const(m_rows))
                static_cast<ThreadRow *>(each)->setHovered(m_hoveredThreadId == each->property("threadId").toUuid());
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quorvel
