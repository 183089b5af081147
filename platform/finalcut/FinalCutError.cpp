/*
 * Builds one English sentence per failure kind around the detail text, and keeps a UTF-8 copy so
 * that what() can return a pointer that lasts as long as the error.
 */
#include "platform/finalcut/FinalCutError.h"

namespace quorvel {

// description() reads m_kind and m_detail, so both must stay declared ahead of m_what in the
// class.
FinalCutError::FinalCutError(Kind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(description().toStdString())
{
}

QString FinalCutError::description() const
{
    switch (m_kind) {
    case Kind::libraryNotFound:
        return QStringLiteral("No Final Cut library at %1.").arg(m_detail);
    case Kind::libraryUnreadable:
        return QStringLiteral("The Final Cut library could not be read: %1").arg(m_detail);
    case Kind::saveFailed:
        return QStringLiteral("The Final Cut library could not be saved: %1").arg(m_detail);
    case Kind::mediaFailed:
        return QStringLiteral("Media could not be made: %1").arg(m_detail);
    case Kind::invalidDocument:
        return QStringLiteral("The FCPXML document cannot be used: %1").arg(m_detail);
    }
    return m_detail;
}

} // namespace quorvel
