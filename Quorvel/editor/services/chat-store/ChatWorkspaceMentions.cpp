#include "Quorvel/editor/services/chat-store/ChatWorkspaceMentions.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/workspace/WorkspaceDocumentFileKind.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

// The text documents of the workspace's "docs" and "scripts" folders as composer mentions. The
// scan walks files an agent may have written, so it runs on the blocking executor and never leaves
// the workspace through a link: its work is the two folders' own entries, each looked at once, and
// every document among them is listed.
namespace quorvel {

namespace {

bool isInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QList<MentionItem> ChatWorkspaceMentions::buildItems(const QUuid &projectId, const QString &workspace)
{
    QList<MentionItem> items;
    const QString root = Paths::standardized(workspace);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(root);
    for (const QString &name : {QStringLiteral("docs"), QStringLiteral("scripts")}) {
        const QFileInfo folder(root + QLatin1Char('/') + name);
        if (!folder.isDir())
            continue;
        // A root folder that is a link may only lead somewhere inside the workspace.
        if (folder.isSymLink() && !isInside(folder.canonicalFilePath(), canonicalRoot))
            continue;
        // Links inside are never followed, not into folders, not to files; hidden entries and
        // the contents of packages are left out.
        for (const QString &filePath : FileOps::regularFilesBelow(folder.filePath())) {
            const QFileInfo file(filePath);
            const auto kind = workspaceDocumentFileKind(file.fileName());
            if (!kind)
                continue;
            const QString path = Paths::standardized(file.filePath());
            const QString relative = isInside(path, root) ? path.mid(root.size() + 1) : file.fileName();
            if (!relative.startsWith(name + QLatin1Char('/')))
                continue;
            MentionItem item;
            item.id = WorkspaceAssetIdentity::assetID(projectId, relative, caseSensitive);
            item.type = MentionItemType{MentionItemType::WorkspaceTextFile{WorkspaceTextFileMention{relative}}};
            item.displayName = relative;
            item.iconName = workspaceDocumentSymbolName(*kind);
            item.tintColor = SystemColors::green();
            items.append(std::move(item));
        }
    }
    const QCollator collator = Collation::caseInsensitiveCollator();
    std::stable_sort(items.begin(), items.end(), [&](const MentionItem &a, const MentionItem &b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    return items;
}

ChatWorkspaceMentions::ChatWorkspaceMentions(CurrentKey currentKey, std::function<void()> itemsChanged)
    : m_currentKey(std::move(currentKey)), m_itemsChanged(std::move(itemsChanged))
{
}

ChatWorkspaceMentions::~ChatWorkspaceMentions()
{
    *m_alive = false;
}

void ChatWorkspaceMentions::reset()
{
    m_scanRunning = false;
    m_refreshToken.reset();
    m_projectId.reset();
    m_workspace.reset();
    m_items.clear();
}

QList<MentionItem> ChatWorkspaceMentions::itemsFor(const QUuid &projectId, const std::optional<QString> &workspace) const
{
    if (m_projectId == projectId && m_workspace == workspace)
        return m_items;
    return {};
}

void ChatWorkspaceMentions::refresh(bool force)
{
    const std::optional<Key> key = m_currentKey();
    if (!key) {
        reset();
        m_itemsChanged();
        return;
    }
    const QString folder = key->workspace;
    const QUuid projectId = key->projectId;
    const bool keyChanged = m_projectId != projectId || m_workspace != folder;
    if (!force && !keyChanged && m_scanRunning)
        return;
    const QUuid token = QUuid::createUuid();
    m_refreshToken = token;
    m_projectId = projectId;
    m_workspace = folder;
    m_scanRunning = true;
    // Items of another project or folder are never shown, not even while the new scan runs.
    if (keyChanged)
        m_items.clear();

    m_tasks.start([this, token, projectId, folder] { return awaitScan(token, projectId, folder); });
}

QCoro::Task<> ChatWorkspaceMentions::awaitScan(QUuid token, QUuid projectId, QString folder)
{
    // The walk itself cannot be stopped: the teardown ends the wait, and a result that is no
    // longer wanted is dropped by its token.
    QCoro::Task<QList<MentionItem>> scanning =
        BlockingExecutor::shared().runBlocking([projectId, folder] { return buildItems(projectId, folder); }, m_tasks.token());
    // A walk that ended just as the owner went may deliver its result after the teardown: the
    // frame then reads only its own copy of the liveness, never the members.
    const std::shared_ptr<bool> alive = m_alive;
    QList<MentionItem> items = co_await std::move(scanning);
    if (!*alive || m_refreshToken != token || m_projectId != projectId || m_workspace != folder)
        co_return;
    m_scanRunning = false;
    if (itemsMatch(items, m_items))
        co_return;
    m_items = std::move(items);
    m_itemsChanged();
}

bool ChatWorkspaceMentions::itemsMatch(const QList<MentionItem> &a, const QList<MentionItem> &b)
{
    // The chat token and the type label follow from the type, the path and the overrides.
    auto pathOf = [](const MentionItem &item) {
        const auto *file = std::get_if<MentionItemType::WorkspaceTextFile>(&item.type.value);
        return file ? file->file.relativePath : QString();
    };
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [&](const MentionItem &x, const MentionItem &y) {
        return x.id == y.id && x.displayName == y.displayName && x.type.value.index() == y.type.value.index()
            && pathOf(x) == pathOf(y) && x.mentionSyntaxOverride == y.mentionSyntaxOverride
            && x.typeLabelOverride == y.typeLabelOverride;
    });
}

} // namespace quorvel
