/*
 * Lays out a document tree as a flat column of rows, where depth shows only as indentation. Which
 * folders are open lives in the caller's binding, not in the rows: a folder click changes that set
 * and then builds all rows again from it. File rows run the open action on a click and offer open,
 * reveal and copy path in a context menu. Each row carries its relative path as a property, by
 * which row() finds it.
 */
#include "QuorvelDazovUreZezazadi/views/WorkspaceDocumentTreeView.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/SymbolGlyph.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// One row: indentation, a symbol and the name as plain text.
QWidget *rowFace(const WorkspaceDocumentItem &item, int depth, bool expanded)
{
    auto *face = new QWidget;
    auto *row = new QHBoxLayout(face);
    // Each level indents by 14 on top of the base 6: depth 0 starts at 6, depth 2 at 34.
    row->setContentsMargins(6 + 14 * depth, 3, 6, 3);
    row->setSpacing(6);
    QString symbol = QStringLiteral("doc");
    if (item.isDirectory)
        symbol = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    row->addWidget(makePanelLabel(symbolGlyph(symbol), 11, QFont::DemiBold, panelSecondary()));
    if (item.isDirectory)
        row->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("folder")), 11, QFont::DemiBold, panelAccent()));
    row->addWidget(makePanelLabel(item.displayName, 12, QFont::Normal, panelPrimary()), 1);
    return face;
}

// A file row's button that also answers the context menu.
class FileRow : public FCPStyledButton {
public:
    FileRow(QWidget *face, std::function<void()> open, std::function<void(QPoint)> menu)
        : FCPStyledButton(FCPButtonStyle::popoverRow(), face, std::move(open))
        , m_menu(std::move(menu))
    {
    }

protected:
    // The base handler is not called, so the event stays accepted and does not travel on to the
    // parent widgets. m_menu must hold a callable, as it is called unchecked.
    void contextMenuEvent(QContextMenuEvent *event) override { m_menu(event->globalPos()); }

private:
    std::function<void(QPoint)> m_menu;
};

} // namespace

WorkspaceDocumentTreeView::WorkspaceDocumentTreeView(QList<WorkspaceDocumentItem> items,
                                                     FCPBinding<QSet<QString>> expandedDirectoryIDs, int depth,
                                                     ItemAction onOpen, ItemAction onReveal, ItemAction onCopyPath,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_expanded(std::move(expandedDirectoryIDs))
    , m_depth(depth)
    , m_onOpen(std::move(onOpen))
    , m_onReveal(std::move(onReveal))
    , m_onCopyPath(std::move(onCopyPath))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Searches the current rows at any nesting and returns null for a path inside a closed folder,
// since such rows are not built. The pointer is good only until the next rebuild replaces the
// body.
QWidget *WorkspaceDocumentTreeView::row(const QString &relativePath) const
{
    for (QWidget *child : m_body->findChildren<QWidget *>())
        if (child->property("relativePath").toString() == relativePath)
            return child;
    return nullptr;
}

std::unique_ptr<QMenu> WorkspaceDocumentTreeView::makeContextMenu(const WorkspaceDocumentItem &item)
{
    auto menu = std::make_unique<QMenu>();
    const auto add = [&](const QString &title, const ItemAction &action) {
        // The action and item are captured by copy, because the references end with this function
        // while the menu lives on. With this view as context, the connection ends when the view
        // goes. An empty action leaves its entry visible but without effect.
        QObject::connect(menu->addAction(title), &QAction::triggered, this, [action, item] {
            if (action)
                action(item);
        });
    };
    add(QStringLiteral("Open"), m_onOpen);
    add(QStringLiteral("Reveal in Finder"), m_onReveal);
    add(QStringLiteral("Copy Path"), m_onCopyPath);
    return menu;
}

void WorkspaceDocumentTreeView::rebuild()
{
    // A folder click leads here from inside the old rows.
    discardLater(m_body);
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Starts at m_depth rather than 0, so a tree shown below other content keeps its indentation.
    addRows(column, m_items, m_depth);
    layout()->addWidget(m_body);
}

void WorkspaceDocumentTreeView::addRows(QVBoxLayout *column, const QList<WorkspaceDocumentItem> &items, int depth)
{
    for (const WorkspaceDocumentItem &item : items) {
        FCPStyledButton *button = nullptr;
        if (item.isDirectory) {
            // Folders open by id, while row() looks them up by relative path.
            const bool expanded = m_expanded.get().contains(item.id);
            button = new FCPStyledButton(FCPButtonStyle::popoverRow(), rowFace(item, depth, expanded), [this, item] {
                // The set is read again at click time, as it may have changed since this row was
                // built.
                QSet<QString> ids = m_expanded.get();
                // remove() returns true if the id was present, so one click closes an open folder
                // and the next opens it. Ids of folders nested inside stay in the set: close A
                // with its child B open, and opening A again shows B open too.
                if (!ids.remove(item.id))
                    ids.insert(item.id);
                m_expanded.set(ids);
                rebuild();
            });
            column->addWidget(button);
            // Adds the children straight after their folder's row in the same column; closed
            // folders are not descended into.
            if (expanded)
                addRows(column, item.children, depth + 1);
        } else {
            button = new FileRow(
                rowFace(item, depth, false),
                [this, item] {
                    if (m_onOpen)
                        m_onOpen(item);
                },
                [this, item](QPoint at) { makeContextMenu(item)->exec(at); });
            column->addWidget(button);
        }
        button->setProperty("relativePath", item.relativePath);
    }
}

} // namespace quorvel
