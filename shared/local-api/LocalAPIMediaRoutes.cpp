#include "shared/local-api/LocalAPIMediaRoutes.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/local-api/LocalAPIFFmpegService.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/ToolAPIJSON.h"

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

// A client that hangs up takes its media work with it: waiting runs never start, a running one
// has its process tree ended.
CancellationToken cancelledWhenClientGone(const std::shared_ptr<LocalHTTPResponder> &responder)
{
    CancellationToken token;
    responder->whenClientGone([token]() mutable { token.cancel(); });
    return token;
}

// The agents' ffmpeg work: a few runs at a time, the rest wait their turn rather than crowd the machine.
BlockingExecutor &mediaToolRuns()
{
    static BlockingExecutor *executor = new BlockingExecutor(4);
    return *executor;
}

void sendWorkspaceUnavailable(const std::shared_ptr<LocalHTTPResponder> &responder)
{
    responder->sendJSON(500, ToolAPIJSON::errorObject(QStringLiteral("Workspace not available")));
}

} // namespace

LocalAPIMediaRoutes::LocalAPIMediaRoutes(Host host) : m_host(std::move(host))
{
}

bool LocalAPIMediaRoutes::route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    if (request.method != u"POST")
        return false;
    if (request.path == u"/ffmpeg/execute") {
        handleFFmpegExecute(request, responder);
        return true;
    }
    return false;
}

void LocalAPIMediaRoutes::handleFFmpegExecute(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const std::optional<QString> workspace = m_host.workspacePath();
    if (!workspace)
        return sendWorkspaceUnavailable(responder);
    auto parsed = LocalAPIFFmpegService::parseRequest(*ToolAPIJSON::document(request));
    if (const QString *message = std::get_if<QString>(&parsed))
        return responder->sendJSON(400, ToolAPIJSON::errorObject(*message));
    const CancellationToken clientGone = cancelledWhenClientGone(responder);
    mediaToolRuns().post([request = std::get<CLIToolRequest>(std::move(parsed)), workspace = *workspace,
                          mediaRoots = m_host.mediaRoots, responder, clientGone] {
        // Links resolved on disk, so judged on the work lane rather than the socket queue.
        const QStringList roots = mediaRoots ? mediaRoots(workspace) : QStringList();
        if (const auto refusal = LocalAPIFFmpegService::outputRefusal(request, workspace, roots))
            return responder->sendJSON(400, ToolAPIJSON::errorObject(*refusal));
        if (clientGone.isCancelled())
            return responder->sendJSON(500, ToolAPIJSON::errorObject(QStringLiteral("Client disconnected")));
        responder->sendJSON(200, ToolAPIJSON::compact(LocalAPIFFmpegService::execute(request, workspace, clientGone)));
    });
}

} // namespace quorvel
