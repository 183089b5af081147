/*
 * Finds workspaces whose metadata carries a test draft name, then deletes the entries that share
 * their UUID from three sibling folders. Identification finishes before the first removal, because
 * the metadata it reads lies in the workspaces that are about to go. Errors are swallowed entry by
 * entry, so one bad item neither stops the sweep nor counts as removed.
 */
#include "Quorvel/editor/harness/runner/TestProjectCleanup.h"

#include "Quorvel/editor/harness/runner/TestLog.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace quorvel::TestProjectCleanup {

namespace {

bool namesUuid(const QString &name)
{
    return parseUuid(name).has_value();
}

// A path that is not a directory, or one that fails to be inspected or listed, gives an empty
// list, so callers simply loop zero times.
QStringList entriesOf(const QString &folder)
{
    try {
        if (FileOps::itemKind(folder) != FileOps::ItemKind::directory)
            return {};
        return FileOps::folderEntryNames(folder, true);
    } catch (...) {
        return {};
    }
}

// The workspace names under "Workspaces" whose metadata names a test draft. A link named by a
// UUID is not a workspace of ours and is never read through.
QSet<QString> identifyTestProjects(const QString &baseFolder)
{
    QSet<QString> identifiers;
    const QString workspaces = baseFolder + QStringLiteral("/Workspaces");
    for (const QString &name : entriesOf(workspaces)) {
        if (!namesUuid(name))
            continue;
        // The try sits inside the loop: a workspace whose metadata cannot be read is left
        // unidentified, and therefore kept, while the others are still examined.
        try {
            if (FileOps::itemKind(workspaces + '/' + name) != FileOps::ItemKind::directory)
                continue;
            const QByteArray metadata = BoundedFile::readInside(
                workspaces, name + u'/' + ProjectWorkspaceMetadata::fileName(), ProjectWorkspaceMetadata::maxFileBytes);
            const QJsonDocument document = QJsonDocument::fromJson(metadata);
            const QJsonValue draftName = document.object().value(QStringLiteral("draftName"));
            // Malformed JSON does not throw but gives a null document, so the object and string
            // checks are what keep such a workspace out of the set.
            if (document.isObject() && draftName.isString() && isTestDraftName(draftName.toString()))
                identifiers.insert(name);
        } catch (...) {
        }
    }
    return identifiers;
}

} // namespace

const QStringList &testProjectPrefixes()
{
    // Each entry widens what gets deleted. Some have no trailing hyphen, so "MixedAssets" also
    // matches a draft called "MixedAssets2".
    static const QStringList prefixes{
        QStringLiteral("AssetDeletion-"),          QStringLiteral("AssetDeletion-Multi-"),
        QStringLiteral("GH1315-RedoStack-"),       QStringLiteral("GH1315-Origin-"),
        QStringLiteral("SegmentContextMenu-"),     QStringLiteral("ZIndexTest-"),
        QStringLiteral("ZIndexImport-"),           QStringLiteral("ZIndexImportMod-"),
        QStringLiteral("CopyProject-"),            QStringLiteral("DeleteEnvelope-"),
        QStringLiteral("InlineMockProject"),       QStringLiteral("MixedAssets"),
        QStringLiteral("EditorLifecycle-"),        QStringLiteral("EditorLifecycleSeq-"),
        QStringLiteral("EditorLifecycleHosted-"),  QStringLiteral("WorkspaceTruth-"),
        QStringLiteral("TerminalModeMounted-"),    QStringLiteral("ChatStoreClaudeIntegration-"),
        QStringLiteral("CanvasDiag-"),             QStringLiteral("OpenCodeSelfHeal-"),
        QStringLiteral("AssetsSequence-"),         QStringLiteral("AssetsSwitchA-"),
        QStringLiteral("AssetsSwitchB-"),          QStringLiteral("ImportAvailability-"),
        QStringLiteral("IngestionSim-"),           QStringLiteral("TimestampTest-"),
        QStringLiteral("InlineMockProject-CrashResilience-"), QStringLiteral("StabilityPush-"),
        QStringLiteral("FCP7XMLCLI-"),             QStringLiteral("FCPXMLCLI-"),
    };
    return prefixes;
}

bool isTestDraftName(const QString &draftName)
{
    // The comparison is case-sensitive and anchored at the start; a prefix found later in the name
    // does not count.
    for (const QString &prefix : testProjectPrefixes()) {
        if (draftName.startsWith(prefix))
            return true;
    }
    return false;
}

qint64 cleanOrphanedTestProjects()
{
    // Without a support directory there is no base folder to sweep, so nothing is touched.
    if (PlatformPaths::applicationSupportDirectory().isEmpty()) {
        TestLog::line(QStringLiteral("⚠️ TestProjectCleanup: Could not find Application Support directory"));
        return 0;
    }
    return cleanOrphanedTestProjects(PlatformPaths::quorvelSupportDirectory());
}

qint64 cleanOrphanedTestProjects(const QString &baseFolder)
{
    const QSet<QString> identifiers = identifyTestProjects(baseFolder);
    qint64 removed = 0;
    // With no test project identified, the three folders are not even listed.
    if (identifiers.isEmpty())
        return 0;
    for (const QString &folderName : {QStringLiteral("Projects"), QStringLiteral("Workspaces"), QStringLiteral("InternalAssets")}) {
        const QString folder = baseFolder + '/' + folderName;
        for (const QString &name : entriesOf(folder)) {
            // Entries may be named by the bare UUID or with ".json" after it; chopping those 5
            // characters lets both forms match the workspace name.
            const QString identifier = name.endsWith(QStringLiteral(".json")) ? name.chopped(5) : name;
            if (!namesUuid(identifier) || !identifiers.contains(identifier))
                continue;
            try {
                FileOps::removeItem(folder + '/' + name);
                // Reached only when the removal did not throw. Entries are counted, not projects:
                // one project present in all three folders adds 3, while the log below reports 1
                // identified.
                ++removed;
            } catch (...) {
            }
        }
    }
    if (removed > 0) {
        TestLog::line(QStringLiteral("🧹 Cleaned up %1 test project artifact(s)").arg(removed));
        TestLog::line(QStringLiteral("   (test projects identified: %1)").arg(identifiers.size()));
    }
    return removed;
}

} // namespace quorvel::TestProjectCleanup
