/*
 * Builds the import error and words its description, which is also the text behind what().
 */
#include "Quorvel/editor/document/project-yaml/ImportError.h"

namespace quorvel {

ImportError::ImportError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(description().toUtf8())
{
}

QString ImportError::description() const
{
    // Only invalidStructure shows the caller's message; the other kinds have fixed texts.
    switch (m_kind) {
    case Kind::invalidStructure: return QStringLiteral("Invalid YAML structure: ") + m_message;
    case Kind::cancelled: return QStringLiteral("Import was cancelled");
    case Kind::invalidEncoding: return QStringLiteral("YAML file is not UTF-8 encoded");
    case Kind::unsupportedVersion: return QStringLiteral("YAML format version is not supported");
    case Kind::unavailableInCLI: return QStringLiteral("File picker import is not available in CLI builds.");
    }
    // Reached only by a value outside the enum, as the switch covers each kind.
    return m_message;
}

} // namespace quorvel
