/*
 * Derives a mention's prompt token and its picker caption from the item's kind. Both functions
 * return the item's override when there is one, and otherwise visit the variant with one lambda
 * per alternative. Nothing is stored, so the texts follow the item's current fields.
 */
#include "QuorvelDazovUreZezazadi/views/PanelMentionTexts.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// Joins the lambdas into one callable, so std::visit picks the branch by the alternative's type.
// There is no catch-all branch: an alternative added to the variant needs its own lambda in both
// functions.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

QString bracketed(const QString &token) { return QLatin1Char('[') + token + QLatin1Char(']'); }

} // namespace

QString mentionSyntax(const PanelMentionItem &item)
{
    // Only the override's presence is tested, so one that is set to an empty text still wins over
    // the derived token.
    if (item.mentionSyntaxOverride)
        return *item.mentionSyntaxOverride;
    return std::visit(
        Overloaded{
            [](const FCPWorkspaceAssetMention &m) { return bracketed(m.relativePath); },
            [](const FCPEventAssetMention &m) { return m.reference; },
            [](const FCPObjectMention &m) {
                if (m.kind == FCPObjectMention::Kind::event)
                    return bracketed(QStringLiteral("FCP::Event::") + m.eventName);
                // Event "Trip" with project "Cut 1" gives "[FCP::Project::Trip::Cut 1]". Without a
                // project name the token keeps its separator and ends in "::]".
                return bracketed(QStringLiteral("FCP::Project::") + m.eventName + QStringLiteral("::") +
                                 m.projectName.value_or(QString()));
            },
            [](const PanelWorkspaceTextFileMention &m) { return bracketed(m.relativePath); },
            [](const PanelTrackNameMention &m) { return bracketed(QStringLiteral("track:") + m.name); },
            [](const PanelSlashCommandMention &m) { return m.command + QLatin1Char(' '); },
            [](const FCPTimelineClipMention &) { return QString(); },
            [](const PanelEditorSelectionMention &) { return QString(); },
            [](const PanelPlayheadMention &) { return QString(); },
        },
        item.type);
}

QString typeLabel(const PanelMentionItem &item)
{
    if (item.typeLabelOverride)
        return *item.typeLabelOverride;
    return std::visit(
        Overloaded{
            [](const FCPWorkspaceAssetMention &m) {
                return m.kind.isEmpty() ? QStringLiteral("Asset") : Text::capitalizedWords(m.kind);
            },
            [](const FCPEventAssetMention &m) {
                // Trimmed first, so a kind made only of white space gets the fallback caption
                // instead of a bare "FCP " prefix.
                const QString kind = Text::trimmingWhitespaceAndNewlines(m.kind);
                return kind.isEmpty() ? QStringLiteral("Final Cut Media") : QStringLiteral("FCP ") + Text::capitalizedWords(kind);
            },
            [](const FCPObjectMention &m) {
                return m.kind == FCPObjectMention::Kind::project ? QStringLiteral("Final Cut Project")
                                                                 : QStringLiteral("Final Cut Event");
            },
            [](const PanelWorkspaceTextFileMention &m) {
                // The match is case-sensitive and anchored at the start: "scripts/a.txt" is a
                // Script, while "docs/scripts/a.txt" is a Document.
                return m.relativePath.startsWith(QLatin1String("scripts/")) ? QStringLiteral("Script")
                                                                            : QStringLiteral("Document");
            },
            [](const PanelTrackNameMention &) { return QStringLiteral("Track"); },
            [](const PanelSlashCommandMention &m) { return m.blurb; },
            [](const FCPTimelineClipMention &) { return QStringLiteral("Final Cut Pro Clip"); },
            [](const PanelEditorSelectionMention &) { return QStringLiteral("Editor"); },
            [](const PanelPlayheadMention &) { return QStringLiteral("Timeline"); },
        },
        item.type);
}

} // namespace quorvel
