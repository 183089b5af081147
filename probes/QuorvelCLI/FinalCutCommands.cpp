#include "FinalCutCommands.h"
#include "ToolInterruption.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/XmlDocument.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace quorvel {

namespace {

// Exit statuses of the command itself; a tool's own non-zero status is passed through.
constexpr int usageStatus = 64;
constexpr int toolMissingStatus = 69;
constexpr int ioStatus = 74;
constexpr int busyStatus = 75;
// The largest FCPXML document a command reads.
constexpr qint64 maxInputBytes = 256 * BoundedFile::mebibyte;

// Every failure's reason is printed last, as one line: callers show the last line written.
void printError(const QString &text)
{
    std::fprintf(stderr, "quorvel: %s\n", qPrintable(text));
}

int usage()
{
    std::fputs("usage:\n"
               "  quorvel fcp export --library LIBRARY.fcpbundle --scope library|event|project --output OUTPUT.fcpxml"
               " [--event EVENT] [--project PROJECT]\n"
               "  quorvel fcp import (--copy | --prepared) --library LIBRARY.fcpbundle --input INPUT.fcpxml [--event EVENT]\n"
               "  quorvel fcp prepare-import --library LIBRARY.fcpbundle --input SOURCE.fcpxml --output PREPARED.fcpxml"
               " --project-name NAME [--event EVENT]\n"
               "  quorvel fcp render --library LIBRARY.fcpbundle --project PROJECT --output MOVIE.mov [--event EVENT]"
               " [--start FRAME --end FRAME] [--scale FACTOR]\n",
               stderr);
    return usageStatus;
}

// "--name value" options and bare switches, in any order.
struct Options {
    QHash<QString, QString> values;
    QStringList switches;
    bool valid = true;

