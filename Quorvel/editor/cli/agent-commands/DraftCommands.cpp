#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

#include "Quorvel/editor/cli/agent-commands/CommandSupport.h"
#include "Quorvel/editor/cli/agent-commands/EditorAPIClient.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ScratchFile.h"
#include "shared/process/LoggedMessages.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/BoundedChildRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using namespace CommandSupport;

constexpr qsizetype keptRunnerText = 4000;

// The YAML of a workspace file, read as a regular file of bounded size and no link on the way.
QByteArray readWorkspaceYAML(const QString &root, const QString &relative)
{
    try {
        return BoundedFile::readInside(root, relative, DraftCommands::maxYAMLBytes());
    } catch (const FileSystemError &error) {
        throw CommandFailure{failed(QStringLiteral("Cannot read %1: %2").arg(relative, error.description()))};
    }
}

// The YAML the runner reads: a private copy of the bytes read here, so that the runner sees
// exactly what was checked, whatever the workspace file becomes meanwhile.
std::unique_ptr<ScratchFile> privateCopy(const QByteArray &yaml)
{
    auto copy = std::make_unique<ScratchFile>(QStringLiteral("agent-draft"), QStringLiteral(".yml"));
    AtomicFile::write(copy->path(), yaml, AtomicFile::secretMode);
    return copy;
}

QString requiredYAMLFile(const Options &options)
{
    return options.required(QStringLiteral("yaml-file"));
}

QString text(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

QString sessionOf(const DraftCommands::Context &context)
{
    return context.environment.value(QStringLiteral("QUORVEL_DRAFT_SESSION_ID")).trimmed();
}

// The route's answer when the editor has this workspace's project open; none otherwise.
std::optional<EditorAPIClient::Answer> askOpenEditor(const DraftCommands::Context &context, const QString &route,
                                                     nlohmann::json body, const QString &root)
{
    const std::optional<EditorAPIClient> editor = EditorAPIClient::locate(context.environment, context.supportFolder);
    if (!editor)
        return std::nullopt;
    body["workspace_path"] = root.toStdString();
    std::optional<EditorAPIClient::Answer> answer;
    try {
        answer = editor->post(route, body, sessionOf(context));
    } catch (const EditorAPIClient::AnswerTooLarge &tooLarge) {
        // The editor has the project open and answered: never another document in its place.
        throw CommandFailure{failed(tooLarge.message)};
    }
    // No project, another project, or a secret that is not this editor's: not open on this one.
    if (!answer || answer->status == 401 || answer->status == 404 || (answer->status == 500 && text(answer->body, "error") == QLatin1String("Workspace not available")))
        return std::nullopt;
    return answer;
}

CommandOutcome getDraft(const DraftCommands::Context &context, const QString &root)
{
    if (const auto answer = askOpenEditor(context, QStringLiteral("/draft/get"), nlohmann::json::object(), root)) {
        if (answer->status == 200 && answer->body.contains("yaml") && answer->body["yaml"].is_string())
            return {0, QByteArray::fromStdString(answer->body["yaml"].get<std::string>())};
        return failed(text(answer->body, "error"), {{"http_status", answer->status}});
    }
    // No editor has the project open: its YAML as the editor last wrote it.
    return {0, readWorkspaceYAML(root, DraftCommands::currentSpecName)};
}

CommandOutcome editDraft(const DraftCommands::Context &context, const QString &root, const Options &options)
{
    const QString relative = workspaceRelative(root, requiredYAMLFile(options), QStringLiteral("yaml-file"));
    const QByteArray yaml = readWorkspaceYAML(root, relative);
    nlohmann::json body = {{"yaml", QString::fromUtf8(yaml).toStdString()}};
    if (options.switches.contains(QStringLiteral("override-warnings")))
        body["override_warnings"] = true;
    const auto answer = askOpenEditor(context, QStringLiteral("/draft/edit"), body, root);
    if (!answer)
        return failed(DraftCommands::notOpenMessage);
    if (answer->status == 200)
        return printed(0, {{"success", true}, {"yaml_file", relative.toStdString()},
                           {"message", "The edit is applied to the open project as one Agent Edit step."}});
    nlohmann::json fields = {{"http_status", answer->status}};
    if (answer->status == 409)
        fields["next_step"] = "Run get_draft again and redo the edit on the current draft.";
    return failed(text(answer->body, "error"), fields);
}

// The log keeps a message on one line, writing each of its line breaks as the two characters
// "\n" (or "\r"); outside a JSON string those are the pretty-printed report's own breaks.
QString restoredLineBreaks(const QString &message)
{
    QString json;
    json.reserve(message.size());
    bool inString = false;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        const QChar next = i + 1 < message.size() ? message.at(i + 1) : QChar();
        if (inString) {
            json += c;
            if (c == u'\\' && !next.isNull())
                json += message.at(++i);
            else if (c == u'"')
                inString = false;
        } else if (c == u'\\' && (next == u'n' || next == u'r')) {
            json += u'\n';
            ++i;
        } else {
            inString = c == u'"';
            json += c;
        }
    }
    return json;
}

