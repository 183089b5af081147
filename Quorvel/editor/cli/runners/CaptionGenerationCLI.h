#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace quorvel {

// The caption generation runner: "caption_generation <audio_file_path> <segment_type>
// <target_start> <duration> [--source-start S] [--source-end E] [--speed X] [--segment-id UUID]".
// Builds the source clip from its arguments, captions it for the user signed in to the editor and
// writes the caption segment as JSON (pretty-printed, keys sorted); every line is an info line of
// category "CaptionGeneration" in the application log. Returns 0 on success, 1 on every failure,
// once generation has finished; the calling thread's event loop keeps turning meanwhile. A speed
// of 0 or below is refused. `backendBaseURL` replaces the application's API address (tests, other
// backends).
int runCaptionGenerationCLI(const QStringList &arguments, std::optional<QUrl> backendBaseURL = std::nullopt);

} // namespace quorvel
