/*
 * Keeps the ordered list of terminal tabs and the active tab's id, and emits changed after a
 * method has altered them. Rejected calls return early without a signal. The close methods return
 * the ids they removed, so the caller can release what belongs to those tabs. The list and the
 * active id are both updated before the signal, because a directly connected listener reads the
 * store during it.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"

#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

void logTabStore(const QString &message)
{
    LoggingService::log(QStringLiteral("[TerminalTabStore] ") + message);
}

} // namespace

TerminalTabStore::TerminalTabStore(int firstTabNumber, QObject *parent)
    : QObject(parent), m_nextTabNumber(firstTabNumber)
{
}

qsizetype TerminalTabStore::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i].id == id)
            return i;
    }
    return -1;
}

std::optional<QUuid> TerminalTabStore::createTab()
{
    // Seven tabs give 7 > 7, which is false, so the eighth is created; with eight the call is
    // refused.
    if (m_tabs.size() > tabLimit - 1) {
        logTabStore(QStringLiteral("Cannot create tab — limit of ") + QString::number(tabLimit) + QStringLiteral(" reached"));
        return std::nullopt;
    }
    Tab tab{QUuid::createUuid(), QStringLiteral("Terminal ") + QString::number(m_nextTabNumber),
            QDateTime::currentDateTimeUtc()};
    // Counts created tabs, not open ones, so numbers are not reused: after closing "Terminal 2"
    // the next tab is "Terminal 3".
    ++m_nextTabNumber;
    m_tabs.append(tab);
    m_activeTabId = tab.id;
    emit changed();
    return tab.id;
}

void TerminalTabStore::switchToTab(const QUuid &id)
{
    if (indexOf(id) < 0) {
        logTabStore(QStringLiteral("switchToTab: unknown tab ") + uuidText(id));
        return;
    }
    m_activeTabId = id;
    // Emitted even if the tab was already active, so listeners also redraw on a repeated
    // selection.
    emit changed();
}

std::optional<QUuid> TerminalTabStore::closeTab(QUuid id)
{
    if (m_tabs.size() < 2) {
        logTabStore(QStringLiteral("Cannot close the last tab"));
        return std::nullopt;
    }
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    m_tabs.removeAt(index);
    // The right neighbour takes over, or the new last tab if there is none. Closing B in A, B, C
    // gives min(1, 1) and C; closing C gives min(2, 1) and B.
    if (m_activeTabId == id)
        m_activeTabId = m_tabs[std::min(index, m_tabs.size() - 1)].id;
    emit changed();
    return id;
}

QList<QUuid> TerminalTabStore::closeOtherTabs(QUuid keeping)
{
    const qsizetype index = indexOf(keeping);
    if (index < 0 || m_tabs.size() < 2)
        return {};
    QList<QUuid> closed;
    for (const Tab &tab : std::as_const(m_tabs)) {
        if (tab.id != keeping)
            closed.append(tab.id);
    }
    m_tabs = {m_tabs[index]};
    m_activeTabId = keeping;
    emit changed();
    return closed;
}

QList<QUuid> TerminalTabStore::closeTabsToRight(QUuid of)
{
    const qsizetype index = indexOf(of);
    if (index < 0 || index == m_tabs.size() - 1)
        return {};
    QList<QUuid> closed;
    for (qsizetype i = index + 1; i < m_tabs.size(); ++i)
        closed.append(m_tabs[i].id);
    m_tabs.resize(index + 1);
    // An active tab at or left of the given one stays active; only a removed one hands over to it.
    if (m_activeTabId && closed.contains(*m_activeTabId))
        m_activeTabId = of;
    emit changed();
    return closed;
}

void TerminalTabStore::renameTab(const QUuid &id, const QString &title)
{
    const qsizetype index = indexOf(id);
    // A title of nothing but spaces counts as empty, and the old title stays.
    const QString trimmed = title.trimmed();
    if (index < 0 || trimmed.isEmpty())
        return;
    m_tabs[index].title = trimmed;
    emit changed();
}

// For A, B, C, D, dragging A onto C moves index 0 to 2 and gives B, C, A, D; dragging D onto B
// moves 3 to 1 and gives A, D, B, C. The active tab is kept by id, so a move does not change it.
void TerminalTabStore::moveTab(const QUuid &dragged, const QUuid &target)
{
    const qsizetype from = indexOf(dragged);
    const qsizetype to = indexOf(target);
    if (from < 0 || to < 0 || from == to)
        return;
    // Taking the dragged tab out first puts the target's former index right after the target
    // (moving right) or right before it (moving left).
    m_tabs.move(from, to);
    emit changed();
}

QList<ChatThreadChromeState::Item> TerminalTabStore::chromeItems() const
{
    QList<ChatThreadChromeState::Item> items;
    items.reserve(m_tabs.size());
    for (const Tab &tab : m_tabs)
        items.append({tab.id, tab.title, false, false, std::nullopt});
    return items;
}

} // namespace quorvel
