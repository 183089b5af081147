/*
 * Builds the sentences that WorkspaceError shows to users. The constructor stores the case and its
 * texts, then calls description() once and keeps the result for what(). description() chooses the
 * sentence by case and inserts the texts unchanged, so each factory has to pass them in the order
 * its sentence reads them.
 */
#include "final-cut-agent/workspace/WorkspaceError.h"

namespace quorvel {

namespace {

// " in Event '<event>'" when an event name is known and not empty.
QString inEvent(const std::optional<QString> &event)
{
    // The phrase brings its own leading space and no full stop, so it can be left out cleanly.
    // With project "Teaser" and event "Day 1" the message ends "Project 'Teaser' in Event 'Day
    // 1'."; without an event it ends "Project 'Teaser'."
    if (!event || event->isEmpty())
        return {};
    return QStringLiteral(" in Event '") + *event + QLatin1Char('\'');
}

} // namespace

WorkspaceError::WorkspaceError(Case errorCase, QString text, std::optional<QString> second)
    : m_case(errorCase), m_text(std::move(text)), m_second(std::move(second))
{
    // description() reads the members set in the initializer list, so this has to stay in the
    // body, after them.
    m_what = description().toStdString();
}

QString WorkspaceError::description() const
{
    // Every Case has a branch and there is no default, which lets a compiler warn when a new
    // enumerator lacks its sentence.
    switch (m_case) {
    case Case::invalidWorkspacePath:
        return QStringLiteral("Final Cut workspace path is invalid or outside the filesystem: ") + m_text;
    case Case::notFinalCutWorkspace:
        return QStringLiteral("Workspace is not a Quorvel Final Cut workspace: ") + m_text;
    case Case::invalidMetadata:
        return QStringLiteral("Final Cut workspace metadata is invalid at ") + m_text + QStringLiteral(": ")
               + m_second.value_or(QString());
    case Case::missingCurrentXML:
        return QStringLiteral("Missing authoritative FCPXML at ") + m_text + QLatin1Char('.');
    case Case::unreadableUTF8:
        return QStringLiteral("File is not valid UTF-8 text: ") + m_text;
    case Case::activeProjectNotFound:
        return QStringLiteral("Raw Final Cut FCPXML does not contain Project '") + m_text + QLatin1Char('\'')
               + inEvent(m_second) + QLatin1Char('.');
    case Case::activeProjectAmbiguous:
        return QStringLiteral("Raw Final Cut FCPXML contains multiple Projects named '") + m_text + QLatin1Char('\'')
               + inEvent(m_second) + QLatin1Char('.');
    case Case::invalidFCPXML:
        return QStringLiteral("Final Cut FCPXML is invalid: ") + m_text;
    case Case::missingBundledPromptResource:
        // The text is the resource name without its extension; ".md" is added here just as
        // promptResourceURL adds it for the search.
        return QStringLiteral("Missing bundled Final Cut prompt resource ") + m_text
               + QStringLiteral(".md (checked Bundle.main and QUORVEL_APP_RESOURCES_DIR).");
    case Case::rejectedSharedSnapshotPath:
        return QStringLiteral("Refusing to read/write shared snapshot path '") + m_text
               + QStringLiteral("'. Use fcp/threads/<threadID>/…, fcp/snapshots/, or fcp/proposals/.");
    case Case::missingWorkspacePath:
        return QStringLiteral("workspace_path is required.");
    case Case::missingCurrentProjectName:
        return QStringLiteral("Project-scoped Final Cut workspace initialization requires an active Project name "
                              "when the raw export contains more than one Project.");
    case Case::missingExplicitFCPXMLPath:
        return QStringLiteral("fcpxml_path is required. Shared fcp/current_project.fcpxml is deleted from the "
                              "Final Cut workspace model.");
    }
    return {};
}

} // namespace quorvel
