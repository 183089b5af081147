#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace quorvel {

// What an agent process needs to use the application's own ffmpeg and ffprobe and never a build
// installed elsewhere: callers set `environment`, remove `unsetKeys` from what the agent would
// inherit, put `pathEntries` in front of PATH in order, and log the `warnings`.
struct MediaToolEnvironment {
    QMap<QString, QString> environment;
    QStringList unsetKeys;
    QStringList pathEntries;
    QStringList warnings;
};

// FFMPEG_PATH and FFPROBE_PATH from the first executable among each tool's application
// candidates (never a custom path or the inherited variable); a tool without one has its variable
// cleared with a warning, so the agent fails loudly. Never fails; runs on the caller's thread.
MediaToolEnvironment mediaToolEnvironment();

} // namespace quorvel
