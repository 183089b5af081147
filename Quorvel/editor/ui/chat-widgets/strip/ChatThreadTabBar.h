#pragma once

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadStrip.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QPointer>
#include <QHash>
#include <QRectF>
#include <QWidget>

class QScrollArea;

namespace quorvel {

class HoverTooltipModifier;

// The drag of one tab: the thread, its tab's frame when the drag began, how far the pointer has
// moved sideways since, and whether any neighbour was passed.
struct ActiveThreadTabDrag {
    QUuid threadId;
    QRectF originalFrame;
    double translationX = 0;
    bool didReorder = false;
};

// The plus button at the end of the tab row.
class ChatThreadNewButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatThreadNewButton(QWidget *parent = nullptr);
    // Its help in the kit's hover bubble, shown whether the button is enabled or not.
    void setHelpText(const QString &text);
    HoverTooltipModifier *tooltip() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<HoverTooltipModifier> m_tooltip;
};

// The full-width strip of thread tabs, then the new-thread button, in a horizontal scroller. It
// owns no threads: the host passes the threads and callbacks after every change and the bar
// never changes the list itself. A tab is selected by a click, closed by its hover button or
// menu, and reordered by dragging it sideways: each time the dragged tab's centre passes a
// neighbour's midpoint the bar asks the host to swap the two (`onMoveThreadPreview`), and the end
// of a drag that moved anything is reported once (`onCommitThreadMove`).
class ChatThreadTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 38;
    static constexpr int dragMinimumDistance = 2;

    explicit ChatThreadTabBar(QWidget *parent = nullptr);
    ~ChatThreadTabBar() override;

    void setInputs(ChatThreadStripInputs inputs);
    const ChatThreadStripInputs &inputs() const { return m_inputs; }
    std::function<void(const QUuid &dragged, const QUuid &target)> onMoveThreadPreview;
    std::function<void()> onCommitThreadMove;

    // The tabs in the order shown, and one by its thread.
    QList<ChatThreadTab *> tabs() const;
    ChatThreadTab *tab(const QUuid &threadId) const { return m_tabs.value(threadId); }
    ChatThreadNewButton *newThreadButton() const { return m_newThread; }
    // The copy of the dragged tab that follows the pointer; hidden while no drag runs.
    ChatThreadTab *floatingTab() const { return m_floating; }
    // The row the tabs sit in; every frame and drag distance is measured in it.
    QWidget *tabRow() const { return m_row; }
    const std::optional<ActiveThreadTabDrag> &activeDrag() const { return m_activeDrag; }
    // Where each tab goes in the row; a tab that a reorder moved slides there.
    const QHash<QUuid, QRectF> &tabFrames() const { return m_tabFrames; }
    // The interactive spring a reorder slides the tabs with.
    static KitTiming reorderTiming() { return {KitCurve::spring, 0.16, 0.88}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Press {
        QUuid threadId;
        QPointF start; // in the row
        bool moved = false;
    };

    void rebuildTabs();
    void layoutRow();
    // Puts each tab where its slide has it; answers whether one still moves.
    bool placeTabs();
    void dragChanged(const QUuid &threadId, double translationX);
    void reorderStep();
    void dragEnded(const QUuid &threadId);
    void dropDrag();
    void updateFloatingTab();
    ChatThreadTabState tabState(qsizetype index) const;

    ChatThreadStripInputs m_inputs;
    QScrollArea *m_scroll;
    QWidget *m_row;
    ChatThreadNewButton *m_newThread;
    ChatThreadTab *m_floating;
    QHash<QUuid, ChatThreadTab *> m_tabs;
    QList<QUuid> m_shownIds;
    bool m_hasShownList = false;
    std::optional<Press> m_press;
    std::optional<ActiveThreadTabDrag> m_activeDrag;
    QHash<QUuid, QRectF> m_tabFrames;
    QHash<QUuid, AnimatedValue> m_tabX;
    bool m_reorderAnimating = false; // the host reorders from inside a drag's preview
    FrameTicker *m_slideFrames;
};

} // namespace quorvel
