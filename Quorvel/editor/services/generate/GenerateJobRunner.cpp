/*
 * Runs generation jobs against the backend: it submits a request, polls for events, downloads the
 * produced file to a staging folder and hands it to the project host. One coroutine drives each
 * job and writes its progress into the store, which is the record others read. The shared core
 * holds the store, network and running jobs, and stays alive as long as a coroutine needs it, even
 * after the runner is destroyed. Cancelling sets a token that the coroutine checks between steps.
 * Failures and cancellations are gathered in one place, where the job gets its final status,
 * waiters are resumed and the end is announced.
 */
#include "Quorvel/editor/services/generate/GenerateJobRunner.h"

#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/generate/GenerateJobEvents.h"
#include "Quorvel/editor/services/generate/GenerateResultHost.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FileDownload.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>

namespace quorvel {

using nlohmann::json;
using namespace FileExtensionClassifier;

namespace {

const QString runnerLogCategory = QStringLiteral("GenerateJobRunner");
constexpr int runnerRequestTimeoutMs = 60 * 1000;

// A failure the job reports in its own words.
class GenerationFailure : public QuorvelError {
public:
    // The text is moved into m_text first, so m_what is built from the member and not from the
    // emptied parameter. This depends on m_text being declared before m_what.
    explicit GenerationFailure(QString text) : m_text(std::move(text)), m_what(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    // The UTF-8 bytes are stored because what() returns a pointer into them, which must stay valid
    // as long as the exception does.
    QByteArray m_what;
};

// Rethrows the stored exception to sort it by type. The specific handlers stand before
// std::exception, since the first matching handler wins. The pointer must not be null.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GenerationFailure &failure) {
        return failure.text();
    } catch (const APIError &apiError) {
        return apiError.description();
    } catch (const coding::DecodingError &decoding) {
        return QStringLiteral("The backend's answer could not be read: ") + decoding.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("The generation failed.");
    }
}

QString defaultExtension(AssetModelType type)
{
    switch (type) {
    case AssetModelType::image:
        return QStringLiteral("png");
    case AssetModelType::audio:
        return QStringLiteral("m4a");
    default:
        return QStringLiteral("mp4");
    }
}

// The backend's file name as one safe component with an extension that fits the kind, whole
// where the file system admits it.
QString stagedResultName(const QString &filename, AssetModelType type)
{
    // For an image, "photo.txt" splits into base "photo" and extension "txt"; as that is no image
    // extension, the name becomes "photo.png". A video named "clip" has no extension and becomes
    // "clip.mp4".
    QString name = sanitizedFileName(filename);
    QString extension = QFileInfo(name).suffix().toLower();
    QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    const bool fits = (type == AssetModelType::image && isImageExtension(extension))
        || (type == AssetModelType::audio && isAudioExtension(extension))
        || (type == AssetModelType::video && isVideoExtension(extension));
    if (!fits)
        extension = defaultExtension(type);
    // A name such as ".png" leaves an empty base and becomes "generated.png"; ".a.png" becomes
    // "generated.a.png". The staged file therefore does not start with a dot, which would hide it
    // on Unix systems.
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
        base = QStringLiteral("generated") + base;
    return fittedFileName(base + QLatin1Char('.') + extension, maxFileNameBytes);
}

json colorText(const QColor &color)
{
    return color.name(QColor::HexRgb).toStdString();
}

// Overrides are written second, so they win where both maps hold a key: a value of 0.5 with an
// override of 0.8 is sent as 0.8. Keys found in just one map are kept.
template <class T, class Encode>
void putValues(json &inputs, const QMap<QString, T> &values, const QMap<QString, T> &overrides, Encode encode)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        inputs[it.key().toStdString()] = encode(it.value());
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        inputs[it.key().toStdString()] = encode(it.value());
}

} // namespace

