#pragma once

// The workspace's documents as an indented tree: a folder row expands and collapses by its id in
// the host's set, reported through a callback; a file row opens on a click and offers Open,
// Reveal in Finder and Copy Path. The tree neither sorts nor filters: the host's order holds.

#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

// The symbol of a document's kind in a file row, and in the preview's header (which differ only
// for an item without a kind).
QString documentRowSymbol(const WorkspaceDocumentItem &item);
QString documentPreviewSymbol(const WorkspaceDocumentItem &item);

class WorkspaceDocumentTreeView : public QWidget {
    Q_OBJECT
public:
    using ItemAction = std::function<void(const WorkspaceDocumentItem &)>;
    using ExpansionChange = std::function<void(QSet<QString>)>;

    // `expandedDirectoryIDs` is the host's set at the time; a folder click redraws the tree with
    // the id toggled and hands the new set to `onExpansionChange` at once.
    WorkspaceDocumentTreeView(QList<WorkspaceDocumentItem> items, QSet<QString> expandedDirectoryIDs,
                              ExpansionChange onExpansionChange, int depth, ItemAction onOpen, ItemAction onReveal,
                              ItemAction onCopyPath, QWidget *parent = nullptr);

    // A host's action as a callback that does nothing once the host is gone.
    template <class Host>
    static ItemAction guarded(Host *host, void (Host::*action)(const WorkspaceDocumentItem &))
    {
        return [host = QPointer<Host>(host), action](const WorkspaceDocumentItem &item) {
            if (host)
                (host.data()->*action)(item);
        };
    }
    // The tree in a frameless vertical scroll area, padded by 10 as the browsers show it.
    static QScrollArea *inScrollArea(WorkspaceDocumentTreeView *tree);

    const QSet<QString> &expandedDirectoryIDs() const { return m_expanded; }

    // The rows now shown, by the item's relative path.
    QWidget *row(const QString &relativePath) const;
    // The context menu of a file row.
    std::unique_ptr<QMenu> makeContextMenu(const WorkspaceDocumentItem &item);
    // What a click on the row does: a folder toggles, a file opens.
    void activate(const WorkspaceDocumentItem &item);

private:
    void rebuild();
    void addRows(QVBoxLayout *column, const QList<WorkspaceDocumentItem> &items, int depth);

    QList<WorkspaceDocumentItem> m_items;
    QSet<QString> m_expanded;
    ExpansionChange m_onExpansionChange;
    int m_depth;
    ItemAction m_onOpen;
    ItemAction m_onReveal;
    ItemAction m_onCopyPath;
    QWidget *m_body = nullptr;
};

} // namespace quorvel
