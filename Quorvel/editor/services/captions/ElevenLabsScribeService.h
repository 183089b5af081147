#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribe.h"

#include <memory>

namespace quorvel {

// The editor's speech-to-text service: forwards to its scribe, whose errors (ElevenLabsError)
// pass through unchanged. Copies share the scribe.
class ElevenLabsScribeService : public TranscriptionServiceProtocol, public UserIdConfigurableTranscriptionService {
public:
    // The editor's default: a scribe at the default base address with no user id, which fails every
    // request with missingUserId until setUserId gives it one.
    ElevenLabsScribeService();
    explicit ElevenLabsScribeService(std::shared_ptr<ElevenLabsScribe> scribe);
    // A caption generation's service where no project says otherwise: a scribe at the configured
    // backend address, with no user id.
    static std::shared_ptr<TranscriptionServiceProtocol> atConfiguredBackend();

    const std::shared_ptr<ElevenLabsScribe> &scribe() const { return m_scribe; }

    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, CancellationToken cancellation = {}) override;
    void setUserId(std::optional<QString> userId) override;

private:
    std::shared_ptr<ElevenLabsScribe> m_scribe;
};

} // namespace quorvel
