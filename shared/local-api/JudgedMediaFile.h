#pragma once

#include "shared/local-api/LocalAPIMediaPaths.h"
#include "platform/foundation/UniqueFd.h"

#include <QString>

#include <memory>

namespace quorvel {

// A file a route reads for an agent itself (to transcribe, upload or describe it), opened the way
// the route's ffmpeg would have it opened: resolved as the tool would resolve it and judged by
// the same rules, by what the file it reaches is and where it really lies (a regular file of the
// workspace with a single link, or one of the library's media files by its identity), never by
// the name the agent gave. A hard link the agent made to a file outside, or a link swapped in
// after the path was checked, is refused; what is read afterwards is the file that was judged.
class JudgedMediaFile {
public:
    // `path`: the resolved absolute path; `shown`: the name as the request gave it, for messages.
    // Throws LocalHTTPServerError (a failure of the server's own) when the rules refuse it, when
    // it is no regular file or is larger than maxBytes.
    static std::shared_ptr<const JudgedMediaFile> open(const QString &path, const QString &shown,
                                                       const LocalAPIMediaPaths::Scope &scope, qint64 maxBytes);

    const QString &path() const { return m_path; }
    qint64 size() const { return m_size; }
    // A name that opens this very file again, whatever becomes of its path meanwhile, for readers
    // that take a name.
    QString openablePath() const;

private:
    JudgedMediaFile() = default;

    UniqueFd m_file;
    QString m_path;
    qint64 m_size = 0;
};

} // namespace quorvel
