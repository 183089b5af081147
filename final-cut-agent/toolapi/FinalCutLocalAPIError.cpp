/*
 * Gives each error kind its one-line text, composed once at construction. description() picks the
 * sentence by kind and adds the value where that kind uses one, and the constructor keeps a UTF-8
 * copy for what().
 */
#include "final-cut-agent/toolapi/FinalCutLocalAPIError.h"

namespace quorvel {

// m_what is built from the other two members, so it must stay declared last. Storing it lets
// what() return a pointer that lives as long as the error.
FinalCutLocalAPIError::FinalCutLocalAPIError(Kind kind, QString value)
    : m_kind(kind)
    , m_value(std::move(value))
    , m_what(description().toStdString())
{
}

QString FinalCutLocalAPIError::description() const
{
    switch (m_kind) {
    case Kind::invalidProposalFCPXMLPath:
        return QStringLiteral("Proposal FCPXML path must be a workspace-relative .fcpxml file inside the Final Cut workspace: ") + m_value;
    case Kind::missingProposalFCPXML:
        return QStringLiteral("Proposal FCPXML file does not exist: ") + m_value;
    case Kind::unreadableProposalFCPXML:
        return QStringLiteral("Proposal FCPXML file is not valid UTF-8 text: ") + m_value;
    case Kind::invalidPositiveInteger:
        // The value leads here because it names the field: "limit" gives "limit must be a positive
        // integer."
        return m_value + QStringLiteral(" must be a positive integer.");
    case Kind::missingProposalFCPXMLPath:
        return QStringLiteral("fcpxml_path is required for Final Cut proposals. Pass a workspace-relative .fcpxml file instead of "
                              "relying on fcp/current_project.fcpxml.");
    case Kind::rawProposalFCPXMLUnsupported:
        return QStringLiteral("Final Cut proposals require fcpxml_path. Raw fcpxml/xml payloads are not accepted for proposals.");
    case Kind::missingQuorvelCLI:
        return QStringLiteral("QuorvelCLI/quorvel is missing or not executable, so Final Cut proposal import cannot run.");
    case Kind::workspaceOutsideActiveWorkspace:
        return QStringLiteral("workspace_path must be the active Final Cut workspace of this turn: ") + m_value;
    }
    return {};
}

} // namespace quorvel