// The semantic report that export_to_video_impl logged: the last of its messages that is a JSON
// object with the report's verdict.
nlohmann::json reportIn(const QStringList &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (!it->startsWith(u'{'))
            continue;
        nlohmann::json report = nlohmann::json::parse(restoredLineBreaks(*it).toStdString(), nullptr, false);
        if (report.is_object() && report.contains("isValid"))
            return report;
    }
    return nullptr;
}

// One run of export_to_video_impl: its process, and the messages it logged while it ran.
struct ExporterRun {
    BoundedChildRun run;
    QStringList messages;
};

// What the run said: its log lines, then what it wrote to standard error (a failed export's
// FFmpeg output).
QString runnerText(const ExporterRun &exporter)
{
    const QString text =
        (exporter.messages.join(u'\n') + u'\n' + QString::fromUtf8(exporter.run.standardError + exporter.run.standardOutput)).trimmed();
    return text.size() > keptRunnerText ? text.right(keptRunnerText) : text;
}

// The run takes as long as the draft takes to check or render: a long timeline renders for as
// long as its frames take, and the agent's own tool call decides how long it waits for it.
ExporterRun runExporter(const DraftCommands::Context &context, const QStringList &arguments, const QString &root)
{
    if (!QFileInfo(context.exportExecutable).isExecutable())
        throw CommandFailure{failed(QStringLiteral("export_to_video_impl is not available at ") + context.exportExecutable)};
    // The runner writes its messages to the application log, which every process of the user
    // shares, and a copy of them to a private file of ours: its own lines alone.
    const ScratchFile logCopy(QStringLiteral("agent-draft-log"), QStringLiteral(".log"));
    QProcessEnvironment environment = context.environment;
    environment.insert(QString::fromLatin1(LoggingService::copyVariable), logCopy.path());
    ExporterRun exporter{BoundedChildRun::run(context.exportExecutable, arguments, BoundedChildRun::noLimit, environment, true, root), {}};
    const BoundedChildRun &run = exporter.run;
    if (run.outcome == BoundedChildRun::Outcome::launchFailed)
        throw CommandFailure{failed(QStringLiteral("Cannot run export_to_video_impl: ") + run.launchError)};
    exporter.messages =
        LoggedMessages::messages(LoggedMessages::lines(logCopy.path()), {QStringLiteral("Export2VideoService"), QStringLiteral("Export")});
    return exporter;
}

