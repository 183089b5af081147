#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"
#include "shared/ui-kit/KitShapes.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int popoverWidth = 240;
constexpr int listMaximumHeight = 240;

QLabel *makeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // thread titles are written by agents
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

const ChatThreadChromeState::Item *activeThread(const ChatThreadStripInputs &inputs)
{
    if (!inputs.activeThreadId)
        return nullptr;
    const qsizetype index = inputs.indexOf(*inputs.activeThreadId);
    return index < 0 ? nullptr : &inputs.threads[index];
}

} // namespace

ChatThreadChip::ChatThreadChip(ChatThreadStripInputs inputs, QWidget *parent)
    : QPushButton(parent), m_inputs(std::move(inputs)), m_hoverFrames(new FrameTicker(this, [this] {
          applyHoverLook();
          return !m_hover.isSettled();
      }))
{
    setFlat(true);
    setFixedHeight(40);
    setToolTip(QStringLiteral("Show chat threads"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6 + 8, 4, 6 + 8, 4);
    row->setSpacing(5);
    m_busy = makeLabel(this);
    m_busy->setText(QStringLiteral("…"));
    m_title = makeLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(12);
    m_title->setFont(titleFont);
    m_count = makeLabel(this);
    m_chevron = makeLabel(this);
    m_chevron->setText(QStringLiteral("▾"));
    m_dot = makeLabel(this);
    m_dot->setText(QStringLiteral("●"));
    row->addStretch(1);
    for (QLabel *label : {m_busy, m_title, m_count, m_chevron, m_dot})
        row->addWidget(label);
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
    delete m_popover;
}

void ChatThreadChip::setInputs(ChatThreadStripInputs inputs)
{
    m_inputs = std::move(inputs);
    updateLabel();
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
    setHovered(true);
}

void ChatThreadChip::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setHovered(false);
}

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

QColor blend(const QColor &rest, const QColor &hovered, double t)
{
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

} // namespace

void ChatThreadChip::applyHoverLook()
{
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, blend(secondary, palette().color(QPalette::WindowText), t));
    m_title->setPalette(title);
    QPalette chevron = m_chevron->palette();
    QColor faded = secondary;
    faded.setAlphaF(float(secondary.alphaF() * t));
    chevron.setColor(QPalette::WindowText, faded);
    m_chevron->setPalette(chevron);
    update();
}

void ChatThreadChip::paintEvent(QPaintEvent *)
{
    // The plate behind the label: white at 0.07, 0.14 while hovered; the children draw the rest.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    painter.fillPath(roundedRectPath(QRectF(rect()).adjusted(6, 0, -6, 0), 6), QColor::fromRgbF(1, 1, 1, float(0.07 + 0.07 * t)));
}

void ChatThreadChip::updateLabel()
{
    const ChatThreadChromeState::Item *active = activeThread(m_inputs);
    m_busy->setVisible(active && active->isBusy);
    m_title->setText(titleText());
    m_title->setForegroundRole(QPalette::WindowText);
    m_count->setText(countText());
    m_count->setVisible(!countText().isEmpty());
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_chevron->setForegroundRole(QPalette::WindowText);
    applyHoverLook();
    m_dot->setForegroundRole(QPalette::Highlight);
    m_dot->setVisible(showsUnseenDot());
}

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
    scroll->setMaximumHeight(listMaximumHeight);
    m_list = new QWidget;
    auto *rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setContentsMargins(8, 0, 8, 0);
    column->addWidget(divider);
    m_newThread = new QPushButton;
    m_newThread->setFlat(true);
    m_newThread->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
    connect(m_newThread, &QPushButton::clicked, this, [this] {
        if (!m_inputs.isNewThreadEnabled)
            return;
        if (m_inputs.onNewThread)
            m_inputs.onNewThread();
        m_close();
    });
    column->addWidget(m_newThread);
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
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    const bool isOnlyThread = m_inputs.threads.size() < 2;
    for (qsizetype index = 0; index < m_inputs.threads.size(); ++index) {
        const ChatThreadChromeState::Item &item = m_inputs.threads[index];
        const bool isActive = m_inputs.activeThreadId == item.id;
        auto *row = new QPushButton(m_list);
        row->setFlat(true);
        row->setProperty("threadId", item.id);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 12px;"));
        QString text = (item.isBusy ? QStringLiteral("… ") : QString()) + item.title;
        if (item.isUnseen)
            text += QStringLiteral("  ●");
        if (isActive)
            text += QStringLiteral("  ✓");
        row->setText(text);
        QFont font = row->font();
        font.setPointSizeF(12);
        font.setBold(isActive);
        row->setFont(font);
        row->setForegroundRole(isActive || item.isUnseen ? QPalette::ButtonText : QPalette::PlaceholderText);
        const QUuid id = item.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            if (m_inputs.onSelectThread)
                m_inputs.onSelectThread(id);
            m_close();
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, index](const QPoint &position) {
            QMenu menu;
            fillRowMenu(menu, index);
            menu.exec(row->mapToGlobal(position));
        });
        // The close button shows while the pointer is over the row, never for the only thread
        // or a busy one.
        if (!isOnlyThread && !item.isBusy) {
            auto *close = new CloseButtonWithHover(row);
            close->setObjectName(QStringLiteral("closeThread"));
            close->setShown(m_hoveredThreadId == id, false); // a row's button comes and goes at once
            connect(close, &QAbstractButton::clicked, this, [this, id] {
                if (m_inputs.onCloseThread)
                    m_inputs.onCloseThread(id);
            });
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 8, 0);
            rowLayout->addStretch(1);
            rowLayout->addWidget(close);
        }
        row->installEventFilter(this);
        layout->addWidget(row);
        m_rows.append(row);
    }
    layout->addStretch(1);

    const bool enabled = m_inputs.isNewThreadEnabled;
    m_newThread->setEnabled(enabled);
    m_newThread->setToolTip(m_inputs.newThreadHelpText);
    m_newThread->setText(enabled ? QStringLiteral("+  New") : QStringLiteral("⚠  Thread limit reached"));
    m_newThread->setStyleSheet(enabled ? QStringLiteral("text-align: left; padding: 8px 12px;")
                                       : QStringLiteral("text-align: left; padding: 8px 12px; color: orange;"));
    // Disabled widgets show no tooltip of their own; the notice still explains itself.
    m_newThread->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_list->adjustSize();
}

bool ChatThreadChipPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto *row = qobject_cast<QPushButton *>(watched);
        if (row && m_rows.contains(row)) {
            const QUuid id = row->property("threadId").toUuid();
            if (event->type() == QEvent::Enter)
                m_hoveredThreadId = id;
            else if (m_hoveredThreadId == id)
                m_hoveredThreadId.reset();
            for (QPushButton *each : std::as_const(m_rows)) {
                if (auto *close = each->findChild<CloseButtonWithHover *>(QStringLiteral("closeThread")))
                    close->setShown(m_hoveredThreadId == each->property("threadId").toUuid(), false);
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quorvel
