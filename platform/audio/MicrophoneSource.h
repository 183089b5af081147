#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// Where the microphone's sound comes from: ffmpeg's input for the desktop's sound server (the
// PulseAudio protocol, which PipeWire serves too), for ALSA's default device where no sound
// server runs, or a WAV file looped at its own pace, which stands in for a microphone in tests
// and on machines without sound hardware.
struct MicrophoneSource {
    enum class Kind { soundServer, alsa, file };

    Kind kind = Kind::soundServer;
    QString filePath; // Kind::file only

    static MicrophoneSource soundServer() { return {Kind::soundServer, {}}; }
    static MicrophoneSource alsa() { return {Kind::alsa, {}}; }
    static MicrophoneSource file(const QString &wavPath) { return {Kind::file, wavPath}; }

    // The file named by $QUORVEL_MICROPHONE_INPUT_FILE when it is set (CI runs whole programs on
    // it); else the sound server when one is reachable ($PULSE_SERVER, or the native socket in
    // the runtime folder); else ALSA.
    static MicrophoneSource systemDefault();

    // The ffmpeg input options of this source, ending with its "-i" argument.
    QStringList ffmpegInputArguments() const;
    // Whether the source can be opened at all: for a file, that it is a readable regular file.
    // The devices are only known once ffmpeg has opened them.
    bool isAvailable() const;
    // For logs: "sound server", "ALSA default device" or "file <path>".
    QString displayName() const;

    bool operator==(const MicrophoneSource &) const = default;
};

} // namespace quorvel
