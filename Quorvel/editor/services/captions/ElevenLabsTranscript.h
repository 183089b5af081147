#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// One timed token of the backend's speech-to-text answer.
struct APIWord {
    QString text;
    double start = 0;
    double end = 0;
    std::optional<QString> type; // "word", "spacing", ...
    std::optional<double> logprob;
    std::optional<qint64> speaker_id;

    bool operator==(const APIWord &) const = default;
    template <class C> void code(C &c);
};

// The backend's transcript: "language_code", "language_probability", "text" and "words" required,
// "transcription_id" optional, other keys ignored.
struct APITranscriptionResult {
    QString language_code;
    double language_probability = 0;
    QString text;
    QList<APIWord> words;
    std::optional<QString> transcription_id;

    bool operator==(const APITranscriptionResult &) const = default;
    template <class C> void code(C &c);

    // Decodes an answer body (a JSON object, capped in size and depth). A missing required key or
    // a value of another JSON type fails the whole answer with a DecodingError, with one leniency:
    // "speaker_id" is read as an integer or as text. Each distinct text is one speaker: one ending
    // in a number no other speaker has ("speaker_1", "7") keeps that number; the others get the
    // smallest numbers not taken, in the order the ids first appear.
    static APITranscriptionResult decode(const QByteArray &body);

    // The shared form: words of type "spacing" dropped, the speaker 0 where none was given.
    TranscriptionResult converted() const;
};

} // namespace quorvel
