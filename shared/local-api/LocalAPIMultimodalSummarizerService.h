#pragma once

#include "shared/local-api/HTTPRequest.h"
#include "shared/local-api/LocalAPIMediaPaths.h"
#include "platform/foundation/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

// The summarizer's work for the tool API: naming a media asset of the workspace and cutting
// evenly spaced still frames of a video with ffmpeg.
class LocalAPIMultimodalSummarizerService {
public:
    // A refusal or failure with the HTTP status it is answered with.
    struct ProcessError {
        int status = 500;
        QString message;
    };

    struct Request {
        QString assetPath;
        QString outputDir;
        int numFrames = 4;
        int maxDim = 720;
        int jpegQuality = 70;
        std::optional<double> startTimeSeconds;
        std::optional<double> endTimeSeconds;
    };

    struct Frame {
        int index = 0;
        double timestampSeconds = 0;
        QString relativePath;
        std::optional<int> width;
        std::optional<int> height;
    };

    static constexpr int maxFrames = 20;
    static constexpr qint64 describeByteLimit = 20 * 1024 * 1024;

    // A describe request, checked and bound to the server's state at request time.
    struct DescribeRequest {
        LocalAPIMediaPaths::Scope scope;
        QUrl backendBaseURL;
        std::optional<QString> authToken;
        QString mediaKind;
        QString rawAssetPath;
        std::optional<QString> prompt;
    };

    // The describe fields of a JSON object body, or the refusal (always status 400).
    static std::variant<DescribeRequest, ProcessError> parseCommonFields(const nlohmann::json &object);
    // The backend's description of the whole file. Throws ProcessError, or the pipeline's errors.
    static QCoro::Task<QString> describe(DescribeRequest request);
    // The status and {"error": text} answer of anything describe() threw.
    static std::pair<int, QString> describeErrorAnswer(std::exception_ptr error);

    // The request, or the message that refuses it.
    static std::variant<Request, QString> parseFramesRequest(const HTTPRequest &request);
    // Runs ffmpeg once per frame; blocks.
    // Cancelling ends the running ffmpeg with its process tree and starts no further frame.
    static std::variant<std::vector<Frame>, ProcessError> extractFrames(const Request &request, const LocalAPIMediaPaths::Scope &scope,
                                                                         const CancellationToken &cancellation = {});

    // The asset's file: a workspace-relative path, an absolute path or file URL, "~/...", or a
    // media reference of the host. Absolute paths must lie, links resolved, inside the workspace
    // or one of the host's media folders.
    static std::variant<QString, ProcessError> resolveAssetURL(const QString &assetPath, const LocalAPIMediaPaths::Scope &scope);

    // The offsets of the frames from the window's start.
    static std::vector<double> frameOffsets(int count, double span, std::optional<double> frameDuration);
    // ffmpeg's JPEG scale (2 best to 31 worst) for a quality of 1 to 100.
    static int jpegScale(int quality);
    // The pixel size in a JPEG's frame header, if any.
    static std::optional<std::pair<int, int>> jpegPixelSize(const QString &path);
};

} // namespace quorvel
