/*
 * Builds import errors through one named factory per case. Each factory fixes the case and
 * composes the user's text, and the private constructor also encodes that text as UTF-8 for
 * what().
 */
#include "Quorvel/editor/services/upload/IngestionError.h"

namespace quorvel {

// m_what is encoded from the member, not from the moved-out parameter. That relies on
// m_description being declared before m_what, since members are initialised in declaration order.
IngestionError::IngestionError(Case errorCase, QString description)
    : m_case(errorCase), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

IngestionError IngestionError::fileNotFound(const QString &path)
{
    return {Case::fileNotFound, QStringLiteral("File not found: ") + path};
}

IngestionError IngestionError::copyFailed(const QString &source, const QString &destination, const QString &reason)
{
    // The three values go into one arg() call, which substitutes them in a single pass. With
    // chained calls, a path containing "%2" would itself be filled in.
    IngestionError error{Case::copyFailed, QStringLiteral("Failed to copy '%1' to '%2': %3").arg(source, destination, reason)};
    // Kept apart from the sentence so that a caller can read the bare reason without parsing the
    // description.
    error.m_reason = reason;
    return error;
}

IngestionError IngestionError::metadataExtractionFailed(const QString &file, const QString &reason)
{
    return {Case::metadataExtractionFailed, QStringLiteral("Could not extract metadata from '%1': %2").arg(file, reason)};
}

IngestionError IngestionError::uploadFailed(const QString &reason)
{
    return {Case::uploadFailed, QStringLiteral("Asset upload failed: ") + reason};
}

IngestionError IngestionError::preprocessingFailed(const QString &reason)
{
    return {Case::preprocessingFailed, QStringLiteral("Asset preprocessing failed: ") + reason};
}

IngestionError IngestionError::invalidProjectId() { return {Case::invalidProjectId, QStringLiteral("Invalid project ID")}; }

IngestionError IngestionError::uploadServiceUnavailable()
{
    return {Case::uploadServiceUnavailable, QStringLiteral("Asset upload is unavailable. Please retry.")};
}

IngestionError IngestionError::preprocessingServiceUnavailable()
{
    return {Case::preprocessingServiceUnavailable, QStringLiteral("Asset preprocessing is unavailable. Please retry.")};
}

IngestionError IngestionError::stageMadeNoProgress(const QString &stage)
{
    return {Case::stageMadeNoProgress, QStringLiteral("The %1 stage ended without moving the asset on.").arg(stage)};
}

IngestionError IngestionError::filesRefused(const QStringList &refusals)
{
    // Each refusal already carries its own wording, so they are joined without a prefix: two
    // refusals give two lines.
    return {Case::filesRefused, refusals.join(u'\n')};
}

} // namespace quorvel