// State shared between the runner and its job coroutines. Coroutines hold it by shared_ptr, so it
// can outlive the runner; the store and owner are QPointers that turn null when those objects are
// destroyed, and must be tested before use.
struct GenerateJobRunner::Core {
    // What one job needs while it runs. The map of runs and the job's coroutine both hold it, so
    // removing it from the map does not destroy it under the coroutine.
    struct Run {
        QUuid id;
        GenerateRunRequest request;
        CancellationToken token;
        // Set once the backend has accepted the job. Until then there is nothing on the backend to
        // cancel.
        std::optional<QString> backendJobId;
        // Set by followEvents before it returns normally; the download and admission steps
        // dereference it without a test.
        std::optional<GenerateJobEvents::Result> result;
        // Owns the staging folder, which is deleted with its contents on reset, so it must be kept
        // until the host has admitted the file.
        std::unique_ptr<QTemporaryDir> staging;
        // Resumed with the final job record, which is what runJob waits for.
        OneShot<GenerateJob> ended;
    };

    QPointer<GenerateStore> store;
    QPointer<GenerateJobRunner> owner;
    std::shared_ptr<BackendAPIService> backend;
    std::weak_ptr<GenerateResultHost> host;
    Options options;
    std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();
    QHash<QUuid, std::shared_ptr<Run>> runs;
    // Set by the runner's destructor. From then on the store is not updated, no cancel request is
    // sent and no end is announced.
    bool closed = false;

    bool open() const { return !closed && store; }
    void updateJob(const QUuid &jobId, const std::function<void(GenerateJob &)> &change);
    QCoro::Task<BackendHTTP::Result> send(QString path, QByteArray verb, QByteArray body, QString query = {});
};

// Changes a copy of the job list and sets it back through the store. Does nothing when the runner
// is closed, the store is gone or the job was removed from it. The change runs before this
// returns, so callers may capture locals by reference.
void GenerateJobRunner::Core::updateJob(const QUuid &jobId, const std::function<void(GenerateJob &)> &change)
{
    if (!open())
        return;
    QList<GenerateJob> jobs = store->jobs();
    for (GenerateJob &job : jobs) {
        if (job.id == jobId) {
            change(job);
            store->setJobs(std::move(jobs));
            return;
        }
    }
}

// Parameters are taken by value because the coroutine may still be suspended after the caller's
// temporaries are gone. Transfer errors and unsuccessful statuses both leave as APIError, so a
// normal return means a successful reply.
QCoro::Task<BackendHTTP::Result> GenerateJobRunner::Core::send(QString path, QByteArray verb, QByteArray body, QString query)
{
    QUrl url = backend->makeURL(path);
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request = backend->makeRequest(url, body.isEmpty() ? BackendAPIService::Body::none : BackendAPIService::Body::json,
                                                   runnerRequestTimeoutMs);
    BackendHTTP::Result result;
    try {
        QCoro::Task<BackendHTTP::Result> sending = BackendHTTP::send(*network, std::move(request), verb, body, runnerRequestTimeoutMs);
        result = co_await std::move(sending);
    } catch (const NetworkTransferError &error) {
        throw APIError::networkError(error.description());
    }
    // The server's error text can end up in the job's error, so it is shortened to the same limit
    // as event messages.
    if (!BackendHTTP::isSuccess(result.statusCode))
        throw APIError::httpError(result.statusCode, Text::shortened(BackendAPIService::bodyText(result.body), GenerateJobEvents::maxTextLength));
    co_return result;
}

