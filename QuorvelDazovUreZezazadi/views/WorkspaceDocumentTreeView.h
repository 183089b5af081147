#pragma once

// The workspace's documents as an indented tree: a folder row expands and collapses by its id in
// the caller's set; a file row opens on a click and offers Open, Reveal in Finder and Copy Path.

#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"

#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QVBoxLayout;

namespace quorvel {

class WorkspaceDocumentTreeView : public QWidget {
    Q_OBJECT
public:
    using ItemAction = std::function<void(const WorkspaceDocumentItem &)>;

    WorkspaceDocumentTreeView(QList<WorkspaceDocumentItem> items, FCPBinding<QSet<QString>> expandedDirectoryIDs, int depth,
                              ItemAction onOpen, ItemAction onReveal, ItemAction onCopyPath, QWidget *parent = nullptr);

    // The rows now shown, by the item's relative path.
    QWidget *row(const QString &relativePath) const;
    // The context menu of a file row.
    std::unique_ptr<QMenu> makeContextMenu(const WorkspaceDocumentItem &item);

private:
    void rebuild();
    void addRows(QVBoxLayout *column, const QList<WorkspaceDocumentItem> &items, int depth);

    QList<WorkspaceDocumentItem> m_items;
    FCPBinding<QSet<QString>> m_expanded;
    int m_depth;
    ItemAction m_onOpen;
    ItemAction m_onReveal;
    ItemAction m_onCopyPath;
    QWidget *m_body = nullptr;
};

} // namespace quorvel
