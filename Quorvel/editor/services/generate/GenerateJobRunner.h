#pragma once

#include "Quorvel/editor/services/generate/GenerateRecords.h"
#include "Quorvel/editor/services/generate/GenerateToolFamily.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <map>


namespace quorvel {

class BackendAPIService;
class GenerateResultHost;
class GenerateStore;

// What one generation asks of the backend: the tool and mode, a seed variant and the inputs.
struct GenerateRunRequest {
    GenerateToolFamily family = GenerateToolFamily::imageGeneration;
    std::optional<QString> toolId;
    QString modeId;
    std::optional<QString> backendModelId;
    qint64 seedIndex = 0;
    nlohmann::json inputs = nlohmann::json::object();

    // The page's current tool, mode and input values, per-mode overrides over the tool's own.
    static GenerateRunRequest fromStore(const GenerateStore &store, qint64 seedIndex = 0);
    nlohmann::json body() const;
};

// Runs the generate page's jobs: starts each on the backend ("POST /api/generate/jobs"), follows
// its events ("GET /api/generate/jobs/<id>/events?after=<n>") with the progress in the store's
// job, downloads the produced file to a private staging folder and admits it into the open
// project through the result host. A cancelled job asks the backend to stop
// ("POST /api/generate/jobs/<id>/cancel") and adds nothing; its staged download is removed.
//
// Main-thread object. The jobs it starts are its own: its destructor cancels them and aborts their
// transfers, which wakes each job where it waits (an admission already under way is left to the
// project, which owns it); a job resumed after that finds the runner closed and ends at once,
// touching neither the store nor the project.
class GenerateJobRunner : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::chrono::milliseconds pollInterval{1000};
        std::chrono::milliseconds jobTimeout{std::chrono::hours(2)};
        qint64 maxResultBytes = qint64(4) * 1024 * 1024 * 1024;
        // The network access of the runner's requests and downloads (a self-test suite's stand-in
        // for the network); the runner makes its own when this gives none.
        std::function<std::unique_ptr<QNetworkAccessManager>()> makeNetwork;
    };

    GenerateJobRunner(GenerateStore &store, std::shared_ptr<BackendAPIService> backend,
                      std::weak_ptr<GenerateResultHost> host, Options options);
    GenerateJobRunner(GenerateStore &store, std::shared_ptr<BackendAPIService> backend,
                      std::weak_ptr<GenerateResultHost> host);
    ~GenerateJobRunner() override;

    // Adds a queued job to the store and runs it; the job's id.
    QUuid startJob(GenerateRunRequest request);
    // The same, for a caller that waits: the job as it ended (completed, failed or cancelled).
    QCoro::Task<GenerateJob> runJob(GenerateRunRequest request);
    // Stops a queued or running job; nothing for an ended or unknown one.
    void cancelJob(const QUuid &jobId);
    bool isRunning(const QUuid &jobId) const;

signals:
    void jobEnded(const QUuid &jobId);

public:
    // Everything a job's coroutine touches lives in the core, which the coroutines share: once the
    // runner is gone they find it closed and end without reaching the store.
    struct Core;

private:
    std::shared_ptr<Core> m_core;
    // The coroutines of the jobs; a task still running when the runner goes frees itself at its end.
    std::map<QUuid, QCoro::Task<>> m_tasks;
};

} // namespace quorvel
