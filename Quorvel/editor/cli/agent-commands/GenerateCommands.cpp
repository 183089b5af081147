/*
 * Runs one generation job from the command line and leaves its result as a new workspace file. The
 * options are checked against the tool catalogue and turned into a request, and the destination is
 * settled before the job starts. The runner then works through a store, a backend and a result
 * host, while waitFor turns the event loop until the job's coroutine is done. The host puts the
 * produced file in place, and the command reports on that file afterwards. Refusals travel as
 * CommandFailure, which already holds the outcome to print.
 */
#include "Quorvel/editor/cli/agent-commands/GenerateCommands.h"

#include "Quorvel/editor/cli/agent-commands/CommandSupport.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/generate/GenerateJobRunner.h"
#include "Quorvel/editor/services/generate/GenerateResultHost.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "Quorvel/editor/services/generate/GenerateToolCatalog.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/SharedQuorvelAuthStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroTask>

namespace quorvel {

namespace {

using namespace CommandSupport;
using nlohmann::json;

// The tool of the catalogue whose id is `task`, with its family.
struct GenerateTarget {
    // Held by value, so that the target does not depend on the lists it was found in.
    GenerateToolFamily family;
    GenerateTool tool;
    GenerateMode mode;
};

// Finds the task in whichever family has it, then the model among that family's modes. Both are
// matched by exact id, and a miss throws a usage failure.
GenerateTarget generateTarget(const GenerateToolCatalogLoader &catalog, const QString &task, const QString &model)
{
    for (GenerateToolFamily family : allGenerateToolFamilies()) {
        for (const GenerateTool &tool : catalog.tools(family)) {
            if (tool.id != task)
                continue;
            // Collects the ids passed over on the way to the requested one, so that the failure
            // below can list every usable choice.
            QStringList models;
            for (const GenerateMode &mode : catalog.modes(family)) {
                // A hidden mode, or one that does not support this tool, is treated as unknown: it
                // can be neither chosen nor listed.
                if (!mode.isVisible || !generateModeSupportsTool(mode, tool))
                    continue;
                if (mode.id == model)
                    return {family, tool, mode};
                models.append(mode.id);
            }
            // The first tool with this id decides; later families are not searched once its modes
            // have no match.
            throw CommandFailure{usage(QStringLiteral("Task %1 has no model \"%2\"; models are %3.").arg(task, model, models.join(u", ")))};
        }
    }
    throw CommandFailure{usage(QStringLiteral("Unknown task \"%1\".").arg(task))};
}

// The inputs as the backend takes them: an asset input is an address it fetches itself.
json generateInputs(const GenerateTool &tool, const json &given)
{
    if (!given.is_object())
        throw CommandFailure{usage(QStringLiteral("--inputs must be a JSON object of input ids and values."))};
    // Built from the tool's specs rather than copied from the caller, so that each value can take
    // the shape its input type needs.
    json inputs = json::object();
    for (const GenerateInputSpec &spec : tool.canonicalInputs) {
        const auto value = given.find(spec.id.toStdString());
        if (value == given.end()) {
            if (spec.isRequired)
                throw CommandFailure{usage(QStringLiteral("Task %1 needs %2.").arg(tool.id, spec.id))};
            // A missing optional input is left out of the request altogether, not sent as null.
            continue;
        }
        if (std::holds_alternative<GenerateInputType::Asset>(spec.inputType.value)) {
            // A value that is not a string becomes empty text here, so a number or an object fails
            // the address test below instead of throwing from get.
            const QString text = value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
            if (!text.startsWith(QLatin1String("https://")) && !text.startsWith(QLatin1String("http://")))
                throw CommandFailure{failed(QStringLiteral("Input %1 is a workspace file; workspace files are not uploaded from the "
                                                           "command line. Give an http(s) address, or run the task from the generate page.")
                                                .arg(spec.id))};
            // The address is wrapped in an object: a text A given for the input "image" is sent as
            // "image": {"url": A}. Other inputs are passed on as given.
            inputs[spec.id.toStdString()] = {{"url", text.toStdString()}};
        } else {
            inputs[spec.id.toStdString()] = *value;
        }
    }
    // Checks the other direction: a key that no spec names, such as a misspelt optional input, is
    // refused rather than silently dropped.
    for (auto it = given.begin(); it != given.end(); ++it) {
        bool known = false;
        for (const GenerateInputSpec &spec : tool.canonicalInputs)
            known = known || spec.id.toStdString() == it.key();
        if (!known)
            throw CommandFailure{usage(QStringLiteral("Task %1 has no input \"%2\".").arg(tool.id, QString::fromStdString(it.key())))};
    }
    return inputs;
}

// Where a finished job's file goes: moved from the runner's staging folder to the one new file
// the caller named, never over a file that appeared meanwhile.
class WorkspaceResultHost : public GenerateResultHost {
public:
    WorkspaceResultHost(QString destination, QString relative) : m_destination(std::move(destination)), m_relative(std::move(relative)) {}

