#include "Quorvel/editor/services/local-api/EditorDraftRoutes.h"

#include "Quorvel/editor/document/project-yaml/YamlMerging.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/OpenFolder.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ScratchFolder.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/sandbox/Sandbox.h"
#include "platform/sandbox/SandboxError.h"
#include "shared/local-api/FFmpegSandbox.h"
#include "shared/process/LoggedMessages.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/process/TerminalServiceError.h"
#include "shared/timeline-model/DraftAssetPath.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace quorvel {

namespace {

const QString refreshRoute = QStringLiteral("/asset-manifest/refresh");
const QString getRoute = QStringLiteral("/draft/get");
const QString editRoute = QStringLiteral("/draft/edit");
const QString validateRoute = QStringLiteral("/draft/validate");
const QString renderRoute = QStringLiteral("/draft/render");
const QString manifestName = QStringLiteral("ASSET_MANIFEST.md");

using Answer = EditorDraftRoutes::Answer;

Answer failure(int status, const QString &message)
{
    return {status, {{"success", false}, {"error", message.toStdString()}}};
}

Answer noProject()
{
    return failure(500, QStringLiteral("Workspace not available"));
}

// A tool names the workspace it works in: an editor with another project open must not take its
// draft for this one.
bool namesAnotherWorkspace(const nlohmann::json &body, const std::optional<QString> &open)
{
    const auto found = body.find("workspace_path");
    if (found == body.end() || !found->is_string())
        return false;
    if (!open)
        return true;
    const QString given = QFileInfo(QString::fromStdString(found->get<std::string>())).canonicalFilePath();
    return given.isEmpty() || given != QFileInfo(*open).canonicalFilePath();
}

std::optional<QString> textField(const nlohmann::json &body, const char *key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

bool flag(const nlohmann::json &body, const char *key)
{
    const auto found = body.find(key);
    return found != body.end() && found->is_boolean() && found->get<bool>();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The file's inode, or 0 when there is none: the manifest is written by an atomic rename, so a
// new inode tells that this refresh wrote it.
ino_t inodeOf(const QString &path)
{
    struct ::stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Where a preview may be written: a new file of a folder below the workspace, held open by its
// descriptor, reached through no link: the movie is rendered in a private folder and moved in
// through that descriptor, so swapping a folder on the way for a link meanwhile sends nothing
// elsewhere. Nothing that exists is ever replaced.
struct PreviewDestination {
    std::shared_ptr<OpenFolder> folder;
    QString name;
    QString relative;
    QString refusal;
};

// The media files a draft's assets name, each as the export resolves it.
QStringList draftMedia(const Draft &draft, const QString &workspace)
{
    QStringList files;
    for (const AssetModel &asset : draft.timeline.assets)
        if (const QString path = asset.filePath(); !path.isEmpty())
            files.push_back(resolveDraftAssetPath(path, workspace));
    return files;
}

PreviewDestination refused(const QString &message)
{
    return {{}, {}, {}, message};
}

QString takenRefusal(const QString &relative)
{
    return QStringLiteral("A file already exists at ") + relative + QStringLiteral("; choose another output_path.");
}

PreviewDestination previewDestination(const QString &requested, const QString &workspace)
{
    const QString relative = Text::trimmingWhitespaceAndNewlines(requested);
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(QChar(u'\0')))
        return refused(QStringLiteral("output_path must be a workspace-relative file path: ") + requested.left(EditorDraftRoutes::maxOutputPathLength));
    if (relative.size() > EditorDraftRoutes::maxOutputPathLength)
        return refused(QStringLiteral("output_path is longer than %1 characters.").arg(EditorDraftRoutes::maxOutputPathLength));
    QStringList names = relative.split(u'/', Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral("..")))
        return refused(QStringLiteral("Workspace path must not contain '..': ") + requested);
    names.removeAll(QStringLiteral("."));
    for (const QString &name : names)
        if (QFile::encodeName(name).size() > EditorDraftRoutes::maxOutputNameBytes)
            return refused(QStringLiteral("A name in output_path is longer than %1 bytes.").arg(EditorDraftRoutes::maxOutputNameBytes));
    if (names.isEmpty())
        return refused(QStringLiteral("output_path must be a workspace-relative file path: ") + requested);
    const QString name = names.takeLast();
    try {
        auto folder = std::make_shared<OpenFolder>(OpenFolder::below(workspace, names.join(u'/'), true));
        if (folder->contains(name))
            return refused(takenRefusal(relative));
        return {std::move(folder), name, (names + QStringList{name}).join(u'/'), {}};
    } catch (const FileSystemError &error) {
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR)
            return refused(QStringLiteral("Workspace path escaped the project workspace: ") + requested);
        return refused(QStringLiteral("output_path cannot be written: ") + error.description());
    }
}

// The categories export_to_video_impl writes its lines under.
QSet<QString> exporterCategories()
{
    return {QStringLiteral("Export2VideoService"), QStringLiteral("Export")};
}

// What a failed render said: the exporter's failure lines ("[Export] ..."), which carry FFmpeg's
// words too, else what it wrote to standard error.
QString failureDetail(const QStringList &messages, const QString &standardError)
{
    QStringList failures;
    for (const QString &message : messages) {
        if (message.startsWith(QLatin1String("[Export] ")))
            failures << message;
    }
    return Text::trimmingWhitespaceAndNewlines(failures.isEmpty() ? standardError : failures.join(u'\n'));
}

} // namespace

