#pragma once

// Which messages of a chat stream have widgets: those meeting the scroll area's viewport and one
// viewport's height above and below it. The others are stood in for by two spacers as tall as
// their rows were when last made (or an estimate, for rows never made), so the scroll bar spans
// the whole thread while a thread of 10,000 messages costs the widgets of the dozen in view. The
// heights are kept as running sums and `ids` is compared by identity first, so a streamed update
// that keeps the list (the stream state's own) costs the same in a thread of any length.
//
// The stream asks `range()` which rows to make, makes or updates them, and hands them over in
// order to `arrange()`, which lays them out between the spacers and keeps the row under the top
// of the viewport where it was. A scroll that reaches the edge of the made rows calls
// `onWindowMoved`, on which the stream does the same again.

#include "Quorvel/editor/ui/chat-view/ChatRowHeights.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <utility>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quorvel {

class ChatRowWindow : public QObject {
public:
    // What a row never made is taken to be tall.
    static constexpr int estimatedRowHeight = 72;

    // `rows` is the layout, inside the scroll area's widget, that holds the message rows only,
    // spaced by its own spacing.
    ChatRowWindow(QScrollArea *scroll, QVBoxLayout *rows, std::function<void()> onWindowMoved);

    // The rows [first, end) of `ids` that should have widgets now.
    std::pair<qsizetype, qsizetype> range(const QList<QUuid> &ids);
    // Lays out `widgets`, the rows [first, end) of `ids` in order, between the spacers.
    void arrange(const QList<QUuid> &ids, qsizetype first, const QList<QWidget *> &widgets);
    // The next range is the end of the list (a jump to the newest message follows).
    void pinToEnd() { m_pinnedToEnd = true; }
    // Forgets the heights (a thread switch); the next range is the list's end or its start.
    void reset(bool atEnd = true);

    qsizetype first() const { return m_first; }
    qsizetype end() const { return m_end; }
    qsizetype count() const { return m_ids.size(); }

private:
    int heightOf(const QUuid &id) const;
    void takeIDs(const QList<QUuid> &ids);
    int spacing() const;
    int rowsTop() const;
    void scrolled();

    QPointer<QScrollArea> m_scroll;
    QVBoxLayout *m_rows;
    std::function<void()> m_onWindowMoved;
    QWidget *m_topSpacer;
    QWidget *m_bottomSpacer;
    QHash<QUuid, int> m_heights; // as laid out, at the last width
    ChatRowHeights m_rowHeights; // the same (or the estimate) for each of m_ids, with the spacing
    int m_measuredWidth = -1;
    QList<QUuid> m_ids;
    qsizetype m_first = 0;
    qsizetype m_end = 0;
    bool m_pinnedToEnd = true;
    bool m_arranging = false;
};

} // namespace quorvel