    static Options parse(const QStringList &arguments, const QStringList &valueNames, const QStringList &switchNames)
    {
        Options options;
        for (int i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments[i];
            if (valueNames.contains(argument) && i + 1 < arguments.size())
                options.values.insert(argument, arguments[++i]);
            else if (switchNames.contains(argument))
                options.switches << argument;
            else
                options.valid = false;
        }
        return options;
    }
    QString value(const char *name) const { return values.value(QString::fromLatin1(name)); }
    bool has(const char *name) const { return values.contains(QString::fromLatin1(name)); }
};

// The folder of the framework tools: QUORVEL_FCP_PROBE_DIR, else "fcp_headless_render_probe" in
// the resources folder that holds this tool at "QuorvelCLI/quorvel".
QString probeDirectory()
{
    const QString configured = PlatformPaths::environmentPath("QUORVEL_FCP_PROBE_DIR");
    if (!configured.isEmpty())
        return configured;
    return QFileInfo(PlatformPaths::executablePath()).dir().absoluteFilePath(QStringLiteral("../fcp_headless_render_probe"));
}

// A tool is "<dir>/<name>" or the executable of "<dir>/<name>.app".
QString toolPath(const QString &name)
{
    const QString folder = probeDirectory();
    for (const QString &candidate : {folder + QLatin1Char('/') + name,
                                     folder + QStringLiteral("/%1.app/Contents/MacOS/%1").arg(name)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

struct ToolRun {
    int status = 1;
    QString output;
};

// Runs a tool with this process's environment; its lines are collected, and also copied to
// standard error so that the caller's capture shows what the tool did.
std::optional<ToolRun> runTool(const QString &name, const QStringList &arguments)
{
    const QString program = toolPath(name);
    if (program.isEmpty()) {
        printError(QStringLiteral("%1 was not found in %2 (set QUORVEL_FCP_PROBE_DIR).").arg(name, probeDirectory()));
        return std::nullopt;
    }
    try {
        const std::shared_ptr<ChildProcess> child =
            ChildProcess::spawn({.program = program, .arguments = arguments, .standardError = StdioMode::inherit});
        ToolInterruption::setRunningTool(child);
        const auto forget = qScopeGuard([] { ToolInterruption::setRunningTool(nullptr); });
        const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::hours(1));
        const ExitStatus status = child->waitForExit();
        std::fwrite(output.standardOutput.constData(), 1, static_cast<size_t>(output.standardOutput.size()), stderr);
        return ToolRun{status.isExit() ? status.code : 128 + status.code, QString::fromUtf8(output.standardOutput)};
    } catch (const ProcessError &error) {
        printError(error.description());
        return std::nullopt;
    }
}



// The importer's first error in a tool's output ("importer.errors[N]=...", else
// "importer.errorReporter.errors[N]=..."), when it names one.
std::optional<QString> importerError(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QLatin1String prefix : {QLatin1String("importer.errors["), QLatin1String("importer.errorReporter.errors[")}) {
        for (const QString &line : lines) {
            const qsizetype equals = line.indexOf(QLatin1Char('='), prefix.size() - 1);
            if (!line.startsWith(prefix) || equals < 0)
                continue;
            if (const QString reason = Text::trimmingWhitespaceAndNewlines(line.mid(equals + 1)); !reason.isEmpty())
                return reason;
        }
    }
    return std::nullopt;
}

// A framework tool's run on a library. `failure` is 0 when the tool ran and gave an accepted
// status, else the command's exit status (the reason printed).
struct LibraryRun {
    int failure = 0;
    QString output;
};

// Runs a framework tool under the library's one exclusive lock, beside its bundle: exports,
// imports and renders of one library never overlap, whichever process runs them (the background
// agent's own runs, or an agent's tool). A holder that keeps it past the wait bound makes the
// command give up with the busy text.
LibraryRun runOnLibrary(const QString &library, const QString &tool, const QStringList &arguments, std::initializer_list<int> accepted = {0})
{
    using namespace std::chrono;
    seconds wait(120);
    bool valid = false;
    const int configured = qEnvironmentVariableIntValue("QUORVEL_FCP_LIBRARY_LOCK_SECONDS", &valid);
    if (valid && configured >= 0)
        wait = seconds(configured);
    const QFileInfo info(library);
    const QString bundle = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    std::optional<FileLock> lock;
    try {
        lock.emplace(bundle, duration_cast<milliseconds>(wait));
    } catch (const FileSystemError &error) {
        if (error.kind() == FileSystemError::Kind::lockTimedOut) {
            printError(QStringLiteral("Final Cut library is busy with another operation; retry shortly."));
            return {busyStatus, {}};
        }
        printError(QStringLiteral("Cannot lock the library %1: %2").arg(library, error.description()));
        return {ioStatus, {}};
    }
    const auto run = runTool(tool, arguments);
    if (!run)
        return {toolMissingStatus, {}};
    if (std::find(accepted.begin(), accepted.end(), run->status) == accepted.end()) {
        // The one-line reason is the last line written: what callers show.
        printError(importerError(run->output).value_or(QStringLiteral("%1 failed with exit status %2.").arg(tool).arg(run->status)));
        return {run->status, run->output};
    }
    return {0, run->output};
}

int exportCommand(const QStringList &arguments)
{
    const Options options = Options::parse(arguments, {"--library", "--scope", "--output", "--event", "--project"}, {});
    const QString library = options.value("--library"), scope = options.value("--scope"), output = options.value("--output");
    const QString event = Text::trimmingWhitespaceAndNewlines(options.value("--event"));
    if (!options.valid || library.isEmpty() || output.isEmpty())
        return usage();
    QStringList probe{QStringLiteral("--copy")};
    if (scope == QLatin1String("library")) {
        probe << QStringLiteral("export-library") << library << output;
    } else if (scope == QLatin1String("event")) {
        if (event.isEmpty()) {
            printError(QStringLiteral("An event export needs --event."));
            return usageStatus;
        }
        probe << QStringLiteral("export-event") << library << event << output;
    } else if (scope == QLatin1String("project")) {
        if (!options.has("--project")) {
            printError(QStringLiteral("A project export needs --project."));
            return usageStatus;
        }
        if (event.isEmpty())
            probe << QStringLiteral("export-project") << library << options.value("--project") << output;
        else
            probe << QStringLiteral("export-event-project") << library << event << options.value("--project") << output;
    } else {
        return usage();
    }
    if (const LibraryRun run = runOnLibrary(library, QStringLiteral("ProjectExportProbe"), probe); run.failure)
        return run.failure;
    std::printf("Exported the %s FCPXML to %s\n", qPrintable(scope), qPrintable(output));
    return 0;
}

// The importer's warnings from the tool's "importer.warnings[N]=..." lines, in order.
QStringList importerWarnings(const QString &output)
{
    QStringList warnings;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("importer.warnings[")))
            continue;
        const int equals = line.indexOf(QLatin1String("]="));
        if (equals > 0)
            warnings << line.mid(equals + 2);
    }
    return warnings;
}