EditorDraftRoutes::EditorDraftRoutes(std::weak_ptr<ChatProjectHost> project, std::weak_ptr<YAMLApplicationHost> yaml,
                                     QString exportExecutable, QObject *parent)
    : QObject(parent), m_project(std::move(project)), m_yaml(std::move(yaml)), m_exportExecutable(std::move(exportExecutable))
{
}

EditorDraftRoutes::~EditorDraftRoutes() = default;

bool EditorDraftRoutes::handles(const QString &path)
{
    return path == refreshRoute || path == getRoute || path == editRoute || path == validateRoute || path == renderRoute;
}

void EditorDraftRoutes::serve(const QString &path, nlohmann::json body, QString session, Reply reply, CancellationToken callerGone)
{
    if (path != refreshRoute) {
        const std::shared_ptr<ChatProjectHost> project = m_project.lock();
        const std::optional<QString> open = project && project->currentProject() ? project->currentProjectWorkspaceURL() : std::nullopt;
        if (namesAnotherWorkspace(body, open))
            return reply(failure(404, QStringLiteral("This project is not open in the editor.")));
    }
    if (path == validateRoute)
        return reply(validateDraft(body));
    m_tasks.start([this, path, body = std::move(body), session = std::move(session), reply, callerGone]() -> QCoro::Task<> {
        Answer answer;
        try {
            if (path == refreshRoute)
                answer = co_await refreshManifest();
            else if (path == getRoute)
                answer = co_await getDraft(session);
            else if (path == editRoute)
                answer = co_await editDraft(body, session);
            else
                answer = co_await renderDraft(body, callerGone);
        } catch (const CancelledError &) {
            answer = failure(503, QStringLiteral("The editor closed before the request finished."));
        } catch (const std::exception &error) {
            answer = failure(500, QString::fromUtf8(error.what()));
        }
        reply(answer);
    });
}

QCoro::Task<Answer> EditorDraftRoutes::refreshManifest()
{
    const std::shared_ptr<ChatProjectHost> project = m_project.lock();
    const std::optional<QString> workspace = project && project->currentProject() ? project->currentProjectWorkspaceURL() : std::nullopt;
    if (!workspace)
        co_return noProject();
    const QString manifest = QDir(*workspace).filePath(manifestName);
    const ino_t before = inodeOf(manifest);
    QCoro::Task<> writing = project->writeAssetManifestSnapshot();
    co_await std::move(writing);
    const ino_t after = inodeOf(manifest);
    if (after == 0 || after == before)
        co_return failure(500, QStringLiteral("ASSET_MANIFEST.md could not be written; see the application log."));
    co_return Answer{200, {{"success", true}, {"manifest_path", utf8(manifestName)}}};
}

QCoro::Task<Answer> EditorDraftRoutes::getDraft(QString session)
{
    const std::shared_ptr<YAMLApplicationHost> host = m_yaml.lock();
    const std::optional<Draft> draft = host ? host->currentDraftIncludingEditorState() : std::nullopt;
    if (!draft)
        co_return noProject();
    const std::optional<QByteArray> yaml = YamlMerging::yamlData(*draft, false);
    if (!yaml)
        co_return failure(500, QStringLiteral("The project's YAML could not be written."));
    rememberBase(session, *draft);
    co_return Answer{200, {{"success", true}, {"yaml", yaml->toStdString()}, {"project_name", utf8(draft->name)}}};
}

