#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// What tells one version of a source file from another without reading it: its path, size and
// modification time. Frames, proxies and opened assets made from a file are kept under the
// identity it had, so a file replaced or rewritten in place is never answered with old pictures.
struct MediaSourceIdentity {
    QString path;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;

    // The identity of the regular file at `path` now (symbolic links followed); absent when
    // there is none.
    static std::optional<MediaSourceIdentity> of(const QString &path);

    bool operator==(const MediaSourceIdentity &) const = default;
};

} // namespace quorvel
