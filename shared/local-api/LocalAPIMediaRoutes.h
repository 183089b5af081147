#pragma once

#include "shared/local-api/HTTPRequest.h"
#include "shared/local-api/LocalAPIMediaPaths.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class LocalHTTPResponder;
class SerialQueue;

// The media rows of the tool API, the same for every host of it (the background agent's turns
// and the editor's open project): "/multimodal_summarizer/describe" and "/frames",
// "/ffmpeg/execute", "/cloud/upload-media" and "/proxy/transcribe". Each reads the host's
// active workspace, user and token as the request arrives, refuses at once what it can, and
// answers later: ffmpeg work in turns at a few places for media tools, each command of a batch
// in a turn of its own (a client that hangs up takes its runs with it), describes side by side on a lane of their own and uploads and
// transcriptions on the calling queue, each from its queue's event loop between its awaits.
class LocalAPIMediaRoutes {
public:
    struct Host {
        // The active workspace; none answers 500 "Workspace not available".
        std::function<std::optional<QString>()> workspacePath;
        // How paths an agent sends are checked in that workspace (media roots, references).
        std::function<LocalAPIMediaPaths::Scope(const QString &workspace)> scope;
        // Read as each request arrives; none answers the routes that need them 401.
        std::function<std::optional<QString>()> accessToken;
        std::function<std::optional<QString>()> userID;
        QUrl backendBaseURL;
    };

    explicit LocalAPIMediaRoutes(Host host);
    ~LocalAPIMediaRoutes();

    // Whether the request is one of the media rows; if so it is answered.
    bool route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

    void handleDescribe(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleFrames(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleFFmpegExecute(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleUploadMedia(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleTranscribe(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

private:
    std::optional<QString> read(const std::function<std::optional<QString>()> &value) const;

    const Host m_host;
    // Describes wait on the backend for minutes, off the calling queue: their reads, uploads and
    // waits run on a lane of their own, each request beside the others.
    std::shared_ptr<SerialQueue> m_describeQueue;
};

} // namespace quorvel