QCoro::Task<Answer> EditorDraftRoutes::editDraft(nlohmann::json body, QString session)
{
    const std::optional<QString> yaml = textField(body, "yaml");
    if (!yaml || Text::isBlank(*yaml))
        co_return failure(400, QStringLiteral("yaml is required"));
    // Held for the one edit: the merger works on the host across its awaits.
    const std::shared_ptr<YAMLApplicationHost> host = m_yaml.lock();
    if (!host || !host->currentProject())
        co_return noProject();
    const std::optional<Draft> base = m_sessionBases.contains(session) ? std::optional(m_sessionBases.value(session)) : std::nullopt;
    YamlMerging merging(*host);
    QCoro::Task<YamlApplicationResult> applying = merging.applyAIGeneratedYAML(*yaml, base, false, flag(body, "override_warnings"));
    const YamlApplicationResult result = co_await std::move(applying);
    switch (result.kind) {
    case YamlApplicationResult::Kind::success: {
        // What was applied, not what was asked: a media path the import would not take (outside
        // the workspace) is dropped from the draft, and the agent must see the draft it now has.
        std::optional<QByteArray> appliedYAML;
        if (const std::optional<Draft> applied = host->currentDraftIncludingEditorState()) {
            rememberBase(session, *applied);
            appliedYAML = YamlMerging::yamlData(*applied, false);
        }
        co_return Answer{200, {{"success", true},
                               {"resolved_yaml", appliedYAML ? appliedYAML->toStdString() : utf8(result.resolvedYAML)}}};
    }
    case YamlApplicationResult::Kind::mergeConflict:
        co_return Answer{409, {{"success", false},
                               {"error", utf8(result.errorMessage)},
                               {"base_yaml", utf8(result.baseYAML)},
                               {"current_yaml", utf8(result.currentYAML)}}};
    case YamlApplicationResult::Kind::semanticValidationError:
        break;
    }
    co_return failure(422, result.errorMessage);
}

Answer EditorDraftRoutes::validateDraft(const nlohmann::json &body) const
{
    const std::optional<QString> yaml = textField(body, "yaml");
    if (!yaml || Text::isBlank(*yaml))
        return failure(400, QStringLiteral("yaml is required"));
    const std::shared_ptr<YAMLApplicationHost> host = m_yaml.lock();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (!project)
        return noProject();
    const std::optional<QString> refusal =
        YamlMerging::semanticValidation(*yaml, project->draft.timeline.assets, flag(body, "override_warnings"));
    if (refusal)
        return failure(422, *refusal);
    return {200, {{"success", true}}};
}

