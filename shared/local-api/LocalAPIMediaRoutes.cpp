/*
 * Answers five POST paths of the tool API. The route table picks a handler, which checks the
 * workspace, the sign-in where one is needed and the body on the calling thread, and sends a
 * refusal at once. What passes goes on with its own copies of the request and scope: frames and
 * ffmpeg to threads that share one set of tool turns, describes to their queue, uploads and
 * transcriptions to coroutines started on the calling queue. The responder is shared, so it
 * outlives the handler and carries the later answer.
 */
#include "shared/local-api/LocalAPIMediaRoutes.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/local-api/FCPMediaError.h"
#include "shared/local-api/FFmpegSandbox.h"
#include "shared/local-api/LocalAPIFFmpegService.h"
#include "shared/local-api/LocalAPIMediaUpload.h"
#include "shared/local-api/LocalAPIMultimodalSummarizerService.h"
#include "shared/local-api/LocalAPITranscriptionService.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/MediaToolTurns.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "shared/process/OutputLimitError.h"

#include <QDateTime>
#include <QFile>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

// A client that hangs up takes its frame cutting with it: a waiting run never starts, a running
// one has its process tree ended.
CancellationToken cancelledWhenClientGone(const std::shared_ptr<LocalHTTPResponder> &responder)
{
    // The callback keeps a copy of the token and the caller gets another; cancelling through the
    // one must show in the other. The lambda is mutable so that it can change its captured copy.
    CancellationToken token;
    responder->whenClientGone([token]() mutable { token.cancel(); });
    return token;
}

// The agents' ffmpeg requests, each on a thread of its own while it waits its turns.
BlockingExecutor &mediaToolRuns()
{
    // Never deleted, so no static destructor runs at exit under a run still in progress.
    static BlockingExecutor *executor = new BlockingExecutor(BlockingExecutor::asManyAsNeeded);
    return *executor;
}

// Their tools: a few runs at a time, the rest wait their turn rather than crowd the machine.
MediaToolTurns &mediaToolTurns()
{
    // The executor above sets no limit on threads; the limit on tools at work is here, and
    // handleFrames and handleFFmpegExecute draw on the same turns. Not deleted either, for the
    // same reason.
    static MediaToolTurns *turns = new MediaToolTurns(FFmpegSandbox::childrenAtOnce);
    return *turns;
}

void sendWorkspaceUnavailable(const std::shared_ptr<LocalHTTPResponder> &responder)
{
    // For the handlers that answer a bare error object; handleTranscribe sends its own form with
    // "success" in it.
    responder->sendJSON(500, ToolAPIJSON::errorObject(QStringLiteral("Workspace not available")));
}

// Answers once the route's work has finished; started and left to run on the calling queue.
QCoro::Task<> answerWhenDone(QCoro::Task<LocalAPIMediaUpload::Answer> work, std::shared_ptr<LocalHTTPResponder> responder)
{
    // Nothing is caught here, so the work must turn its failures into an Answer itself, as upload
    // and transcribe do. Both parameters are taken by value: the handler returns at the first
    // suspension, and references to its locals would dangle.
    const LocalAPIMediaUpload::Answer answer = co_await std::move(work);
    responder->sendJSON(answer.status, answer.body);
}

// The transcription's answer: 200 with the record, else 500 with the failure's description.
QCoro::Task<LocalAPIMediaUpload::Answer> transcribe(LocalAPITranscriptionService::Request request, LocalAPIMediaPaths::Scope scope,
                                                    LocalAPITranscriptionService::Settings settings)
{
    // The request, scope and settings are parameters by value and live in the coroutine's frame,
    // so they stay valid across the await even where the service takes them by reference.
    try {
        const QByteArray answer = co_await LocalAPITranscriptionService::transcribeFile(request, scope, settings);
        co_return LocalAPIMediaUpload::Answer{200, answer};
    } catch (const std::exception &error) {
        co_return LocalAPIMediaUpload::Answer{
            500, ToolAPIJSON::compact({{"success", false}, {"error", mediaErrorText(error).toStdString()}})};
    }
}

