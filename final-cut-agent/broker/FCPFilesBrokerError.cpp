#include "final-cut-agent/broker/FCPFilesBrokerError.h"

namespace quorvel {

FCPFilesBrokerError::FCPFilesBrokerError(Case errorCase, QString value)
    : m_case(errorCase)
    , m_value(std::move(value))
    , m_what(description().toStdString())
{
}

QString FCPFilesBrokerError::description() const
{
    switch (m_case) {
    case Case::invalidRequest: return m_value;
    case Case::escapedWorkspace: return QStringLiteral("Workspace file path escaped the curated document roots: ") + m_value;
    case Case::notFound: return QStringLiteral("Workspace file was not found: ") + m_value;
    case Case::unsupportedRoot: return QStringLiteral("Unsupported workspace file root: ") + m_value;
    }
    return m_value;
}

} // namespace quorvel
