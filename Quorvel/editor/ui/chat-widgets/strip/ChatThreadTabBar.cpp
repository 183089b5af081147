/*
 * Lays out the thread tabs in a scrolling row with a new-thread button after them, and turns mouse
 * events on the tabs into selection and drag reordering. setInputs stores the host's list,
 * rebuildTabs matches widgets to thread ids, layoutRow works out the resting frames and placeTabs
 * moves the widgets towards them. eventFilter records a press that ends as either a click or a
 * drag. The bar does not reorder its own list: it reports each step through onMoveThreadPreview,
 * and the new order appears when the host hands it back through setInputs.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace quorvel {

namespace {

namespace C = SystemColors;

constexpr int barInsetX = 12;
constexpr int barInsetY = 4;
constexpr int rowSpacing = 2;
constexpr int newButtonSide = 24;
const QColor barBackground = QColor::fromRgbF(0.10f, 0.11f, 0.13f);

} // namespace

ChatThreadNewButton::ChatThreadNewButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(newButtonSide, newButtonSide);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("New thread"));
}

// The tooltip is created once and afterwards only given new text, since rebuildTabs calls this on
// every update.
void ChatThreadNewButton::setHelpText(const QString &text)
{
    if (m_tooltip)
        m_tooltip->setText(text);
    else
        m_tooltip = hoverTooltip(this, text);
}

void ChatThreadNewButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 6), C::withOpacity(C::gray(), isEnabled() ? 0.12 : 0.07));
    QFont glyph = font();
    glyph.setPixelSize(11);
    glyph.setWeight(QFont::DemiBold);
    painter.setFont(glyph);
    painter.setPen(isEnabled() ? C::secondaryText() : C::tertiaryText());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, symbolGlyph(QStringLiteral("plus")));
}

ChatThreadTabBar::ChatThreadTabBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layoutRow sizes the row itself; a resizable scroll area would override that size.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin indicator, so the row keeps its height when the tabs overflow.
    m_scroll->horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 5px; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_slideFrames = new FrameTicker(m_row, [this] { return placeTabs(); });
    // The scroll area takes ownership of the row, and the tabs, the button and the floating copy
    // are the row's children.
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false); // the bar's own ground shows through the row
    m_newThread = new ChatThreadNewButton(m_row);
    connect(m_newThread, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.isNewThreadEnabled && m_inputs.onNewThread)
            m_inputs.onNewThread();
    });
    m_floating = new ChatThreadTab(m_row);
    m_floating->setFloating(true);
    // Its shadow: black at 0.1 blurred over 4 points round its rounded shape, not moved.
    new ShadowUnderlay(
        m_floating, [] { return QMargins(4, 4, 4, 4); },
        [floating = QPointer<ChatThreadTab>(m_floating)](QPainter &painter) {
            if (floating)
                paintShapeShadow(painter, continuousRoundedRect(QRectF(floating->rect()), 7), QColor::fromRgbF(0, 0, 0, 0.1),
                                 4, QPointF());
        });
    m_floating->hide();
    layoutRow();
}

// The override cursor belongs to the whole application, so a bar destroyed during a drag has to
// take it back or the closed hand would remain.
ChatThreadTabBar::~ChatThreadTabBar()
{
    if (m_activeDrag)
        QGuiApplication::restoreOverrideCursor();
}

// The order comes from m_shownIds, because the hash of tabs has none.
QList<ChatThreadTab *> ChatThreadTabBar::tabs() const
{
    QList<ChatThreadTab *> ordered;
    for (const QUuid &id : m_shownIds)
        ordered.append(m_tabs.value(id));
    return ordered;
}

void ChatThreadTabBar::setInputs(ChatThreadStripInputs inputs)
{
    m_inputs = std::move(inputs);
    QList<QUuid> ids;
    ids.reserve(m_inputs.threads.size());
    for (const ChatThreadChromeState::Item &item : std::as_const(m_inputs.threads))
        ids.append(item.id);
    const bool listChanged = m_hasShownList && ids != m_shownIds;
    m_hasShownList = true;
    // Set before dropDrag, which rebuilds and lays out the tabs and so needs m_shownIds and
    // m_inputs to describe the same list.
    m_shownIds = ids;
    if (listChanged && m_activeDrag && !ids.contains(m_activeDrag->threadId))
        dropDrag(); // the dragged thread went: the drag ends without a commit
    // A press whose thread has gone is forgotten, so its release selects nothing.
    if (m_press && !ids.contains(m_press->threadId))
        m_press.reset();
    rebuildTabs();
}

// The values are matched to the fields of ChatThreadTabState by position. Most of them are bools,
// so a changed order there would still compile here and show the wrong emphasis. The index must be
// valid.
ChatThreadTabState ChatThreadTabBar::tabState(qsizetype index) const
{
    const ChatThreadChromeState::Item &item = m_inputs.threads[index];
    return {item.title,
            m_inputs.activeThreadId == item.id,
            item.isBusy,
            item.isUnseen,
            m_inputs.threads.size() < 2,
            index < m_inputs.threads.size() - 1,
            m_activeDrag.has_value()};
}

void ChatThreadTabBar::rebuildTabs()
{
    // Tabs keep their widget while their thread stays, so hover and a pressed pointer survive
    // the host's updates; a removed thread's tab goes once the event in hand is over.
    QHash<QUuid, ChatThreadTab *> kept;
    for (qsizetype index = 0; index < m_inputs.threads.size(); ++index) {
        const QUuid id = m_inputs.threads[index].id;
        // Taking each surviving tab out of m_tabs leaves only the tabs of removed threads there,
        // and the loop below disposes of those.
        ChatThreadTab *tab = m_tabs.take(id);
        if (!tab) {
            tab = new ChatThreadTab(m_row);
            tab->setProperty("threadId", id);
            tab->installEventFilter(this);
            // Both read the inputs of the moment they are used.
            tab->onClose = [this, id] {
                if (m_inputs.onCloseThread)
                    m_inputs.onCloseThread(id);
            };
            // The index is looked up when the menu opens. If the thread is gone it is -1, and no
            // entries are added.
            tab->fillMenu = [this, id](QMenu &menu) { addChatThreadMenuEntries(menu, m_inputs, m_inputs.indexOf(id)); };
            tab->show();
        }
        tab->setState(tabState(index));
        // The dragged tab is blanked and not hidden; the floating copy is drawn in its stead.
        tab->setDrawnEmpty(m_activeDrag && m_activeDrag->threadId == id);
        kept.insert(id, tab);
    }
    for (ChatThreadTab *gone : std::as_const(m_tabs)) {
        gone->removeEventFilter(this);
        gone->hide();
        gone->deleteLater();
    }
    // Has to precede layoutRow, which looks up a tab for each shown id and uses it without a null
    // check.
    m_tabs = std::move(kept);
    m_newThread->setEnabled(m_inputs.isNewThreadEnabled);
    m_newThread->setHelpText(m_inputs.newThreadHelpText);
    layoutRow();
    updateFloatingTab();
}

// Gives every tab its resting frame, left to right. Tabs 100 and 80 wide start at 12 and 12 + 100
// + 2 = 114, the button at 114 + 80 + 2 = 196, and the content ends at 196 + 24 + 12 = 232.
// m_tabFrames holds these resting frames, while m_tabX holds the animated positions on the way to
// them.
void ChatThreadTabBar::layoutRow()
{
    const int rowHeight = barHeight - barInsetY * 2;
    int x = barInsetX;
    QHash<QUuid, QRectF> frames;
    frames.reserve(m_shownIds.size());
    for (const QUuid &id : std::as_const(m_shownIds)) {
        ChatThreadTab *tab = m_tabs.value(id);
        const QSize size = tab->sizeHint();
        const QRect frame(x, barInsetY + (rowHeight - size.height()) / 2, size.width(), size.height());
        frames.insert(id, QRectF(frame));
        auto known = m_tabX.find(id);
        // A new tab appears at its place without sliding in. A known one slides only while
        // reorderStep is inside the host's preview callback; any other change, such as a longer
        // title or a closed neighbour, moves it at once.
        if (known == m_tabX.end())
            m_tabX.insert(id, AnimatedValue(x));
        else if (m_reorderAnimating)
            transition(*known, x, reorderTiming());
        else
            known->set(x);
        x += size.width() + rowSpacing;
    }
    // Positions of removed threads are dropped, so a thread that returns later does not slide in
    // from its old place.
    for (auto it = m_tabX.begin(); it != m_tabX.end();)
        it = frames.contains(it.key()) ? std::next(it) : m_tabX.erase(it);
    m_newThread->move(x, barInsetY + (rowHeight - newButtonSide) / 2);
    x += newButtonSide + barInsetX;
    // At least as wide as the viewport, so a short row still fills the bar.
    m_row->resize(std::max(x, m_scroll->viewport()->width()), barHeight);
    if (frames != m_tabFrames)
        m_tabFrames = std::move(frames);
    placeTabs();
    m_slideFrames->kick();
}

// Runs at the end of each layout and on each slide frame, and returns true while any tab is still
// moving.
bool ChatThreadTabBar::placeTabs()
{
    bool moving = false;
    for (auto it = m_tabFrames.cbegin(); it != m_tabFrames.cend(); ++it) {
        ChatThreadTab *tab = m_tabs.value(it.key());
        const AnimatedValue &x = m_tabX[it.key()];
        if (!tab)
            continue;
        // Shifts the resting frame by the distance still to go. With a resting x of 114 and an
        // animated x of 86.4, the shift is 86 - 114 = -28 and the tab is drawn at 86.
        tab->setGeometry(it.value().toRect().translated(int(std::lround(x.value())) - int(it.value().x()), 0));
        moving = moving || !x.isSettled();
    }
    return moving;
}

void ChatThreadTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    layoutRow();
}

void ChatThreadTabBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), barBackground);
}

bool ChatThreadTabBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *tab = qobject_cast<ChatThreadTab *>(watched);
    const QUuid id = tab ? tab->property("threadId").toUuid() : QUuid();
    // Only the tab currently registered for its id is handled; everything else gets the default
    // treatment.
    if (!tab || id.isNull() || m_tabs.value(id) != tab)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // The second press of a double click comes as a double click: it presses the tab as well.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Kept in the row's coordinates, because the pressed tab itself moves during a reorder,
        // and a position relative to it would shift with it. Scrolling the row is accounted for as
        // well.
        m_press = Press{id, m_row->mapFromGlobal(mouse->globalPosition()), false};
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_press || m_press->threadId != id || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPointF now = m_row->mapFromGlobal(mouse->globalPosition());
        const QPointF moved = now - m_press->start;
        // Distance counts in both directions, so a move of 3 across and 4 down measures 5. Once
        // the threshold is reached, moved stays true: returning to the start does not turn the
        // drag back into a click.
        if (!m_press->moved && std::hypot(moved.x(), moved.y()) < dragMinimumDistance)
            return true;
        m_press->moved = true;
        dragChanged(id, moved.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_press || m_press->threadId != id)
            break;
        const bool wasClick = !m_press->moved;
        // Cleared before any callback runs, with the answer kept in wasClick, so a host that
        // updates the bar from its callback finds no press pending.
        m_press.reset();
        if (wasClick) {
            // Clicking the active tab reports nothing. With no active thread, the empty optional
            // differs from every id and the click selects.
            if (m_inputs.activeThreadId != id && m_inputs.onSelectThread)
                m_inputs.onSelectThread(id);
        } else {
            dragEnded(id);
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatThreadTabBar::dragChanged(const QUuid &threadId, double translationX)
{
    std::optional<QRectF> frame;
    if (m_tabFrames.contains(threadId))
        frame = m_tabFrames.value(threadId);
    else if (m_activeDrag)
        frame = m_activeDrag->originalFrame;
    if (!frame)
        return;
    if (!m_activeDrag || m_activeDrag->threadId != threadId) {
        // Override cursors stack, so one is pushed only when no drag is running, to match the
        // single restore in dropDrag.
        if (!m_activeDrag)
            QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        // The frame at the start is kept for the whole drag. The translation counts from the
        // press, so adding it to the tab's current frame would count each completed swap twice.
        m_activeDrag = ActiveThreadTabDrag{threadId, *frame, 0, false};
        rebuildTabs(); // every tab now knows a drag runs: no hover emphasis, no close buttons
    }
    m_activeDrag->translationX = translationX;
    reorderStep();
    updateFloatingTab();
}

// Moves the dragged thread past each neighbour whose midpoint its centre has crossed, one swap and
// one callback at a time. With three tabs 100 wide, the midpoints are 62, 164 and 266. Dragging
// the first by 110 puts its centre at 172, so it passes the second tab (164 < 172) but not the
// third (266).
void ChatThreadTabBar::reorderStep()
{
    if (!m_activeDrag)
        return;
    const QUuid dragged = m_activeDrag->threadId;
    const double centre = m_activeDrag->originalFrame.center().x() + m_activeDrag->translationX;
    // A local order that is swapped along with the reports, so the loop advances whether or not
    // the host has already sent the new list back.
    QList<QUuid> ids = m_shownIds;
    qsizetype k = ids.indexOf(dragged);
    if (k < 0)
        return;
    // The midpoints last reported: the host's reorders inside this step do not move them.
    const QHash<QUuid, QRectF> frames = m_tabFrames;
    const QPointer<ChatThreadTabBar> alive(this);
    bool moved = false;
    auto passes = [&](qsizetype neighbour, bool rightward) {
        if (neighbour < 0 || neighbour >= ids.size() || !frames.contains(ids[neighbour]))
            return false;
        const double midpoint = frames.value(ids[neighbour]).center().x();
        // Both comparisons are strict and the midpoints are fixed for this step, so a neighbour
        // just passed cannot be passed back, and the loop ends.
        return rightward ? midpoint < centre : centre < midpoint;
    };
    while (true) {
        qsizetype next = -1;
        if (passes(k + 1, true))
            next = k + 1;
        else if (passes(k - 1, false))
            next = k - 1;
        if (next < 0)
            break;
        const QUuid target = ids[next];
        ids.swapItemsAt(k, next);
        k = next;
        moved = true;
        // Raised only around the callback: a host that calls setInputs from inside it gets sliding
        // tabs, while an update that arrives later places them directly.
        m_reorderAnimating = true;
        if (onMoveThreadPreview)
            onMoveThreadPreview(dragged, target);
        // The host may have closed the thread, or the bar, from inside its callback.
        if (!alive)
            return;
        m_reorderAnimating = false;
        // The callback may have ended this drag through setInputs, and then m_activeDrag must not
        // be touched below.
        if (!m_activeDrag || m_activeDrag->threadId != dragged)
            return;
    }
    if (moved)
        m_activeDrag->didReorder = true;
}

void ChatThreadTabBar::dragEnded(const QUuid &threadId)
{
    if (!m_activeDrag || m_activeDrag->threadId != threadId)
        return;
    // Read before dropDrag, which clears the drag. The commit follows once the bar is back in its
    // resting state, and only if at least one swap was reported.
    const bool didReorder = m_activeDrag->didReorder;
    dropDrag();
    if (didReorder && onCommitThreadMove)
        onCommitThreadMove();
}

void ChatThreadTabBar::dropDrag()
{
    if (!m_activeDrag)
        return;
    // Cleared before rebuildTabs, so that the tabs are given a state without a drag and the
    // blanked tab is drawn again.
    m_activeDrag.reset();
    m_press.reset();
    QGuiApplication::restoreOverrideCursor();
    rebuildTabs();
}

// Places the copy at the drag's starting frame plus the translation, so it follows the pointer
// sideways only. Without a drag, or when the thread is no longer in the inputs, it is hidden.
void ChatThreadTabBar::updateFloatingTab()
{
    const qsizetype index = m_activeDrag ? m_inputs.indexOf(m_activeDrag->threadId) : -1;
    if (index < 0) {
        m_floating->hide();
        return;
    }
    ChatThreadTabState state = tabState(index);
    state.isReorderActive = true;
    m_floating->setState(state);
    const QRectF frame = m_activeDrag->originalFrame.translated(m_activeDrag->translationX, 0);
    m_floating->setGeometry(frame.toAlignedRect());
    m_floating->show();
    // Tabs created during the drag are later children of the row and would otherwise lie above the
    // copy.
    m_floating->raise();
}

HoverTooltipModifier *ChatThreadNewButton::tooltip() const
{
    return m_tooltip;
}

} // namespace quorvel
