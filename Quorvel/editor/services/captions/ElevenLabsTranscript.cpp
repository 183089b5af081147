#include "Quorvel/editor/services/captions/ElevenLabsTranscript.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/JsonCoding.h"


namespace quorvel {

namespace {

// The backend's answers are read under the same caps as every other backend reply.
coding::DecodeLimits answerLimits()
{
    return {BackendHTTP::maxReplyBytes(), BackendHTTP::maxReplyDepth};
}

} // namespace

template <class C>
void APIWord::code(C &c)
{
    c.required("text", text);
    c.required("start", start);
    c.required("end", end);
    c.optional("type", type);
    c.optional("logprob", logprob);
    // A speaker sent as text ("speaker_0") is another JSON type and makes the answer undecodable.
    c.optional("speaker_id", speaker_id);
}

template <class C>
void APITranscriptionResult::code(C &c)
{
    c.required("language_code", language_code);
    c.required("language_probability", language_probability);
    c.required("text", text);
    c.required("words", words);
    c.optional("transcription_id", transcription_id);
}

APITranscriptionResult APITranscriptionResult::decode(const QByteArray &body)
{
    return coding::decodeJson<APITranscriptionResult>(body, answerLimits());
}

TranscriptionResult APITranscriptionResult::converted() const
{
    TranscriptionResult result{language_code, language_probability, text, {}};
    for (const APIWord &word : words) {
        if (word.type == QStringLiteral("spacing"))
            continue;
        result.word.append({word.text, word.start, word.end, word.speaker_id.value_or(0)});
    }
    return result;
}

} // namespace quorvel