int importCommand(const QStringList &arguments)
{
    const Options options = Options::parse(arguments, {"--library", "--input", "--event"}, {"--copy", "--prepared"});
    const QString library = options.value("--library"), input = options.value("--input");
    if (!options.valid || library.isEmpty() || input.isEmpty() || options.switches.size() != 1)
        return usage();
    // "--copy" tries the import on a media-less copy (the importer's verdict only); "--prepared"
    // imports a prepared document into the library itself.
    QStringList probe{options.switches.front() == QLatin1String("--copy") ? QStringLiteral("--copy") : QStringLiteral("--in-place")};
    if (!Text::isBlank(options.value("--event")))
        probe << QStringLiteral("--event") << options.value("--event");
    probe << input << library;
    // 13: the importer completed with warnings, which the caller reads from standard output.
    const LibraryRun run = runOnLibrary(library, QStringLiteral("ProjectImportProbe"), probe, {0, 13});
    if (run.failure)
        return run.failure;
    nlohmann::json warnings = nlohmann::json::array();
    for (const QString &warning : importerWarnings(run.output))
        warnings.push_back(warning.toStdString());
    std::printf("%s\n", nlohmann::json{{"importer_warnings", warnings}}.dump().c_str());
    return 0;
}

// A prepared document is a new project: it takes fresh identities (the project's uid, and the
// sequence's when it carries one), so that importing it adds a project beside the one it was
// exported from and never replaces it.
void giveFreshIdentities(xmlNodePtr project)
{
    Xml::setAttribute(project, "uid", uuidText(QUuid::createUuid()));
    for (xmlNodePtr sequence : Xml::childElements(project, "sequence"))
        if (Xml::attribute(sequence, "uid"))
            Xml::setAttribute(sequence, "uid", uuidText(QUuid::createUuid()));
}

// The prepared document: the source's resources and its first project, named as asked and with
// identities of its own, inside the event to import into (when one is named).
QByteArray preparedDocument(const QByteArray &source, const QString &projectName, const QString &eventName)
{
    XmlDocument document = XmlDocument::parse(source, {.keepBlankNodes = false});
    xmlNodePtr root = document.root();
    if (!root || Xml::name(root) != QLatin1String("fcpxml"))
        throw XmlError(QStringLiteral("the root element is not <fcpxml>"));
    const auto projects = document.select(QStringLiteral("//project"));
    if (projects.empty())
        throw XmlError(QStringLiteral("the document holds no <project>"));
    xmlNodePtr project = projects.front();
    Xml::setAttribute(project, "name", projectName);
    giveFreshIdentities(project);
    XmlDocument prepared;
    xmlNodePtr newRoot = xmlNewNode(nullptr, BAD_CAST "fcpxml");
    prepared.setRoot(newRoot);
    Xml::setAttribute(newRoot, "version", Xml::attribute(root, "version").value_or(QStringLiteral("1.14")));
    for (xmlNodePtr resources : Xml::childElements(root, "resources"))
        xmlAddChild(newRoot, xmlDocCopyNode(resources, prepared.get(), 1));
    xmlNodePtr parent = newRoot;
    if (!Text::isBlank(eventName)) {
        parent = xmlNewChild(newRoot, nullptr, BAD_CAST "event", nullptr);
        Xml::setAttribute(parent, "name", eventName);
    }
    xmlAddChild(parent, xmlDocCopyNode(project, prepared.get(), 1));
    return prepared.toBytes({.format = true});
}

