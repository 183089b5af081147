#pragma once

#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The document kinds a workspace accepts; the raw value is the file extension the kind stands
// for. A file is a document exactly when its lower-cased extension is one of these raw values.
enum class WorkspaceDocumentFileKind { text, markdown, pdf, word, powerpoint, csv };

// How the file browsers open a document: in the system's own text preview, or in the desktop's
// default application.
enum class WorkspaceDocumentPreviewKind { quorvelTextPreview, nativeDefaultApp };

// Every kind, in case order.
const QList<WorkspaceDocumentFileKind> &allWorkspaceDocumentFileKinds();

// Only plain text and CSV use the built-in preview; Markdown opens in the default application.
WorkspaceDocumentPreviewKind previewKind(WorkspaceDocumentFileKind kind);

// The symbol that stands for a document of the kind in the file browsers and the chat's mentions.
QString workspaceDocumentSymbolName(WorkspaceDocumentFileKind kind);

// The kind of a file by its name's extension, compared lower-cased (Notes.TXT is text);
// nothing for a name without a supported extension. Only the last path component counts.
std::optional<WorkspaceDocumentFileKind> workspaceDocumentFileKind(const QString &path);

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::WorkspaceDocumentFileKind> {
    using E = quorvel::WorkspaceDocumentFileKind;
    static constexpr const char *typeName = "WorkspaceDocumentFileKind";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::text, "txt"}, {E::markdown, "md"},        {E::pdf, "pdf"},
        {E::word, "docx"}, {E::powerpoint, "pptx"}, {E::csv, "csv"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::WorkspaceDocumentPreviewKind> {
    using E = quorvel::WorkspaceDocumentPreviewKind;
    static constexpr const char *typeName = "WorkspaceDocumentPreviewKind";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::quorvelTextPreview, "quorvelTextPreview"}, {E::nativeDefaultApp, "nativeDefaultApp"}};
};
