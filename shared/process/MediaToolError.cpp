/*
 * Renders the media tool errors as text, once at construction, so that what() can hand out bytes
 * the error object owns.
 */
#include "shared/process/MediaToolError.h"

#include "platform/foundation/NumberFormat.h"

namespace quorvel {

MediaToolError::MediaToolError(const char *toolName, const char *binaryNotFoundText, Case errorCase, QString text,
                               std::int32_t status, double seconds)
    : m_toolName(toolName), m_binaryNotFoundText(binaryNotFoundText), m_case(errorCase), m_text(std::move(text)),
      m_status(status), m_seconds(seconds)
{
    // Must come after the other members are set, because errorDescription() reads them.
    m_what = errorDescription().toUtf8();
}

QString MediaToolError::errorDescription() const
{
    const QString tool = QString::fromUtf8(m_toolName);
    switch (m_case) {
    case Case::spawnFailed:
        return QStringLiteral("Failed to launch ") + tool + QStringLiteral(": ") + m_text;
    case Case::nonZeroExit:
        // Status 1 with the standard error "no such file" reads "ImageMagick exited with code 1.
        // no such file".
        return tool + QStringLiteral(" exited with code ") + QString::number(m_status) + QStringLiteral(". ") + m_text;
    case Case::timedOut:
        return tool + QStringLiteral(" timed out after ") + formatDouble(m_seconds) + QStringLiteral(" seconds.");
    case Case::binaryNotFound:
        return QString::fromUtf8(m_binaryNotFoundText);
    }
    return {};
}

} // namespace quorvel
