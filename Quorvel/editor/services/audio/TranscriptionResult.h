#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// One timed word of a transcript, in seconds from the start of the transcribed audio. Coded with
// its field names as keys, all four required.
struct TranscriptionWord {
    QString text;
    double start = 0;
    double end = 0;
    qint64 speaker = 0; // 0 when the service named none

    bool operator==(const TranscriptionWord &) const = default;
    template <class C> void code(C &c);
};

// The word-timed transcript of speech-to-text as the rest of the system sees it. The word list's
// key is "word", singular; spacing tokens are never in it.
struct TranscriptionResult {
    QString language_code;
    double language_probability = 0;
    QString text;
    QList<TranscriptionWord> word;

    bool operator==(const TranscriptionResult &) const = default;
    template <class C> void code(C &c);
};

// A speech-to-text service: the transcript of one audio file. Throws the service's own error
// (ElevenLabsError for the default service) and CancelledError once `cancellation` is cancelled.
class TranscriptionServiceProtocol {
public:
    virtual ~TranscriptionServiceProtocol() = default;
    virtual QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, CancellationToken cancellation = {}) = 0;
};

// A service that sends the signed-in user's id with its requests. Holders of a
// TranscriptionServiceProtocol ask at run time (dynamic_cast) whether it is also one of these.
class UserIdConfigurableTranscriptionService {
public:
    virtual ~UserIdConfigurableTranscriptionService() = default;
    // An absent or empty id makes every later request fail for want of a user.
    virtual void setUserId(std::optional<QString> userId) = 0;
};

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::TranscriptionWord)
QUORVEL_DECLARE_CODEC(quorvel::TranscriptionResult)