// A describe's answer: 200 with its text, else the status and message of its failure.
QCoro::Task<> answerDescribe(LocalAPIMultimodalSummarizerService::DescribeRequest request, std::shared_ptr<LocalHTTPResponder> responder)
{
    using Service = LocalAPIMultimodalSummarizerService;
    try {
        const QString text = co_await Service::describe(std::move(request));
        responder->sendJSON(200, ToolAPIJSON::compact({{"result", text.toStdString()}}));
    } catch (...) {
        // The exception is handed on as a pointer, which describeErrorAnswer rethrows to sort it
        // by type; it has to be taken while this handler is active.
        const auto [status, message] = Service::describeErrorAnswer(std::current_exception());
        responder->sendJSON(status, ToolAPIJSON::errorObject(message));
    }
}

} // namespace

// The host's functions are stored, not called, so the routes can be built before a workspace is
// open or anyone has signed in.
LocalAPIMediaRoutes::LocalAPIMediaRoutes(Host host)
    : m_host(std::move(host)), m_describeQueue(std::make_shared<SerialQueue>(QStringLiteral("quorvel.localapi.describe")))
{
}

// When the last reference goes on the describe queue itself, the queue's pointer moves into an
// empty job on the shared executor and is dropped there with that job. Otherwise the member is
// released here as usual.
LocalAPIMediaRoutes::~LocalAPIMediaRoutes()
{
    // A describe in flight may hold the last reference: a queue never ends from its own jobs.
    if (m_describeQueue->isCurrent())
        BlockingExecutor::shared().post([queue = std::move(m_describeQueue)] {});
}

// A function the host left unset counts as no value instead of throwing when called. A host
// without accessToken therefore gets the 401 answers, not an exception.
std::optional<QString> LocalAPIMediaRoutes::read(const std::function<std::optional<QString>()> &value) const
{
    return value ? value() : std::nullopt;
}

bool LocalAPIMediaRoutes::route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    using Handler = void (LocalAPIMediaRoutes::*)(const HTTPRequest &, const std::shared_ptr<LocalHTTPResponder> &) const;
    // Built once and shared by the instances, which works because the entries are member pointers
    // and hold no object.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("/multimodal_summarizer/describe"), &LocalAPIMediaRoutes::handleDescribe},
        {QStringLiteral("/multimodal_summarizer/frames"), &LocalAPIMediaRoutes::handleFrames},
        {QStringLiteral("/ffmpeg/execute"), &LocalAPIMediaRoutes::handleFFmpegExecute},
        {QStringLiteral("/cloud/upload-media"), &LocalAPIMediaRoutes::handleUploadMedia},
        {QStringLiteral("/proxy/transcribe"), &LocalAPIMediaRoutes::handleTranscribe},
    };
    // A known path with another method gives null just like an unknown path, so a GET on
    // "/ffmpeg/execute" returns false and is left to the caller.
    const Handler handler = request.method == u"POST" ? handlers.value(request.path, nullptr) : nullptr;
    if (!handler)
        return false;
    (this->*handler)(request, responder);
    // True means that a handler took the request; its answer may still be on the way.
    return true;
}

void LocalAPIMediaRoutes::handleDescribe(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    using Service = LocalAPIMultimodalSummarizerService;
    const std::optional<QString> workspace = read(m_host.workspacePath);
    if (!workspace)
        return sendWorkspaceUnavailable(responder);
    const std::optional<QString> token = read(m_host.accessToken);
    if (!token)
        return responder->sendJSON(401, ToolAPIJSON::errorObject(QStringLiteral("Sign in to Quorvel to use this feature.")));
    const std::shared_ptr<const nlohmann::json> document = ToolAPIJSON::document(request);
    // A body that failed to parse is not an object either, so it gets this message too.
    if (!document->is_object())
        return responder->sendJSON(400, ToolAPIJSON::errorObject(QStringLiteral("Request body must be a JSON object")));
    auto parsed = Service::parseCommonFields(*document);
    if (const auto *failure = std::get_if<Service::ProcessError>(&parsed))
        return responder->sendJSON(failure->status, ToolAPIJSON::errorObject(failure->message));
    // Parsing fills in what the body may decide. The scope, the backend address and the token are
    // set from the host afterwards, so no field of the body can choose them.
    Service::DescribeRequest describe = std::get<Service::DescribeRequest>(std::move(parsed));
    describe.scope = m_host.scope(*workspace);
    describe.backendBaseURL = m_host.backendBaseURL;
    // The token read at arrival travels with the request, so a describe that waits keeps the
    // sign-in it was accepted under. The job below captures copies because this handler returns
    // before it runs.
    describe.authToken = token;
    // Started there and left to run: each describe waits on the backend beside the others.
    m_describeQueue->post([describe, responder] { answerDescribe(describe, responder); });
}

