/*
 * Builds the text of a files-pane error and finds the text to show for other exceptions.
 */
#include "final-cut-agent/broker/FCPFilesBrokerError.h"

#include "final-cut-agent/workspace/WorkspaceError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"

namespace quorvel {

// description() reads m_case and m_value, so m_what must stay declared after both: members are
// initialised in declaration order. Storing the text lets what() return a pointer that lives as
// long as the error.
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

QString brokerErrorDescription(const std::exception &error)
{
    // Casting pointers gives null on a mismatch, where casting references would throw. An error of
    // no listed type falls through to what(), read as UTF-8.
    if (const auto *files = dynamic_cast<const FCPFilesBrokerError *>(&error))
        return files->description();
    if (const auto *workspace = dynamic_cast<const WorkspaceError *>(&error))
        return workspace->description();
    if (const auto *fileSystem = dynamic_cast<const FileSystemError *>(&error))
        return fileSystem->description();
    if (const auto *decoding = dynamic_cast<const coding::DecodingError *>(&error))
        return decoding->description();
    return QString::fromUtf8(error.what());
}

} // namespace quorvel