namespace {

using Core = GenerateJobRunner::Core;
using Run = GenerateJobRunner::Core::Run;

// Polls until the job has an outcome. Returns normally only with run->result set; a reported
// failure or the deadline throws GenerationFailure, and cancellation from either side throws
// CancelledError. The deadline is tested between polls, so a request already under way is not cut
// short by it.
QCoro::Task<> followEvents(std::shared_ptr<Core> core, std::shared_ptr<Run> run, QDeadlineTimer deadline)
{
    const QString eventsPath = QStringLiteral("/api/generate/jobs/%1/events").arg(*run->backendJobId);
    // Counts the events taken so far. After pages of 3 and 2 events, the requests ask for after=0,
    // after=3 and after=5.
    qsizetype cursor = 0;
    for (;;) {
        run->token.throwIfCancelled();
        if (deadline.hasExpired())
            throw GenerationFailure(QStringLiteral("The generation did not finish in time."));
        QCoro::Task<BackendHTTP::Result> polling =
            core->send(eventsPath, "GET", {}, QStringLiteral("after=") + QString::number(cursor));
        const BackendHTTP::Result reply = co_await std::move(polling);
        // Cancellation may have come while the reply was awaited; checking again keeps a late page
        // from changing the job.
        run->token.throwIfCancelled();
        const GenerateJobEvents::Page page = GenerateJobEvents::parsePage(reply.body);
        cursor += page.consumed;
        for (const GenerateJobEvents::Event &event : page.events) {
            if (const auto *progress = std::get_if<GenerateJobEvents::Progress>(&event)) {
                core->updateJob(run->id, [&](GenerateJob &job) {
                    job.status = GenerateJobStatus::inProgress;
                    // Progress does not move backwards: after 0.6, an event with 0.4 leaves it at
                    // 0.6. An event without a message likewise keeps the previous message.
                    job.progress = std::max(job.progress, progress->fraction);
                    if (progress->message)
                        job.progressMessage = progress->message;
                    job.progressMessageKind = ProgressMessageKind::running;
                });
            } else if (const auto *result = std::get_if<GenerateJobEvents::Result>(&event)) {
                // Copied because the page dies with this loop pass. A result ends the polling, so
                // later events on the same page are not looked at.
                run->result = *result;
                co_return;
            } else if (const auto *failed = std::get_if<GenerateJobEvents::Failed>(&event)) {
                throw GenerationFailure(failed->error);
            } else {
                // This branch takes whatever is not one of the three kinds above, which today is
                // Cancelled. A new alternative added to Event would also land here and cancel the
                // job.
                throw CancelledError();
            }
        }
        QCoro::Task<> waiting = sleep(core->options.pollInterval, run->token);
        co_await std::move(waiting);
    }
}

// Streams the file to `destination` (a new file), at most maxResultBytes. No credentials travel:
// the address is the backend's signed download link.
QCoro::Task<> downloadResult(std::shared_ptr<Core> core, std::shared_ptr<Run> run, QUrl url, QString destination)
{
    // The token and size limit go along with the download, so both can act while data is still
    // arriving and not just after it ends.
    DownloadOptions options;
    options.maxBytes = core->options.maxResultBytes;
    options.token = run->token;
    options.timeout = std::chrono::milliseconds(runnerRequestTimeoutMs);
    options.existing = DownloadOptions::Existing::keep;
    options.network = core->network.get();
    // DownloadError alone is put into words for the user. Other exceptions, CancelledError among
    // them, pass through unchanged so that driveJob can still tell a cancellation from a failure.
    try {
        QCoro::Task<> downloading = downloadToFile(url, destination, options);
        co_await std::move(downloading);
    } catch (const DownloadError &error) {
        switch (error.kind()) {
        case DownloadError::Kind::tooLarge:
            throw GenerationFailure(QStringLiteral("The generated file is larger than the download limit."));
        case DownloadError::Kind::httpStatus:
        case DownloadError::Kind::transfer:
            throw GenerationFailure(QStringLiteral("The generated file could not be downloaded (HTTP %1).").arg(error.status()));
        case DownloadError::Kind::cannotCreate:
        case DownloadError::Kind::exists:
            throw GenerationFailure(QStringLiteral("Cannot create the download file: ") + error.detail());
        case DownloadError::Kind::cannotWrite:
        case DownloadError::Kind::cannotMove:
            throw GenerationFailure(QStringLiteral("The generated file could not be written: ") + error.detail());
        }
        throw;
    }
}

// Errors are logged and swallowed: the job is already cancelled locally, and a failed notice must
// not turn that into a failure or keep driveJob from finishing.
QCoro::Task<> askBackendToCancel(std::shared_ptr<Core> core, QString backendJobId)
{
    try {
        QCoro::Task<BackendHTTP::Result> cancelling =
            core->send(QStringLiteral("/api/generate/jobs/%1/cancel").arg(backendJobId), "POST", QByteArrayLiteral("{}"));
        co_await std::move(cancelling);
    } catch (...) {
        LoggingService::warn(runnerLogCategory, QStringLiteral("Cancelling generation job %1 on the backend failed: ")
                                                    .arg(backendJobId) + failureText(std::current_exception()));
    }
}

QCoro::Task<AssetModel> admitResult(std::shared_ptr<Core> core, std::shared_ptr<Run> run, QString stagedPath)
{
    // The locked pointer is held across both waits below, so the host cannot be destroyed while it
    // is admitting the file.
    const std::shared_ptr<GenerateResultHost> host = core->host.lock();
    if (!host)
        throw GenerationFailure(QStringLiteral("No project is open to receive the generated file."));
    GeneratedResultFile file;
    file.file = QUrl::fromLocalFile(stagedPath);
    // Drops just the last suffix: "a.b.mp4" is shown as "a.b".
    file.humanReadableFileName = QFileInfo(stagedPath).completeBaseName();
    file.type = run->result->assetType;
    file.provenance = run->result->provenance;
    // A generated video may be large: hashed on the blocking executor, not the main thread.
    QCoro::Task<std::optional<QString>> hashing =
        BlockingExecutor::shared().runBlocking([stagedPath] { return AssetFingerprint::contentMD5(stagedPath); });
    // A file that gives no hash is still admitted, with an empty one.
    file.contentMD5 = (co_await std::move(hashing)).value_or(QString());
    QCoro::Task<AssetModel> admitting = host->admitGeneratedResult(std::move(file));
    co_return co_await std::move(admitting);
}

// One job from start to end. Every step checks the token; once admission has begun the job is
// the project's and finishes there.
QCoro::Task<> driveJob(std::shared_ptr<Core> core, std::shared_ptr<Run> run)
{
    // The outcome is recorded here and handled after the try block, because C++ does not allow
    // co_await inside a catch handler and the cancel request has to be awaited.
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        // Started before the submit request, so the time spent submitting counts too. Just
        // followEvents tests it; the download and admission are not held to it.
        const QDeadlineTimer deadline(core->options.jobTimeout);
        QCoro::Task<BackendHTTP::Result> starting =
            core->send(QStringLiteral("/api/generate/jobs"), "POST", coding::writeJson(run->request.body(), coding::JsonStyle::wire));
        const BackendHTTP::Result started = co_await std::move(starting);
        run->backendJobId = GenerateJobEvents::parseJobId(started.body);
        core->updateJob(run->id, [&](GenerateJob &job) {
            job.status = GenerateJobStatus::inProgress;
            job.requestId = run->backendJobId;
        });
        // Checked after the backend id is stored, so a job cancelled during submission can still
        // be cancelled on the backend.
        run->token.throwIfCancelled();
        QCoro::Task<> following = followEvents(core, run, deadline);
        co_await std::move(following);

        run->staging = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-generate-XXXXXX")));
        if (!run->staging->isValid())
            throw GenerationFailure(QStringLiteral("Cannot create a staging folder for the generated file: ") + run->staging->errorString());
        const QString staged = QDir(run->staging->path()).filePath(stagedResultName(run->result->filename, run->result->assetType));
        core->updateJob(run->id, [](GenerateJob &job) { job.progressMessageKind = ProgressMessageKind::downloading; });
        QCoro::Task<> downloading = downloadResult(core, run, run->result->downloadURL, staged);
        co_await std::move(downloading);
        run->token.throwIfCancelled();
        // With the runner closed or the store gone there is nowhere to record the asset, so the
        // job ends as cancelled before the host is involved.
        if (!core->open())
            throw CancelledError();

        // Last point before admission. The token is not checked again below, so a cancel arriving
        // from here on does not undo an asset the project is taking in.
        core->updateJob(run->id, [](GenerateJob &job) {
            job.addToAssetsInProgress = true;
            job.progressMessageKind = ProgressMessageKind::reconciling;
        });
        QCoro::Task<AssetModel> admitting = admitResult(core, run, staged);
        const AssetModel asset = co_await std::move(admitting);
        const GenerateJobEvents::Result &produced = *run->result;
        core->updateJob(run->id, [&](GenerateJob &job) {
            job.status = GenerateJobStatus::completed;
            job.progress = 1;
            job.progressMessageKind = ProgressMessageKind::terminal;
            job.addToAssetsInProgress = false;
            job.addedToAssets = true;
            job.result = GenerateResult{asset.fileURL.toLocalFile(), asset.humanReadableFileName, produced.assetType,
                                        produced.provenance};
        });
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success, failure and cancellation alike, so no outcome leaves the staging folder
    // behind. On success the host has finished admitting by now.
    run->staging.reset();
    // Skipped when the backend never returned an id, and when the runner is being destroyed, since
    // its destructor aborts the requests in flight.
    if (cancelled && run->backendJobId && !core->closed) {
        QCoro::Task<> telling = askBackendToCancel(core, *run->backendJobId);
        co_await std::move(telling);
    }
    if (cancelled || failure) {
        const QString text = failure ? failureText(failure) : QString();
        if (failure)
            LoggingService::warn(runnerLogCategory, QStringLiteral("Generation job %1 failed: ").arg(run->id.toString(QUuid::WithoutBraces)) + text);
        // A completed job does not come here; its record was written after admission. A cancelled
        // job gets no error text.
        core->updateJob(run->id, [&](GenerateJob &job) {
            job.status = cancelled ? GenerateJobStatus::cancelled : GenerateJobStatus::failed;
            job.addToAssetsInProgress = false;
            job.progressMessageKind = ProgressMessageKind::terminal;
            if (failure)
                job.error = text;
        });
    }
    // The store's record is preferred because it carries progress, result and error. If the job
    // was removed or the store is gone, a bare record with id and status is built, so a waiter
    // still receives an answer.
    GenerateJob ended;
    if (core->store) {
        for (const GenerateJob &job : core->store->jobs())
            if (job.id == run->id)
                ended = job;
    }
    if (ended.id.isNull()) {
        ended.id = run->id;
        ended.status = cancelled ? GenerateJobStatus::cancelled : failure ? GenerateJobStatus::failed : GenerateJobStatus::completed;
    }
    // Removed before waiters are resumed and the signal is sent, so isRunning already answers
    // false when they ask about this job.
    core->runs.remove(run->id);
    run->ended.resume(ended);
    // Tested after the waiter is resumed, so a runner destroyed or closed by then emits nothing.
    if (core->owner && !core->closed)
        emit core->owner->jobEnded(run->id);
}

} // namespace