void LocalAPIMediaRoutes::handleFrames(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    using Service = LocalAPIMultimodalSummarizerService;
    const std::optional<QString> workspace = read(m_host.workspacePath);
    if (!workspace)
        return sendWorkspaceUnavailable(responder);
    auto parsed = Service::parseFramesRequest(request);
    if (const QString *message = std::get_if<QString>(&parsed))
        return responder->sendJSON(400, ToolAPIJSON::errorObject(*message));
    // Hooked up before the job is posted, so a client that leaves while its job still waits for a
    // turn is noticed.
    const CancellationToken clientGone = cancelledWhenClientGone(responder);
    // The scope is built while the capture list is evaluated, on the calling thread, so a
    // workspace switched later does not affect a waiting job.
    mediaToolRuns().post([request = std::get<Service::Request>(std::move(parsed)), scope = m_host.scope(*workspace), responder,
                          clientGone] {
        // Held until the lambda returns, which gives the turn back on each path out, failures
        // included.
        const std::shared_ptr<void> turn = mediaToolTurns().take(clientGone);
        // Covers both a wait that ended without a turn and a client that left just as the turn
        // came; no tool has started yet.
        if (!turn || clientGone.isCancelled())
            return responder->sendJSON(500, ToolAPIJSON::errorObject(QStringLiteral("Client disconnected")));
        const auto outcome = Service::extractFrames(request, scope, clientGone);
        if (const auto *error = std::get_if<Service::ProcessError>(&outcome))
            return responder->sendJSON(error->status, ToolAPIJSON::compact({{"success", false}, {"error", error->message.toStdString()}}));
        // Made an array explicitly: a default json value is null, and a request for zero frames
        // has to answer "frames": [].
        nlohmann::json frames = nlohmann::json::array();
        for (const Service::Frame &frame : std::get<std::vector<Service::Frame>>(outcome)) {
            nlohmann::json object = {{"index", frame.index}, {"timestamp_seconds", frame.timestampSeconds}, {"path", frame.relativePath.toStdString()}};
            // Width and height appear together or not at all; they are unset when the size could
            // not be read from the JPEG.
            if (frame.width && frame.height) {
                object["width"] = *frame.width;
                object["height"] = *frame.height;
            }
            frames.push_back(object);
        }
        responder->sendJSON(200, ToolAPIJSON::compact({{"success", true}, {"frames", frames}}));
    });
}

void LocalAPIMediaRoutes::handleFFmpegExecute(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const std::optional<QString> workspace = read(m_host.workspacePath);
    if (!workspace)
        return sendWorkspaceUnavailable(responder);
    // The document goes to the parser without an object check here, so the parser has to cope with
    // every kind of JSON value and with a failed parse.
    auto parsed = LocalAPIFFmpegService::parseRequest(*ToolAPIJSON::document(request));
    if (const QString *message = std::get_if<QString>(&parsed))
        return responder->sendJSON(400, ToolAPIJSON::errorObject(*message));
    // Run to its end even when the agent hangs up meanwhile (its shell tool's own time-out, say):
    // the outputs it asked for land in the workspace whole.
    mediaToolRuns().post([request = std::get<CLIToolRequest>(std::move(parsed)), scope = m_host.scope(*workspace), responder] {
        // Links resolved on disk, so judged on the work lane rather than the socket queue.
        const QStringList roots = scope.mediaRoots ? scope.mediaRoots() : QStringList();
        // Asked to report, the sandbox lets a refused command through to show what the kernel refuses.
        if (const auto refusal = LocalAPIFFmpegService::outputRefusal(request, scope.workspacePath, roots); refusal && !Sandbox::reportsOnly())
            return responder->sendJSON(400, ToolAPIJSON::errorObject(*refusal));
        // The answer is written to disk as the commands print and sent from there.
        const QString answer = Paths::temporaryItemPath(QStringLiteral("ffmpeg-answer"), QStringLiteral(".json"));
        // The turn is passed as a function, so a batch takes one for each command and does not
        // hold a place between them. It gets an empty token, unlike in handleFrames, because a
        // client that leaves must not stop this run.
        try {
            LocalAPIFFmpegService::executeInto(request, scope.workspacePath, roots, {}, answer,
                                               [] { return mediaToolTurns().take({}); });
            responder->sendFile(200, answer, QStringLiteral("application/json; charset=utf-8"), true);
        } catch (const FileSystemError &error) {
            // The partly written answer goes before the reply, so a failed run leaves no temporary
            // file of its own behind.
            QFile::remove(answer);
            responder->sendJSON(500, ToolAPIJSON::errorObject(QStringLiteral("The answer could not be written: ") + error.description()));
        } catch (const OutputLimitError &) {
            // The output collected so far is dropped as well: the agent gets the 413 and its
            // message, not a shortened answer.
            QFile::remove(answer);
            responder->sendJSON(413, ToolAPIJSON::errorObject(
                                         QStringLiteral("The command printed more than 64 MiB to its standard output and error (counted as the "
                                                        "answer carries it), so it was stopped; write large output to a file in the "
                                                        "workspace instead of \"-\".")));
        }
    });
}

