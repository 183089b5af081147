/*
 * Builds media errors under a fixed domain and reduces any exception to one line of text,
 * preferring a QString description to what().
 */
#include "shared/local-api/FCPMediaError.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"

namespace quorvel {

// m_what is made from the member because the parameter has already been moved from, so
// m_description must stay declared before m_what. Storing the string keeps the pointer from what()
// valid while the object lives.
FCPMediaError::FCPMediaError(QString domain, int code, QString description)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

FCPMediaError FCPMediaError::preflight(int code, const QString &description)
{
    return {QString::fromLatin1(preflightDomain), code, description};
}

FCPMediaError FCPMediaError::failedToComputeMD5(const QString &path)
{
    return {QString::fromLatin1(fingerprintDomain), 1, QStringLiteral("Failed to compute MD5 for ") + path + QLatin1Char('.')};
}

QString mediaErrorText(const std::exception &error)
{
    if (const auto *media = dynamic_cast<const FCPMediaError *>(&error))
        return media->description();
    if (const auto *files = dynamic_cast<const FileSystemError *>(&error))
        return files->description();
    if (const auto *decoding = dynamic_cast<const coding::DecodingError *>(&error))
        return decoding->description();
    return QString::fromUtf8(error.what());
}

} // namespace quorvel