QCoro::Task<Answer> EditorDraftRoutes::renderDraft(nlohmann::json body, CancellationToken callerGone)
{
    std::optional<QString> workspace;
    std::optional<Draft> draft;
    // Read now and let go: the render outlasts nothing it does not need.
    if (const std::shared_ptr<ChatProjectHost> project = m_project.lock())
        workspace = project->currentProjectWorkspaceURL();
    if (const std::shared_ptr<YAMLApplicationHost> host = m_yaml.lock())
        draft = host->currentDraftIncludingEditorState();
    if (!workspace || !draft)
        co_return noProject();
    const std::optional<QByteArray> yaml = YamlMerging::yamlData(*draft, false);
    if (!yaml)
        co_return failure(500, QStringLiteral("The project's YAML could not be written."));
    const QString requested = textField(body, "output_path")
                                  .value_or(QStringLiteral("renders/preview_%1.mp4").arg(QDateTime::currentSecsSinceEpoch()));
    const QString root = *workspace;
    QCoro::Task<PreviewDestination> choosing =
        BlockingExecutor::shared().runBlocking([requested, root] { return previewDestination(requested, root); });
    const PreviewDestination destination = co_await std::move(choosing);
    if (!destination.refusal.isEmpty())
        co_return failure(400, destination.refusal);
    // The exporter writes (and renames its partial file) where it is told, following links: it
    // is told a private folder of ours.
    const auto scratch = std::make_shared<ScratchFolder>(QStringLiteral("draft-render"));
    const QString output = scratch->path() + u'/' + destination.name;

    const QString config = scratch->path() + QStringLiteral("/draft-preview.yml");
    AtomicFile::write(config, *yaml, AtomicFile::secretMode);
    // The exporter keeps a copy of its log lines in its private folder, the one place it may
    // write: the application log is outside its sandbox.
    const QString logCopy = scratch->path() + QStringLiteral("/exporter.log");
    TerminalRunOptions options;
    options.arguments = {output, QStringLiteral("--yaml-config"), config, QStringLiteral("--use-ffmpeg")};
    // Its scratch files go below its private folder, the one place it may write.
    options.environment.insert(QStringLiteral("TMPDIR"), scratch->path());
    options.environment.insert(QString::fromLatin1(LoggingService::copyVariable), logCopy);
    try {
        // The exporter and the ffmpeg it starts read the workspace and the draft's media, and
        // write only their private folder. A long draft renders for as long as its frames take:
        // no time-out, and so no bound on its CPU time; the editor's quit ends it.
        options.sandbox = FFmpegSandbox::make({root, draftMedia(*draft, root), scratch->path(), m_exportExecutable, 0, true});
    } catch (const SandboxError &error) {
        co_return failure(500, QStringLiteral("The preview render could not be confined: ") + error.description());
    }
    // Confined by the kernel, the exporter cannot write the application log; its lines are
    // written there from its copy. Without that confinement it wrote them itself.
    const bool logsFromCopy = options.sandbox && options.sandbox->confines();
    options.workingDirectory = root;
    options.runInBackground = true;
    // It runs with no time-out, so it ends with whoever waits for it: the editor's quit, or the
    // caller hanging up (its command cancelled or killed), else it would render on for no one.
    CancellationToken ended = callerGone;
    const CancellationRegistration endsWithTheEditor(m_tasks.token(), [ended]() mutable { ended.cancel(); });
    options.cancellation = ended;
    QCoro::Task<TerminalProcessResult> running = TerminalService::runExecutablePathAsync(m_exportExecutable, options, ended);
    TerminalProcessResult result;
    std::exception_ptr stopped;
    try {
        result = co_await std::move(running);
    } catch (const TerminalServiceError &error) {
        if (error.errorCase() != TerminalServiceError::Case::nonZeroExit)
            stopped = std::current_exception();
        result.exitCode = error.status();
        result.stderr = error.standardError();
    } catch (...) {
        stopped = std::current_exception();
    }
    QCoro::Task<QStringList> reading = BlockingExecutor::shared().runBlocking([logCopy, logsFromCopy] {
        QStringList lines = LoggedMessages::lines(logCopy);
        if (logsFromCopy)
            LoggedMessages::writeToLog(lines);
        return LoggedMessages::messages(lines, exporterCategories());
    });
    const QStringList messages = co_await std::move(reading);
    if (stopped)
        std::rethrow_exception(stopped);
    if (result.exitCode != 0 || !QFileInfo(output).isFile()) {
        const QString detail = failureDetail(messages, result.stderr);
        co_return failure(500, QStringLiteral("The preview render failed (exit status %1)").arg(result.exitCode)
                                   + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail.left(2000)));
    }
    QCoro::Task<std::optional<Answer>> moving = BlockingExecutor::shared().runBlocking([destination, output]() -> std::optional<Answer> {
        try {
            destination.folder->moveIn(output, destination.name);
            return std::nullopt;
        } catch (const FileSystemError &error) {
            // A file that appeared at the name meanwhile stays; the movie is not moved over it.
            if (error.kind() == FileSystemError::Kind::itemExists)
                return failure(409, takenRefusal(destination.relative));
            return failure(500, QStringLiteral("The preview could not be moved into place: ") + error.description());
        }
    });
    if (const std::optional<Answer> moveFailure = co_await std::move(moving))
        co_return *moveFailure;
    co_return Answer{200, {{"success", true}, {"output_path", utf8(destination.relative)}}};
}

void EditorDraftRoutes::rememberBase(const QString &session, const Draft &draft)
{
    if (!m_sessionBases.contains(session)) {
        m_sessionOrder.append(session);
        if (m_sessionOrder.size() > maxSessions)
            m_sessionBases.remove(m_sessionOrder.takeFirst());
    }
    m_sessionBases.insert(session, draft);
}

} // namespace quorvel