// Takes a snapshot of the store's current selections, so later changes in the editor do not affect
// a job already started.
GenerateRunRequest GenerateRunRequest::fromStore(const GenerateStore &store, qint64 seedIndex)
{
    GenerateRunRequest request;
    request.family = store.selectedToolFamily();
    request.toolId = store.selectedToolId();
    request.modeId = store.selectedModeId();
    request.seedIndex = seedIndex;
    // The backend model id stays unset when the mode has none or is not in the catalog, and body()
    // then leaves the field out.
    for (const GenerateMode &mode : store.catalog().modes(request.family))
        if (mode.id == request.modeId && !mode.backendModelId.isEmpty())
            request.backendModelId = mode.backendModelId;
    json &inputs = request.inputs;
    const QString &mode = request.modeId;
    // All controls write into one JSON object keyed by control name, so a later write replaces an
    // earlier one with the same key. Per-model values are looked up by the selected mode and
    // override the general ones.
    putValues(inputs, store.textInputs(), {}, [](const QString &text) { return json(text.toStdString()); });
    putValues(inputs, store.dropdownSelections(), store.modelDropdownSelections().value(mode),
              [](const QString &text) { return json(text.toStdString()); });
    putValues(inputs, store.sliderValues(), store.modelSliderValues().value(mode), [](double value) { return json(value); });
    putValues(inputs, store.booleanSelections(), store.modelBooleanSelections().value(mode), [](bool value) { return json(value); });
    putValues(inputs, store.colorSelections(), {}, colorText);
    for (auto it = store.selectedAssets().cbegin(); it != store.selectedAssets().cend(); ++it) {
        json asset = {{"asset_key", it->assetKey.toString(QUuid::WithoutBraces).toStdString()},
                      {"name", it->humanReadableFileName.toStdString()}};
        if (it->gcsUri)
            asset["gcs_uri"] = it->gcsUri->toStdString();
        inputs[it.key().toStdString()] = std::move(asset);
    }
    // Written last, so it replaces any control value stored under the same key.
    if (const auto multiplier = store.modelMultipliers().constFind(mode); multiplier != store.modelMultipliers().cend())
        inputs["multiplier"] = *multiplier;
    return request;
}