CommandOutcome validateDraft(const DraftCommands::Context &context, const QString &root, const Options &options)
{
    const QString relative = workspaceRelative(root, requiredYAMLFile(options), QStringLiteral("yaml-file"));
    const std::unique_ptr<ScratchFile> yaml = privateCopy(readWorkspaceYAML(root, relative));
    const ExporterRun exporter =
        runExporter(context,
                    {QStringLiteral("/dev/null"), QStringLiteral("--yaml-config"), yaml->path(), QStringLiteral("--validate-semantic"),
                     QStringLiteral("--working-dir"), root},
                    root);
    const BoundedChildRun &run = exporter.run;
    const nlohmann::json report = reportIn(exporter.messages);
    const bool valid = run.status.isExit() && run.status.code == 0;
    nlohmann::json result = {{"success", valid}, {"yaml_file", relative.toStdString()}};
    if (report.is_object())
        result["report"] = report;
    else if (!valid)
        result["output"] = runnerText(exporter).toStdString();
    if (valid)
        return printed(0, result);
    return failed(QStringLiteral("The draft does not pass validation (exit status %1).").arg(run.statusText()), result);
}

CommandOutcome renderDraft(const DraftCommands::Context &context, const QString &root, const Options &options)
{
    const QString source = options.values.contains(QStringLiteral("yaml-file"))
                               ? workspaceRelative(root, options.values.value(QStringLiteral("yaml-file")), "yaml-file")
                               : DraftCommands::currentSpecName;
    const std::unique_ptr<ScratchFile> yaml = privateCopy(readWorkspaceYAML(root, source));
    const QString requested =
        options.values.value(QStringLiteral("output"), QStringLiteral("renders/draft_%1.mp4").arg(QDateTime::currentSecsSinceEpoch()));
    const QString output = workspaceRelative(root, requested, QStringLiteral("output"));
    const QString destination = newWorkspaceFile(root, output);
    const QString folder = QFileInfo(destination).path();
    // Rendered beside the destination and moved there only when it is complete, never over a
    // file that appeared meanwhile.
    const QString partial = QDir(folder).filePath(QStringLiteral(".%1.partial-%2.mp4").arg(QFileInfo(destination).completeBaseName())
                                                      .arg(QDateTime::currentMSecsSinceEpoch()));
    const ExporterRun exporter = runExporter(
        context, {partial, QStringLiteral("--yaml-config"), yaml->path(), QStringLiteral("--working-dir"), root}, root);
    const BoundedChildRun &run = exporter.run;
    const bool rendered = run.status.isExit() && run.status.code == 0 && QFileInfo(partial).isFile();
    if (!rendered) {
        QFile::remove(partial);
        return failed(QStringLiteral("The preview render failed (exit status %1).").arg(run.statusText()),
                      {{"output", runnerText(exporter).toStdString()}});
    }
    placeNewFile(partial, destination, output);
    return printed(0, {{"success", true},
                       {"output_path", output.toStdString()},
                       {"yaml_file", source.toStdString()},
                       {"size_bytes", QFileInfo(destination).size()}});
}

} // namespace

qint64 DraftCommands::maxYAMLBytes()
{
    return MachineMemory::physicalBytes() / 16;
}

CommandOutcome DraftCommands::run(const QStringList &arguments, const Context &context)
{
    const QString verb = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    try {
        const QString root = workspaceOf(context.environment);
        if (verb == QLatin1String("get")) {
            parseOptions(rest, {}, {});
            return getDraft(context, root);
        }
        if (verb == QLatin1String("edit"))
            return editDraft(context, root, parseOptions(rest, {QStringLiteral("yaml-file")}, {QStringLiteral("override-warnings")}));
        if (verb == QLatin1String("validate"))
            return validateDraft(context, root, parseOptions(rest, {QStringLiteral("yaml-file")}, {}));
        if (verb == QLatin1String("render"))
            return renderDraft(context, root, parseOptions(rest, {QStringLiteral("yaml-file"), QStringLiteral("output")}, {}));
    } catch (const CommandFailure &failure) {
        return failure.outcome;
    }
    return usage(QStringLiteral("usage: quorvel draft get|edit|validate|render [options]"));
}

} // namespace quorvel
