/*
 * Lists the keys under which a transcript and its timed words are coded, one template per type for
 * whichever coder is passed in; every key is required, down to each word's speaker.
 */
#include "Quorvel/editor/services/audio/TranscriptionResult.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

template <class C>
void TranscriptionWord::code(C &c)
{
    c.required("text", text);
    c.required("start", start);
    c.required("end", end);
    c.required("speaker", speaker);
}

template <class C>
void TranscriptionResult::code(C &c)
{
    c.required("language_code", language_code);
    c.required("language_probability", language_probability);
    c.required("text", text);
    c.required("word", word);
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::TranscriptionWord)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::TranscriptionResult)
