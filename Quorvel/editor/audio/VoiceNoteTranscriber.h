#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// What a voice note needs of speech-to-text: the whole transcript of one audio file. The chat
// voice input is given one and calls it once per note.
class VoiceNoteTranscriber {
public:
    virtual ~VoiceNoteTranscriber() = default;

    // The transcript's text. Throws the service's error, whose description (what()) says why.
    virtual QCoro::Task<QString> transcribe(QString audioPath) = 0;

    // Whether the service takes the signed-in user's id; only then is setUserId called.
    virtual bool acceptsUserId() const { return false; }
    virtual void setUserId(const std::optional<QString> &userId) { (void)userId; }
};

} // namespace quorvel
