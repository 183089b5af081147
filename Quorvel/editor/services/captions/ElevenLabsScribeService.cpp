/*
 * Puts an ElevenLabsScribe behind the transcription service interface. The service keeps no user
 * id itself: setUserId stores it in the shared scribe, where transcribe reads it, so it must be
 * set before a transcription starts.
 */
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"

#include "shared/config/FeatureFlags.h"

namespace quorvel {

ElevenLabsScribeService::ElevenLabsScribeService() : m_scribe(std::make_shared<ElevenLabsScribe>())
{
}

ElevenLabsScribeService::ElevenLabsScribeService(std::shared_ptr<ElevenLabsScribe> scribe) : m_scribe(std::move(scribe))
{
}

std::shared_ptr<TranscriptionServiceProtocol> ElevenLabsScribeService::atConfiguredBackend()
{
    return std::make_shared<ElevenLabsScribeService>(std::make_shared<ElevenLabsScribe>(FeatureFlags::apiBaseURL(), std::nullopt));
}

QCoro::Task<TranscriptionResult> ElevenLabsScribeService::transcribe(QUrl audioURL, CancellationToken cancellation)
{
    // The scribe is held for the whole transcription, whoever drops the service meanwhile.
    const std::shared_ptr<ElevenLabsScribe> scribe = m_scribe;
    QCoro::Task<TranscriptionResult> transcription = scribe->transcribe(std::move(audioURL), std::move(cancellation));
    co_return co_await std::move(transcription);
}

// A job already being polled uses the new id from its next poll; clearing the id makes that poll
// throw missingUserId.
void ElevenLabsScribeService::setUserId(std::optional<QString> userId)
{
    m_scribe->setUserId(std::move(userId));
}

} // namespace quorvel
