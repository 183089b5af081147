#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The request errors of the Final Cut XML routes, each with its one-line text for the agent.
class FinalCutLocalAPIError : public QuorvelError {
public:
    enum class Kind {
        invalidProposalFCPXMLPath,
        missingProposalFCPXML,
        unreadableProposalFCPXML,
        invalidPositiveInteger,
        missingProposalFCPXMLPath,
        rawProposalFCPXMLUnsupported,
        missingQuorvelCLI,
        // A workspace other than the turn's own: the value as sent.
        workspaceOutsideActiveWorkspace,
    };

    explicit FinalCutLocalAPIError(Kind kind, QString value = {});

    Kind kind() const { return m_kind; }
    const QString &value() const { return m_value; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const FinalCutLocalAPIError &other) const { return m_kind == other.m_kind && m_value == other.m_value; }

private:
    Kind m_kind;
    QString m_value;
    std::string m_what;
};

} // namespace quorvel