int prepareImportCommand(const QStringList &arguments)
{
    const Options options = Options::parse(arguments, {"--library", "--input", "--output", "--project-name", "--event"}, {});
    const QString library = options.value("--library"), input = options.value("--input"), output = options.value("--output");
    const QString projectName = Text::trimmingWhitespaceAndNewlines(options.value("--project-name"));
    if (!options.valid || library.isEmpty() || input.isEmpty() || output.isEmpty())
        return usage();
    if (projectName.isEmpty()) {
        printError(QStringLiteral("A prepared import needs a project name."));
        return usageStatus;
    }
    // Through the bounded reader, first: a named pipe or a device given as the input fails at
    // once, before any tool runs.
    QByteArray document;
    try {
        document = BoundedFile::read(input, maxInputBytes);
    } catch (const FileSystemError &error) {
        printError(error.description());
        return ioStatus;
    }
    // The library must open with Final Cut's frameworks before anything is prepared for it.
    const auto inspect = runTool(QStringLiteral("ProjectImportProbe"), {QStringLiteral("--inspect"), library});
    if (!inspect)
        return toolMissingStatus;
    if (inspect->status != 0) {
        printError(QStringLiteral("The library could not be opened: %1").arg(library));
        return inspect->status;
    }
    try {
        AtomicFile::write(output, preparedDocument(document, projectName, options.value("--event")));
    } catch (const XmlError &error) {
        printError(QStringLiteral("The document cannot be prepared: %1").arg(error.description()));
        return 65;
    } catch (const FileSystemError &error) {
        printError(error.description());
        return ioStatus;
    }
    std::printf("Prepared %s for import as \"%s\"\n", qPrintable(output), qPrintable(projectName));
    return 0;
}

// A project of the library rendered to a movie by SilentRenderProbe, optionally a frame range
// of it and at a reduced size.
int renderCommand(const QStringList &arguments)
{
    const Options options =
        Options::parse(arguments, {"--library", "--project", "--output", "--event", "--start", "--end", "--scale"}, {});
    const QString library = options.value("--library"), project = options.value("--project"), output = options.value("--output");
    const QString event = Text::trimmingWhitespaceAndNewlines(options.value("--event"));
    if (!options.valid || library.isEmpty() || Text::isBlank(project) || output.isEmpty())
        return usage();
    if (options.has("--start") != options.has("--end")) {
        printError(QStringLiteral("A frame range needs both --start and --end."));
        return usageStatus;
    }
    QStringList probe;
    if (event.isEmpty())
        probe << QStringLiteral("export-library-project") << library << project << output;
    else
        probe << QStringLiteral("export-library-event-project") << library << event << project << output;
    if (options.has("--start"))
        probe << options.value("--start") << options.value("--end");
    if (options.has("--scale"))
        probe << options.value("--scale");
    // A render told to end stops its renderer and the renderer's ffmpeg; a movie it began and
    // did not finish, stopped or failed, is not left under the name asked for.
    ToolInterruption::arm();
    const bool fresh = !FileOps::itemExists(output);
    if (fresh)
        ToolInterruption::setUnfinishedOutput(output);
    const LibraryRun run = runOnLibrary(library, QStringLiteral("SilentRenderProbe"), probe);
    ToolInterruption::setUnfinishedOutput({});
    if (run.failure) {
        if (fresh)
            FileOps::discardItem(output);
        return run.failure;
    }
    std::printf("Rendered \"%s\" to %s\n", qPrintable(project), qPrintable(output));
    return 0;
}

} // namespace

int FinalCutCommands::run(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.front();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("export"))
        return exportCommand(rest);
    if (command == QLatin1String("import"))
        return importCommand(rest);
    if (command == QLatin1String("prepare-import"))
        return prepareImportCommand(rest);
    if (command == QLatin1String("render"))
        return renderCommand(rest);
    return usage();
}

} // namespace quorvel
