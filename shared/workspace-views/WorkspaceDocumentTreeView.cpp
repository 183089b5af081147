/*
 * Draws the tree as one flat column of row widgets, with depth shown by left indent instead of
 * nested containers. The constructor and each folder click go through rebuild, which discards the
 * old rows and lets addRows walk the items again, descending into a folder when its id is in the
 * expanded set. Each row carries closures holding its own copy of the item, so a click reaches
 * activate and a file's right click reaches makeContextMenu without a lookup. Old rows are deleted
 * late, because the click that replaces them is still running inside one.
 */
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"

#include "shared/workspace-views/WorkspaceViewsStyle.h"

#include "shared/ui-kit/SymbolGlyph.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// One clickable row: a click runs its action, a right click its menu. Rows are plain buttons: no
// hover look and no selected one, the document opened last looks as every other row.
class TreeRow : public QWidget {
public:
    TreeRow(std::function<void()> click, std::function<void(QPoint)> menu)
        : m_click(std::move(click))
        , m_menu(std::move(menu))
    {
    }

protected:
    // The action runs on release, and only if the pointer is still inside the row, so pressing and
    // then dragging off cancels the click.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The call comes last because a folder's action replaces this very row; nothing here
        // touches the row afterwards.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_click)
            m_click();
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (m_menu)
            m_menu(event->globalPos());
    }

private:
    std::function<void()> m_click;
    // Empty for a folder row, where a right click then does nothing.
    std::function<void(QPoint)> m_menu;
};

// A row's spacers of "at least N" take the row's spacing on both of their sides, as a stack
// places them; the box layout counts it once beside a spacer, so the spacers below add the other.
QHBoxLayout *rowLayout(QWidget *row, int leading, int spacing)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(leading, 4, 0, 4);
    layout->setSpacing(spacing);
    return layout;
}

// Glyphs differ in width; a fixed, centred cell keeps the names after them starting at the same x
// from row to row.
QLabel *fixedWidth(QLabel *label, int width)
{
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void fillFolderRow(QWidget *row, const WorkspaceDocumentItem &item, int depth, bool expanded)
{
    namespace Style = WorkspaceViewsStyle;
    // The leading margin grows by 12 per level, so a folder at depth 2 starts its chevron at 24
    // and its icon at 24 + 12 + 6 = 42.
    QHBoxLayout *layout = rowLayout(row, 12 * depth, 6);
    const QString chevron = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    layout->addWidget(fixedWidth(Style::label(symbolGlyph(chevron), 9, QFont::DemiBold, Style::secondary()), 12));
    layout->addWidget(fixedWidth(Style::label(symbolGlyph(QStringLiteral("folder.fill")), 13, QFont::Normal, Style::accent()), 18));
    // Stretch 1 gives the name all spare width, which pushes the count to the right edge and
    // leaves the name as the part that shortens.
    layout->addWidget(Style::oneLineLabel(item.displayName, 12, QFont::Medium, Style::primary()), 1);
    // With the layout's own 6 this makes a gap of 20 between name and count: a minimum of 8 plus
    // the spacing of 6 on both sides.
    layout->addSpacing(8 + 6);
    QLabel *count = Style::label(QString::number(item.fileCount()), TextStyle::caption2, Style::secondary());
    count->setObjectName(QStringLiteral("folderFileCount"));
    layout->addWidget(count);
}

void fillFileRow(QWidget *row, const WorkspaceDocumentItem &item, int depth)
{
    namespace Style = WorkspaceViewsStyle;
    // A file has no chevron, so the extra 18 stands for the chevron's 12 and the spacing of 6
    // after it. At depth 2 its icon starts at 24 + 18 = 42, in line with the icon of a folder at
    // that depth.
    QHBoxLayout *layout = rowLayout(row, 12 * depth + 18, 8);
    QLabel *icon = fixedWidth(Style::label(symbolGlyph(documentRowSymbol(item)), 13, QFont::Normal, Style::secondary()), 18);
    icon->setObjectName(QStringLiteral("documentIcon"));
    layout->addWidget(icon);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *name = Style::oneLineLabel(item.displayName, 12, QFont::Normal, Style::primary());
    name->setObjectName(QStringLiteral("documentName"));
    text->addWidget(name);
    QLabel *location = Style::oneLineLabel(item.parentDisplayPath(), TextStyle::caption2, Style::secondary());
    location->setObjectName(QStringLiteral("documentLocation"));
    text->addWidget(location);
    layout->addLayout(text, 1);
    // Keeps the text off the row's right edge, where the margin is 0.
    layout->addSpacing(8 + 6);
}

void discardRows(QWidget *rows)
{
    // A folder click leads here from inside the old rows: they go once it has returned.
    if (!rows)
        return;
    rows->hide();
    // Leaving the parent takes the old rows out of the tree's layout at once, so they take no room
    // beside the new ones. With no parent left to delete them, deleteLater is what frees them.
    rows->setParent(nullptr);
    rows->deleteLater();
}

} // namespace

