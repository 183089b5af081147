#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace quorvel {

// The speech-to-text runner: "ElevenLabsScribeCLI <audio_file_path> [--json]". Transcribes one
// audio file for the user signed in to the editor and writes the transcript as readable lines or
// as JSON (pretty-printed, keys sorted); every line, errors included, is an info line of category
// "ElevenLabsScribe" in the application log. Returns 0 on success, 1 on every failure, once the
// transcription has finished; the calling thread's event loop keeps turning meanwhile.
// `backendBaseURL` replaces the application's API address (tests, other backends).
int runElevenLabsScribeCLI(const QStringList &arguments, std::optional<QUrl> backendBaseURL = std::nullopt);

} // namespace quorvel
