#pragma once

#include "shared/local-api/HTTPRequest.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class LocalHTTPResponder;

// The media rows of the tool API, the same for every host of it (the background agent's turns
// and the editor's open project): "/ffmpeg/execute". Each reads the host's active workspace as
// the request arrives, refuses at once what it can, and answers later from a bounded lane of
// media-tool runs; a client that hangs up takes its runs with it.
class LocalAPIMediaRoutes {
public:
    struct Host {
        // The active workspace; none answers 500 "Workspace not available".
        std::function<std::optional<QString>()> workspacePath;
        // The folders outside the workspace whose media the routes accept (none for the editor).
        std::function<QStringList(const QString &workspace)> mediaRoots;
    };

    explicit LocalAPIMediaRoutes(Host host);

    // Whether the request is one of the media rows; if so it is answered.
    bool route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

    void handleFFmpegExecute(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

private:
    const Host m_host;
};

} // namespace quorvel
