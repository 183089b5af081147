#pragma once

#include "shared/local-api/HTTPRequest.h"
#include "shared/local-api/LocalAPIMediaPaths.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace quorvel {

// Speech to text for captions: a workspace file, an absolute media path or a media reference of
// the host is reduced to 16 kHz mono WAV when it is a video, uploaded to the backend's
// speech-to-text service (multipart form under the user's id), awaited when the backend answers
// with a job, normalised into one transcription record and written into the workspace. Failures
// are LocalHTTPServerError (domain "QuorvelFCPWorkflowLocalAPIServer", code 1) or the process
// runner's errors.
class LocalAPITranscriptionService {
public:
    struct Settings {
        QUrl backendBaseURL;
        QString userID;
        // The wait before each poll of an asynchronous job, and how many polls it gets.
        double pollIntervalSeconds = 2;
        int maxPolls = 60;
    };

    struct Request {
        QString inputPath;
        QString outputPath;
    };
    // The input and output paths of a request body, or the message that refuses it.
    static std::variant<Request, QString> parseRequest(const std::optional<QByteArray> &body, qint64 nowSecondsSince1970);
    // The same for the body's JSON object, already parsed (an empty object for anything else).
    static std::variant<Request, QString> parseRequest(const nlohmann::json &object, qint64 nowSecondsSince1970);

    // The answer object (the record with "success" and "output_file") as compact JSON.
    static QCoro::Task<QByteArray> transcribeFile(Request request, LocalAPIMediaPaths::Scope scope, Settings settings);

    // "ffmpeg" from the usual places; throws naming every candidate checked.
    static QString resolveTranscriptionTool();
    // The upload body, its Content-Type, for the audio bytes, as the route streams it from the
    // file. Throws when the audio is empty.
    static std::pair<QByteArray, QByteArray> multipartBody(const QByteArray &audio, const QString &fileName,
                                                           const QString &boundary);
    // The transcription record of a final backend answer; throws naming what is missing.
    static nlohmann::json parseTranscriptionResponse(const QByteArray &body);
    // The body as quoted in messages: UTF-8, cut to 500 characters and "...".
    static QString bodyExcerpt(const QByteArray &body);
};

} // namespace quorvel
