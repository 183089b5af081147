/*
 * Maps a tool's name to a short progress text through a hash that is built on the first lookup and
 * only read after that. A lookup trims the name and then needs an exact match, case included. A
 * name the table lacks falls through to a text made from the name itself, so the caller has
 * something to show for any tool.
 */
#include "shared/workspace-base/ToolStatusLabel.h"

#include "platform/foundation/TextUtilities.h"

#include <QHash>

namespace quorvel {

namespace {

// Most tools appear twice: under their own name and under the doubled name by which an agent's
// tool server reports them.
const QHash<QString, QString> &labels()
{
    // A function-local static is initialised once, even when several threads arrive together;
    // later calls get a reference to the same table.
    static const QHash<QString, QString> table = [] {
        struct Row {
            std::initializer_list<const char *> keys;
            const char *label;
        };
        // Doubled names are written out, not derived, and need not be regular: "ffmpeg_edit" is
        // paired with "ffmpeg_ffmpeg_edit". A new spelling therefore needs its own key in the row.
        const Row rows[] = {
            {{"bash"}, "Using terminal…"},
            {{"read"}, "Reading files…"},
            {{"write"}, "Writing files…"},
            {{"edit"}, "Editing files…"},
            {{"search", "grep", "rg"}, "Searching files…"},
            {{"find", "glob"}, "Finding files…"},
            {{"list", "ls"}, "Listing files…"},
            {{"open"}, "Opening…"},
            {{"click"}, "Clicking…"},
            {{"screenshot"}, "Taking screenshot…"},
            {{"image_query"}, "Searching images…"},
            {{"todo_write"}, "Updating to-do list…"},
            {{"todo_read"}, "Reading to-do list…"},
            {{"edit_draft", "edit_draft_edit_draft"}, "Editing draft…"},
            {{"get_draft", "get_draft_get_draft"}, "Reading draft…"},
            {{"validate_draft", "validate_draft_validate_draft"}, "Validating draft…"},
            {{"normalize_fcpxml_times", "normalize_fcpxml_times_normalize_fcpxml_times"}, "Normalizing FCPXML times…"},
            {{"validate_fcpxml", "validate_fcpxml_validate_fcpxml"}, "Validating FCPXML…"},
            {{"list_fcpxml_projects", "list_fcpxml_projects_list_fcpxml_projects"}, "Listing FCPXML projects…"},
            {{"get_fcpxml", "get_fcpxml_get_fcpxml"}, "Reading FCPXML…"},
            {{"render_fcpxml_project", "render_fcpxml_project_render_fcpxml_project"}, "Rendering FCPXML project…"},
            {{"propose_fcpxml_project", "propose_fcpxml_project_propose_fcpxml_project"},
             "Preparing Final Cut proposal…"},
            {{"captions_to_fcpxml_titles", "captions_to_fcpxml_titles_captions_to_fcpxml_titles"},
             "Converting captions to FCPXML titles…"},
            {{"add_asset_to_fcp_event", "add_asset_to_fcp_event_add_asset_to_fcp_event"},
             "Adding asset to Final Cut event…"},
            {{"multimodal_summarizer", "multimodal_summarizer_multimodal_summarizer"}, "Analyzing multimedia…"},
            {{"ffmpeg_edit", "ffmpeg_ffmpeg_edit"}, "Processing media…"},
            {{"render_draft", "render_draft_render_draft"}, "Rendering draft…"},
            {{"lakefs_control", "lakefs_control_lakefs_control"}, "Applying cloud changes…"},
            {{"clean_voice", "clean_voice_clean_voice"}, "Cleaning voice…"},
        };
        QHash<QString, QString> built;
        for (const Row &row : rows) {
            // The labels hold the non-ASCII "…", hence fromUtf8. insert() replaces an existing
            // entry, so a key listed in two rows would take the later row's label.
            for (const char *key : row.keys)
                built.insert(QString::fromUtf8(key), QString::fromUtf8(row.label));
        }
        return built;
    }();
    return table;
}

} // namespace

QString toolStatusLabel(const QString &toolName)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(toolName);
    const auto found = labels().constFind(trimmed);
    if (found != labels().constEnd())
        return *found;
    // An unknown " deploy " reads "Using deploy…". A name of white space alone is put in as it
    // came, and an empty one gives "Using …".
    return QStringLiteral("Using ") + (trimmed.isEmpty() ? toolName : trimmed) + QStringLiteral("…");
}

} // namespace quorvel
