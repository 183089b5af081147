#pragma once

#include "Quorvel/editor/services/export/ExportMediaFacts.h"

#include <optional>

namespace quorvel::MP4MediaFacts {

// The facts of an MP4 or QuickTime file read from its header alone, as FFmpeg would read them,
// for the files cameras, phones and FFmpeg write most: H.264 pictures (a plain or quarter-turned
// display matrix) and AAC-LC sound, each track cut by at most one edit. Nothing for any other
// file, or any detail it does not know (a colour the container gives but the pictures leave
// unsaid, a fragmented file, another kind of track): FFmpeg reads those.
std::optional<ExportMediaFacts> read(const QString &path);

} // namespace quorvel::MP4MediaFacts
