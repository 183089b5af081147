/*
 * Builds ElevenLabs errors from a case and a message, and words them for the user. The named
 * factories go through one constructor, which stores the finished text as UTF-8.
 */
#include "Quorvel/editor/services/captions/ElevenLabsError.h"

namespace quorvel {

ElevenLabsError::ElevenLabsError(Case errorCase, QString message) : m_case(errorCase), m_message(std::move(message))
{
    // description() reads the case and the message, so both must be initialised before this call.
    m_what = description().toUtf8();
}

ElevenLabsError ElevenLabsError::requestFailed(const QString &underlying)
{
    return ElevenLabsError(Case::requestFailed, underlying);
}

ElevenLabsError ElevenLabsError::transcriptionFailed(const QString &message)
{
    return ElevenLabsError(Case::transcriptionFailed, message);
}

ElevenLabsError ElevenLabsError::jobFailed(const QString &message)
{
    return ElevenLabsError(Case::jobFailed, message);
}

// This case and the next two carry no message, and description() gives them fixed sentences.
ElevenLabsError ElevenLabsError::invalidURL()
{
    return ElevenLabsError(Case::invalidURL, {});
}

ElevenLabsError ElevenLabsError::invalidResponse()
{
    return ElevenLabsError(Case::invalidResponse, {});
}

ElevenLabsError ElevenLabsError::missingUserId()
{
    return ElevenLabsError(Case::missingUserId, {});
}

QString ElevenLabsError::description() const
{
    switch (m_case) {
    case Case::requestFailed: return QStringLiteral("Failed to contact ElevenLabs: ") + m_message;
    // An empty message gets a complete sentence instead of a prefix with nothing after it; "quota"
    // gives "ElevenLabs reported: quota". The job failure below works the same way.
    case Case::transcriptionFailed:
        return m_message.isEmpty() ? QStringLiteral("ElevenLabs reported that the transcription could not be completed.")
                                   : QStringLiteral("ElevenLabs reported: ") + m_message;
    case Case::jobFailed:
        return m_message.isEmpty() ? QStringLiteral("ElevenLabs was unable to finish processing this transcription job.")
                                   : QStringLiteral("ElevenLabs job failed: ") + m_message;
    case Case::invalidURL:
        return QStringLiteral("Unable to reach the ElevenLabs transcription service because the API URL is invalid.");
    case Case::invalidResponse: return QStringLiteral("ElevenLabs returned an unexpected response.");
    case Case::missingUserId:
        return QStringLiteral("A user ID is required to generate captions. Please sign in and try again.");
    }
    // Reached only when the value matches none of the cases above; a newly added case without its
    // own text would end here with an empty string.
    return {};
}

} // namespace quorvel