// Optional ids are omitted when unset rather than sent as null.
json GenerateRunRequest::body() const
{
    json body = {{"tool", toRaw(family).toStdString()}, {"mode_id", modeId.toStdString()}, {"seed_index", seedIndex},
                 {"inputs", inputs}};
    if (toolId)
        body["tool_id"] = toolId->toStdString();
    if (backendModelId)
        body["backend_model_id"] = backendModelId->toStdString();
    return body;
}

GenerateJobRunner::GenerateJobRunner(GenerateStore &store, std::shared_ptr<BackendAPIService> backend,
                                     std::weak_ptr<GenerateResultHost> host)
    : GenerateJobRunner(store, std::move(backend), std::move(host), Options{})
{
}

GenerateJobRunner::GenerateJobRunner(GenerateStore &store, std::shared_ptr<BackendAPIService> backend,
                                     std::weak_ptr<GenerateResultHost> host, Options options)
    : m_core(std::make_shared<Core>())
{
    m_core->store = &store;
    m_core->owner = this;
    m_core->backend = std::move(backend);
    m_core->host = std::move(host);
    m_core->options = options;
    // The core already has a default network manager, so a missing factory, or one that returns
    // null, still leaves a usable one.
    if (options.makeNetwork)
        if (std::unique_ptr<QNetworkAccessManager> network = options.makeNetwork())
            m_core->network = std::move(network);
    // A job's coroutine announces its end just before it finishes; its task is dropped one turn
    // later, when the coroutine has ended.
    connect(this, &GenerateJobRunner::jobEnded, this, [this](const QUuid &jobId) { m_tasks.erase(jobId); }, Qt::QueuedConnection);
}