void LocalAPIMediaRoutes::handleUploadMedia(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const std::optional<QString> workspace = read(m_host.workspacePath);
    if (!workspace)
        return sendWorkspaceUnavailable(responder);
    const std::optional<QString> token = read(m_host.accessToken);
    if (!token)
        return responder->sendJSON(401, ToolAPIJSON::errorObject(QStringLiteral("Sign in to Quorvel to upload media.")));
    // A body that is no JSON object becomes an empty one here and so ends in the "asset_path is
    // required" answer.
    const nlohmann::json object = ToolAPIJSON::objectOrEmpty(request);
    const auto path = object.find("asset_path");
    // A key that is absent, a value that is not a string and a blank string all become the empty
    // string, so one check below refuses them. A path outside the workspace is found out later,
    // inside upload, and answers 500 instead of 400.
    const QString assetPath = path != object.end() && path->is_string()
                                  ? Text::trimmingWhitespaceAndNewlines(QString::fromStdString(path->get<std::string>()))
                                  : QString();
    if (assetPath.isEmpty())
        return responder->sendJSON(400, ToolAPIJSON::errorObject(QStringLiteral("asset_path is required")));
    // Runs on this queue's event loop between its awaits; the hashing and the file work run elsewhere.
    answerWhenDone(LocalAPIMediaUpload::upload(assetPath, m_host.scope(*workspace), m_host.backendBaseURL, *token), responder);
}

void LocalAPIMediaRoutes::handleTranscribe(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    // Refusals have the same form as the failure answer of transcribe, so a client reads one shape
    // whether the request fails now or later. It captures the responder by reference and must not
    // outlive this call.
    const auto failure = [&responder](int status, const QString &message) {
        responder->sendJSON(status, ToolAPIJSON::compact({{"success", false}, {"error", message.toStdString()}}));
    };
    const std::optional<QString> workspace = read(m_host.workspacePath);
    if (!workspace)
        return failure(500, QStringLiteral("Workspace not available"));
    // This route needs the user's ID where describe and upload need the access token.
    const std::optional<QString> userID = read(m_host.userID);
    if (!userID)
        return failure(401, QStringLiteral("Sign in to Quorvel before generating captions."));
    // The clock is read here and passed in as whole seconds since 1970 UTC.
    auto parsed = LocalAPITranscriptionService::parseRequest(ToolAPIJSON::objectOrEmpty(request), QDateTime::currentSecsSinceEpoch());
    if (const QString *message = std::get_if<QString>(&parsed))
        return failure(400, *message);
    LocalAPITranscriptionService::Settings settings{m_host.backendBaseURL, *userID};
    // Settings, scope and request are copied or moved into the coroutine, so nothing in it refers
    // to this handler's locals once it has suspended.
    answerWhenDone(transcribe(std::get<LocalAPITranscriptionService::Request>(std::move(parsed)), m_host.scope(*workspace), settings),
                   responder);
}

} // namespace quorvel