QString documentRowSymbol(const WorkspaceDocumentItem &item)
{
    if (!item.fileKind)
        return QStringLiteral("doc");
    return documentPreviewSymbol(item);
}

QString documentPreviewSymbol(const WorkspaceDocumentItem &item)
{
    // The kind is optional and must be checked before it is dereferenced below.
    if (!item.fileKind)
        return QStringLiteral("doc.text");
    return workspaceDocumentSymbolName(*item.fileKind);
}

WorkspaceDocumentTreeView::WorkspaceDocumentTreeView(QList<WorkspaceDocumentItem> items, QSet<QString> expandedDirectoryIDs,
                                                     ExpansionChange onExpansionChange, int depth, ItemAction onOpen,
                                                     ItemAction onReveal, ItemAction onCopyPath, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_expanded(std::move(expandedDirectoryIDs))
    , m_onExpansionChange(std::move(onExpansionChange))
    , m_depth(depth)
    , m_onOpen(std::move(onOpen))
    , m_onReveal(std::move(onReveal))
    , m_onCopyPath(std::move(onCopyPath))
{
    // The layout has to exist before rebuild runs, since rebuild adds the new body to it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The holder takes over the tree and the scroll area takes over the holder; the scroll area itself
// is returned without a parent, so the caller must give it one or delete it.
QScrollArea *WorkspaceDocumentTreeView::inScrollArea(WorkspaceDocumentTreeView *tree)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(2);
    stack->addWidget(tree);
    // Takes up the leftover height, so a short tree stays at the top of the viewport.
    stack->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

// Finds a row by the property addRows sets. Items inside a collapsed folder have no row and give
// null. Labels inside the rows lack the property and read as an empty string, so pass a non-empty
// path. The pointer is good until the next rebuild.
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
    const auto add = [&](const QString &symbol, const QString &title, const ItemAction &action) {
        // The action and item are copied into the connection, so the menu doesn't depend on the
        // row it was opened from. With the tree as context, the connection ends when the tree is
        // destroyed.
        QObject::connect(menu->addAction(symbolGlyph(symbol) + QLatin1Char(' ') + title), &QAction::triggered, this,
                         [action, item] {
                             if (action)
                                 action(item);
                         });
    };
    add(QStringLiteral("arrow.up.forward.app"), QStringLiteral("Open"), m_onOpen);
    add(QStringLiteral("folder"), QStringLiteral("Reveal in Finder"), m_onReveal);
    add(QStringLiteral("doc.on.doc"), QStringLiteral("Copy Path"), m_onCopyPath);
    return menu;
}

// The item may be a reference into the clicked row's own closure. It stays valid through rebuild
// because discardRows defers the deletion.
void WorkspaceDocumentTreeView::activate(const WorkspaceDocumentItem &item)
{
    if (!item.isDirectory) {
        if (m_onOpen)
            m_onOpen(item);
        return;
    }
    // remove reports whether the id was present, so one call both tests and collapses: with {a,
    // b}, a click on a leaves {b}, and the next click restores {a, b}. Ids of folders nested in a
    // collapsed one stay in the set, so reopening it shows them expanded again.
    if (!m_expanded.remove(item.id))
        m_expanded.insert(item.id);
    rebuild();
    // Reported after the rebuild, so a host that calls row() from its callback finds the new rows.
    if (m_onExpansionChange)
        m_onExpansionChange(m_expanded);
}

void WorkspaceDocumentTreeView::rebuild()
{
    // Null on the first call, from the constructor, which discardRows accepts.
    discardRows(m_body);
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    addRows(column, m_items, m_depth);
    layout()->addWidget(m_body);
}

// Adds rows in display order, parent first and then its children, all to the same column. The
// depth affects just the indent.
void WorkspaceDocumentTreeView::addRows(QVBoxLayout *column, const QList<WorkspaceDocumentItem> &items, int depth)
{
    for (const WorkspaceDocumentItem &item : items) {
        const bool expanded = item.isDirectory && m_expanded.contains(item.id);
        std::function<void(QPoint)> menu;
        if (!item.isDirectory)
            menu = [this, item](QPoint at) { makeContextMenu(item)->exec(at); };
        // The closure copies the item instead of pointing into the list, so the row owns what its
        // click passes on.
        auto *row = new TreeRow([this, item] { activate(item); }, std::move(menu));
        if (item.isDirectory)
            fillFolderRow(row, item, depth, expanded);
        else
            fillFileRow(row, item, depth);
        row->setProperty("relativePath", item.relativePath);
        column->addWidget(row);
        // Children of a collapsed folder get no widgets at all, so a large closed folder costs one
        // row.
        if (expanded)
            addRows(column, item.children, depth + 1);
    }
}

} // namespace quorvel