GenerateJobRunner::~GenerateJobRunner()
{
    // Set before the tokens are cancelled, so a coroutine that wakes because of the cancel already
    // sees the runner as closed and leaves store and signals alone.
    m_core->closed = true;
    // Iterates over a copy because a job that ends in response to the cancel removes itself from
    // the map.
    const QList<std::shared_ptr<Core::Run>> runs = m_core->runs.values();
    for (const std::shared_ptr<Core::Run> &run : runs)
        run->token.cancel();
    abortRepliesInFlight(*m_core->network);
}

// Returns the id at once while the job goes on by itself. Its outcome is found in the store or
// through jobEnded.
QUuid GenerateJobRunner::startJob(GenerateRunRequest request)
{
    auto run = std::make_shared<Core::Run>();
    run->id = QUuid::createUuid();
    run->request = std::move(request);
    GenerateJob job;
    job.id = run->id;
    job.tool = run->request.family;
    job.modeId = run->request.modeId;
    job.seedIndex = run->request.seedIndex;
    QList<GenerateJob> jobs = m_core->store->jobs();
    jobs.append(job);
    m_core->store->setJobs(std::move(jobs));
    m_core->runs.insert(run->id, run);
    // A QCoro task starts running right away, up to its first suspension, so the store entry and
    // the run must both exist before this call; updateJob would otherwise find no job to change.
    m_tasks.emplace(run->id, driveJob(m_core, run));
    return job.id;
}

// A failed or cancelled job is returned as a record with that status, not thrown, so callers must
// look at the status.
QCoro::Task<GenerateJob> GenerateJobRunner::runJob(GenerateRunRequest request)
{
    const QUuid id = startJob(std::move(request));
    const auto found = m_core->runs.constFind(id);
    if (found == m_core->runs.cend()) { // ended before it could be awaited
        for (const GenerateJob &job : m_core->store->jobs())
            if (job.id == id)
                co_return job;
        throw GenerationFailure(QStringLiteral("The generation job is gone."));
    }
    // Copied out of the map before suspending, because driveJob removes the entry before it
    // resumes the waiters and the iterator would no longer be valid.
    const OneShot<GenerateJob> ended = (*found)->ended;
    co_return co_await ended.wait();
}

// Signals the token and returns; the job becomes cancelled when its coroutine reacts. An unknown
// or ended id is ignored.
void GenerateJobRunner::cancelJob(const QUuid &jobId)
{
    if (const auto found = m_core->runs.constFind(jobId); found != m_core->runs.cend())
        (*found)->token.cancel();
}

// True from startJob until driveJob has written the final status and removed the run, so a job
// already marked completed may briefly still count as running.
bool GenerateJobRunner::isRunning(const QUuid &jobId) const
{
    return m_core->runs.contains(jobId);
}

} // namespace quorvel
