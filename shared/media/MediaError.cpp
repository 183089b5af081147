/*
 * Turns errors into text for users, choosing the description by the exception's dynamic type and
 * falling back to what().
 */
#include "shared/media/MediaError.h"

#include "platform/foundation/FileSystemError.h"
#include "shared/process/MediaToolError.h"
#include "shared/process/TerminalServiceError.h"

namespace quorvel {

// The order of the members matters: m_what is built from the m_description already moved in, and
// what() returns a pointer into it.
MediaError::MediaError(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

QString describeError(const std::exception &error)
{
    if (const auto *media = dynamic_cast<const MediaError *>(&error))
        return media->description();
    if (const auto *tool = dynamic_cast<const MediaToolError *>(&error))
        return tool->description();
    if (const auto *terminal = dynamic_cast<const TerminalServiceError *>(&error))
        return terminal->description();
    if (const auto *files = dynamic_cast<const FileSystemError *>(&error))
        return files->description();
    return QString::fromUtf8(error.what());
}

QString describeCurrentException()
{
    try {
        // Rethrows the exception being handled to recover its type, so this must be called from
        // within a catch block; with none active the program terminates.
        throw;
    } catch (const std::exception &error) {
        return describeError(error);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace quorvel