    // Copies the result under a hidden temporary name in the destination's own folder and only
    // then gives it its final name, so the final name never shows a half-copied file. The returned
    // asset describes the file at its destination, not the staged one.
    QCoro::Task<AssetModel> admitGeneratedResult(GeneratedResultFile result) override
    {
        const QFileInfo target(m_destination);
        const QString partial = target.dir().filePath(QStringLiteral(".%1.partial-%2").arg(target.fileName()).arg(QDateTime::currentMSecsSinceEpoch()));
        if (!QFile::copy(result.file.toLocalFile(), partial))
            throw std::runtime_error("Cannot write " + m_relative.toStdString());
        placeNewFile(partial, m_destination, m_relative);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(m_destination);
        fields.type = result.type;
        fields.humanReadableFileName = result.humanReadableFileName;
        co_return AssetModel::make(fields);
    }

private:
    QString m_destination;
    QString m_relative;
};

// The job as it ended; failures are caught inside: a task that ends in an exception would never
// let waitFor's loop return.
QCoro::Task<GenerateJob> ranJob(GenerateJobRunner &runner, GenerateRunRequest request)
{
    // A failure becomes a job with status failed and the error's text, so the caller has one kind
    // of result to examine.
    try {
        QCoro::Task<GenerateJob> running = runner.runJob(std::move(request));
        GenerateJob job = co_await std::move(running);
        co_return job;
    } catch (const std::exception &error) {
        GenerateJob job;
        job.status = GenerateJobStatus::failed;
        job.error = errorText(error);
        co_return job;
    }
}

// The access token of the shared session. No snapshot, an empty token and a failed read all give
// none, so the receiver has a single signed-out case to handle.
std::optional<QString> storedAccessToken()
{
    try {
        if (const auto snapshot = readSharedSessionSnapshot(); snapshot && !snapshot->accessToken.isEmpty())
            return snapshot->accessToken;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace

// Everything that can be refused locally is checked before the job is run: options, catalogue,
// model, inputs and destination.
CommandOutcome GenerateCommands::run(const QStringList &arguments, const DraftCommands::Context &context)
{
    try {
        const QString root = workspaceOf(context.environment);
        const Options options = parseOptions(arguments, {QStringLiteral("task"), QStringLiteral("model"), QStringLiteral("filepath"),
                                                         QStringLiteral("inputs")});
        const QString path = GenerateToolCatalogLoader::catalogPath();
        if (path.isEmpty())
            return failed(QStringLiteral("GenerateTools.json not found in the application's resources."));
        const GenerateToolCatalogLoader catalog(GenerateToolCatalogLoader::loadCatalog(path));
        const GenerateTarget target =
            generateTarget(catalog, options.required(QStringLiteral("task")), options.required(QStringLiteral("model")));
        json given = json::object();
        if (options.has(QStringLiteral("inputs"))) {
            // With exceptions turned off, malformed text yields a discarded value, which is
            // reported as a usage error. Without --inputs the empty object stands, and required
            // inputs are still checked.
            given = json::parse(options.value(QStringLiteral("inputs")).toStdString(), nullptr, false);
            if (given.is_discarded())
                return usage(QStringLiteral("--inputs must be valid JSON."));
        }
        GenerateRunRequest request;
        request.family = target.family;
        request.toolId = target.tool.id;
        request.modeId = target.mode.id;
        // Set only when the mode names one; otherwise the request keeps its default.
        if (!target.mode.backendModelId.isEmpty())
            request.backendModelId = target.mode.backendModelId;
        request.inputs = generateInputs(target.tool, given);
        const QString relative = workspaceRelative(root, options.required(QStringLiteral("filepath")), QStringLiteral("filepath"));
        const QString destination = newWorkspaceFile(root, relative);

        const QString override = context.environment.value(QStringLiteral("QUORVEL_BACKEND_BASE_URL")).trimmed();
        // One override replaces both addresses, so no request is split between the override and
        // the configured servers. A value of blanks counts as unset because it was trimmed.
        const QUrl server = override.isEmpty() ? FeatureFlags::backendBaseURL() : QUrl(override);
        const QUrl api = override.isEmpty() ? FeatureFlags::apiBaseURL() : QUrl(override);
        auto backend = std::make_shared<BackendAPIService>(server, api, server, &storedAccessToken);
        // The store is given the catalogue's address, and the runner below is built on the store.
        // The declaration order matters: locals are destroyed in reverse, so each outlives what
        // was built on it.
        GenerateStore store(std::weak_ptr<GenerateProjectContext>{}, target.family, &catalog);
        auto host = std::make_shared<WorkspaceResultHost>(destination, relative);
        GenerateJobRunner runner(store, backend, host);
        // The coroutine holds the runner by reference, which is sound because waitFor does not
        // return before the coroutine has finished.
        QCoro::Task<GenerateJob> running = ranJob(runner, std::move(request));
        const GenerateJob job = QCoro::waitFor(std::move(running));
        // A completed status is not enough: the file must also be at its destination. The fallback
        // text serves a job that carries no error of its own.
        if (job.status != GenerateJobStatus::completed || !QFileInfo(destination).isFile())
            return failed(QStringLiteral("Generation failed: ") + job.error.value_or(QStringLiteral("the job did not finish")),
                          {{"task", target.tool.id.toStdString()}, {"model", target.mode.id.toStdString()}});
        return printed(0, {{"success", true},
                           {"filepath", relative.toStdString()},
                           {"task", target.tool.id.toStdString()},
                           {"model", target.mode.id.toStdString()},
                           {"size_bytes", QFileInfo(destination).size()}});
    } catch (const CommandFailure &failure) {
        // The outcome was made where the problem was found and keeps its own exit code; other
        // exceptions become a plain failure below.
        return failure.outcome;
    } catch (const std::exception &error) {
        return failed(errorText(error));
    }
}

} // namespace quorvel
