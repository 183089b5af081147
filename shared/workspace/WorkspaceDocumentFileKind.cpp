/*
 * Classifies workspace documents by file extension and chooses a preview and a symbol for each
 * kind. The extension table in the header drives both the list of kinds and the lookup from a
 * path, while the two switches here hold the preview and symbol choices. A new kind therefore
 * needs an entry in the table and a case in each switch.
 */
#include "shared/workspace/WorkspaceDocumentFileKind.h"

#include "shared/process/FileExtensionClassifier.h"

#include <QFileInfo>

namespace quorvel {

const QList<WorkspaceDocumentFileKind> &allWorkspaceDocumentFileKinds()
{
    static const QList<WorkspaceDocumentFileKind> kinds = [] {
        QList<WorkspaceDocumentFileKind> list;
        // Reads the StringEnum table, so the order is that of its entries.
        for (const auto &[kind, raw] : coding::StringEnum<WorkspaceDocumentFileKind>::cases)
            list.append(kind);
        return list;
    }();
    return kinds;
}

WorkspaceDocumentPreviewKind previewKind(WorkspaceDocumentFileKind kind)
{
    switch (kind) {
    case WorkspaceDocumentFileKind::text:
    case WorkspaceDocumentFileKind::csv:
        return WorkspaceDocumentPreviewKind::quorvelTextPreview;
    case WorkspaceDocumentFileKind::markdown:
    case WorkspaceDocumentFileKind::pdf:
    case WorkspaceDocumentFileKind::word:
    case WorkspaceDocumentFileKind::powerpoint:
        break;
    }
    return WorkspaceDocumentPreviewKind::nativeDefaultApp;
}

std::optional<WorkspaceDocumentFileKind> workspaceDocumentFileKind(const QString &path)
{
    // Reduces the path to its file name first, so a dot in a directory does not count:
    // "notes.md/readme" has no extension.
    const QString extension = FileExtensionClassifier::pathExtension(QFileInfo(path).fileName());
    return fromRaw<WorkspaceDocumentFileKind>(extension.toLower());
}

QString workspaceDocumentSymbolName(WorkspaceDocumentFileKind kind)
{
    switch (kind) {
    case WorkspaceDocumentFileKind::text: return QStringLiteral("doc.text");
    case WorkspaceDocumentFileKind::markdown: return QStringLiteral("text.alignleft");
    case WorkspaceDocumentFileKind::pdf: return QStringLiteral("doc.richtext");
    case WorkspaceDocumentFileKind::word: return QStringLiteral("doc");
    case WorkspaceDocumentFileKind::powerpoint: return QStringLiteral("rectangle.on.rectangle");
    case WorkspaceDocumentFileKind::csv: return QStringLiteral("tablecells");
    }
    // Reached only by a value outside the named kinds.
    return QStringLiteral("doc");
}

} // namespace quorvel
