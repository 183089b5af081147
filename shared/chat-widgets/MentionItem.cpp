/*
 * Turns a picker entry into the text it inserts and the caption shown under its name. Both
 * functions return the entry's override if there is one and otherwise choose by the kind held in
 * its variant.
 */
#include "shared/chat-widgets/MentionItem.h"

namespace quorvel {

namespace {

// Merges one lambda per kind into a single overload set for std::visit. A new kind without a
// matching lambda fails to compile, and all lambdas must return the same type.
template <class... F> struct MentionItemVisitor : F... { using F::operator()...; };
template <class... F> MentionItemVisitor(F...) -> MentionItemVisitor<F...>;

} // namespace

QString mentionSyntax(const MentionItem &item)
{
    // Presence decides, not content: an empty override still replaces the built text.
    if (item.mentionSyntaxOverride)
        return *item.mentionSyntaxOverride;
    using T = MentionItemType;
    // The path and track forms are what mentionTokenPattern looks for, so a change of brackets or
    // of "track:" must be made in both places. Editor selection and playhead insert no text of
    // their own.
    return std::visit(MentionItemVisitor{
                          [](const T::Asset &m) { return u'[' + m.asset.workspaceRelativePath() + u']'; },
                          [](const T::WorkspaceTextFile &m) { return u'[' + m.file.relativePath + u']'; },
                          [&](const T::Track &) { return QStringLiteral("[track:") + item.displayName + u']'; },
                          [](const T::SlashCommand &m) { return m.definition.command + u' '; },
                          [](const T::EditorSelection &) { return QString(); },
                          [](const T::Playhead &) { return QString(); },
                      },
                      item.type.value);
}

QString typeLabel(const MentionItem &item)
{
    if (item.typeLabelOverride)
        return *item.typeLabelOverride;
    using T = MentionItemType;
    return std::visit(MentionItemVisitor{
                          [](const T::Asset &m) { return AssetModelTypes::displayName(m.asset.type); },
                          [](const T::WorkspaceTextFile &m) {
                              // The test is case-sensitive and needs the folder at the start:
                              // "scripts/cut.txt" is a Script, "docs/scripts/cut.txt" a Document.
                              return m.file.relativePath.startsWith(QLatin1String("scripts/")) ? QStringLiteral("Script")
                                                                                               : QStringLiteral("Document");
                          },
                          [](const T::Track &m) {
                              return m.track.type ? AssetModelTypes::displayName(*m.track.type) : QStringLiteral("Track");
                          },
                          [](const T::SlashCommand &m) { return m.definition.blurb; },
                          [](const T::EditorSelection &) { return QStringLiteral("Editor"); },
                          [](const T::Playhead &) { return QStringLiteral("Timeline"); },
                      },
                      item.type.value);
}

} // namespace quorvel
