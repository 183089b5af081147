// export_to_video_impl: options, usage, the quiet switch, reading and collapsing the YAML, the
// choice of mode and the mapping of errors to exit statuses.

#include "Quorvel/editor/services/export/ExportRunner.h"

#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/YamlNode.h"
#include "platform/foundation/YamlNode.h"
#include "shared/workspace/RGBAColor.h"

#include <QDir>

namespace quorvel {

namespace {

// Pads the indented option with blanks up to `column`, so that the descriptions line up: "--draft"
// takes 9 characters with its indent and gets 19 blanks. leftJustified does not cut longer text,
// so an option past the column would run straight into its description; the --codec choices, 40
// characters with their indent, therefore stand on a line of their own.
QString optionLine(const QString &option, const QString &description, int column = 28)
{
    return (QStringLiteral("  ") + option).leftJustified(column, u' ') + description;
}

// Writes the items as one bracketed list for the log: out.mp4 and --draft give ["out.mp4",
// "--draft"], and an empty list gives []. Quotes inside an item are not escaped, so the text is
// for reading, not for parsing back.
QString listDescription(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted << u'"' + item + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// Matches the whole argument. A new mode whose log output is read by a program has to be added
// here as well as to the parsing loop, or the verbose lines mix with its result.
bool isQuietOption(const QString &argument)
{
    return argument == QLatin1String("--print-yaml") || argument == QLatin1String("--save-ffmpeg-cmd")
           || argument == QLatin1String("--validate-semantic");
}

} // namespace

// The "Usage:" line has to stay first: the parser logs that entry alone when it is given no
// arguments.
QStringList exportRunnerUsageLines()
{
    return {
        QStringLiteral("Usage: export_to_video_impl output.mp4 --yaml-config project.yml [OPTIONS]"),
        QStringLiteral("Options:"),
        optionLine(QStringLiteral("--print-yaml"), QStringLiteral("Print parsed YAML as JSON and exit")),
        optionLine(QStringLiteral("--validate-semantic"), QStringLiteral("Validate semantic correctness (fields, overlaps) and exit")),
        optionLine(QStringLiteral("--save-ffmpeg-cmd FILE"), QStringLiteral("Save FFmpeg command to FILE and exit")),
        QStringLiteral("  --codec auto|libx264|h264_videotoolbox"),
        QString(28, u' ') + QStringLiteral("Video codec (default: libx264)"),
        optionLine(QStringLiteral("--bitrate 16000k"), QStringLiteral("Video bitrate (default: 16000k)")),
        optionLine(QStringLiteral("--draft"), QStringLiteral("Fast draft export at half resolution")),
        optionLine(QStringLiteral("--use-image-renderer"),
                   QStringLiteral("Use the Qt Quick image-renderer export path (default, reuses CanvasView playback rendering)")),
        optionLine(QStringLiteral("--use-ffmpeg"), QStringLiteral("Use FFmpeg filter graph export path (alternative to ImageRenderer)")),
        QString(),
        QStringLiteral("Parallel Export Options (ImageRenderer only):"),
        optionLine(QStringLiteral("--no-audio"), QStringLiteral("Render video only, skip audio processing")),
        optionLine(QStringLiteral("--only-audio"), QStringLiteral("Export audio only, skip video rendering")),
        optionLine(QStringLiteral("--time-slice START-END"), QStringLiteral("Render only frames in time range (e.g., '0.0-5.0')")),
        optionLine(QStringLiteral("--parallel [N]"), QStringLiteral("Use N parallel workers (default: 4)")),
        optionLine(QStringLiteral("--merge FILE1,FILE2,..."), QStringLiteral("Merge video chunks + optional audio into final output")),
        optionLine(QStringLiteral("--working-dir PATH"), QStringLiteral("Working directory for resolving relative asset paths"), 27),
    };
}

std::variant<ExportRunnerOptions, int> parseExportRunnerArguments(const QStringList &arguments)
{
    const QStringList usage = exportRunnerUsageLines();
    // The list includes the program's own name, so fewer than two entries means that nothing was
    // asked for.
    if (arguments.size() < 2) {
        ExportLog::info(usage.first());
        return ExportExitStatus::failure;
    }
    // Looks through all the arguments before the loop below reads them, since the loop logs each
    // one as it goes: with --print-yaml in last place, the lines about the earlier options would
    // already be out. Nothing here switches the flag on again, so it stays off for later calls in
    // the same process.
    if (std::any_of(arguments.begin(), arguments.end(), isQuietOption)) {
        exportVerboseLogging = false;
    } else {
        ExportLog::verbose(QStringLiteral("=== Starting export_to_video_impl CLI runner ==="));
        ExportLog::verbose(QStringLiteral("Command line arguments: ") + listDescription(arguments));
    }
    // One argument after the program's name cannot be a full command, as the output path and
    // --yaml-config are both required. The usage goes out through info(), which does not look at
    // the verbose flag, so it shows in the quiet modes too.
    if (arguments.size() < 3) {
        for (const QString &line : usage)
            ExportLog::info(line);
        return ExportExitStatus::failure;
    }
    ExportRunnerOptions options;
    QStringList rest = arguments.mid(1);
    // The output path is known by its place alone and is taken whatever it looks like. With the
    // path left out, "--yaml-config project.yml" makes "--yaml-config" the output, and the run
    // ends at "project.yml" as an unknown argument.
    options.outputPath = rest.takeFirst();
    ExportLog::verbose(QStringLiteral("Output path: ") + options.outputPath);
    // Takes the next argument as an option's value, or gives none at the end of the list. It does
    // not check for leading dashes: "--codec --draft" sets the codec to "--draft" and leaves draft
    // mode off.
    const auto takeValue = [&]() -> std::optional<QString> {
        if (rest.isEmpty())
            return std::nullopt;
        return rest.takeFirst();
    };
    while (!rest.isEmpty()) {
        const QString argument = rest.takeFirst();
        ExportLog::verbose(QStringLiteral("Processing argument: ") + argument);
        if (argument == QLatin1String("--yaml-config")) {
            // Assigned even when no value follows, so a trailing "--yaml-config" leaves the path
            // empty and is caught by the check after the loop.
            options.yamlConfigPath = takeValue();
            ExportLog::verbose(QStringLiteral("YAML config path: ") + options.yamlConfigPath.value_or(QStringLiteral("nil")));
        } else if (argument == QLatin1String("--print-yaml")) {
            options.printYAML = true;
        } else if (argument == QLatin1String("--validate-semantic")) {
            options.validateSemantic = true;
        } else if (argument == QLatin1String("--save-ffmpeg-cmd")) {
            options.saveFFmpegCommandPath = takeValue();
        } else if (argument == QLatin1String("--codec")) {
            options.codec = takeValue().value_or(options.codec);
        } else if (argument == QLatin1String("--bitrate")) {
            // With no value after it the bitrate stays unset, and makeRunnerExportConfig fills in
            // 16000k.
            if (const auto value = takeValue())
                options.bitrate = value;
        } else if (argument == QLatin1String("--draft")) {
            options.draft = true;
            ExportLog::verbose(QStringLiteral("Draft mode enabled (half resolution, faster export)"));
        } else if (argument == QLatin1String("--use-image-renderer")) {
            options.useImageRenderer = true;
            ExportLog::verbose(QStringLiteral("Using ImageRenderer export path"));
        } else if (argument == QLatin1String("--use-ffmpeg")) {
            // Shares one flag with --use-image-renderer, so the later of the two on the command
            // line decides.
            options.useImageRenderer = false;
            ExportLog::verbose(QStringLiteral("Using FFmpeg filter graph export path"));
        } else if (argument == QLatin1String("--no-audio")) {
            options.noAudio = true;
            ExportLog::verbose(QStringLiteral("Mode: video-only (no audio)"));
        } else if (argument == QLatin1String("--only-audio")) {
            options.onlyAudio = true;
            ExportLog::verbose(QStringLiteral("Mode: audio-only (no video)"));
        } else if (argument == QLatin1String("--time-slice")) {
            if (const auto value = takeValue()) {
                // Kept as text here. The single and parallel exports check it with parseTimeSlice
                // and end with a failure status if it does not read as START-END.
                options.timeSlice = value;
                ExportLog::verbose(QStringLiteral("Time slice: ") + *value);
            }
        } else if (argument == QLatin1String("--parallel")) {
            qint64 workers = 4;
            // The count is optional, so the next argument is taken only when it does not begin
            // with a dash. "--parallel --draft" keeps 4 workers and still reads --draft, while
            // "--parallel -2" leaves "-2" to be refused as an unknown argument.
            if (!rest.isEmpty() && !rest.first().startsWith(u'-')) {
                const QString value = rest.takeFirst();
                bool ok = false;
                // A whole 64-bit count: past 32 bits is a count too, never an invalid one.
                const qint64 count = value.toLongLong(&ok, 10);
                // toLongLong steps over blanks around the digits; a count is the digits alone.
                if (!ok || value.trimmed() != value) {
                    // Text that is no whole number, such as "abc" or "4.5", or one too large for
                    // 64 bits falls back to 4 with a warning; a readable count of 0 ends the run
                    // instead.
                    ExportLog::warning(QStringLiteral("Invalid worker count '%1' for --parallel, using default: 4").arg(value));
                } else if (count <= 0) {
                    ExportLog::info(QStringLiteral("[Export] Worker count must be greater than 0, got '%1'").arg(value));
                    return ExportExitStatus::failure;
                } else {
                    workers = count;
                }
            }
            options.parallelWorkers = workers;
            ExportLog::verbose(QStringLiteral("Parallel mode with %1 workers").arg(workers));
        } else if (argument == QLatin1String("--merge")) {
            if (const auto value = takeValue()) {
                // Empty pieces are dropped, so "a.mp4,,b.m4a" gives two files. The list counts as
                // given even when nothing is left in it, and that alone selects the merge mode.
                options.mergeFiles = value->split(u',', Qt::SkipEmptyParts);
                ExportLog::verbose(QStringLiteral("Merge files: ") + listDescription(*options.mergeFiles));
            }
        } else if (argument == QLatin1String("--working-dir")) {
            if (const auto value = takeValue()) {
                options.workingDirectory = value;
                ExportLog::verbose(QStringLiteral("Working directory: ") + *value);
            }
        } else if (argument == QLatin1String("--no-avfoundation-audio")) {
            // Read from the launch arguments by the audio export and the chunk merge.
        } else {
            ExportLog::info(QStringLiteral("[Export] Unknown argument: ") + argument);
            return ExportExitStatus::failure;
        }
    }
    // Required in every mode, merging included; export_to_video_impl reads the path without
    // checking it again.
    if (!options.yamlConfigPath) {
        ExportLog::info(QStringLiteral("[Export] Missing --yaml-config"));
        return ExportExitStatus::failure;
    }
    return options;
}

// Rethrows the stored exception to sort it by type. `error` must hold one: both callers pass
// std::current_exception() from inside a handler. Handlers are tried in order, so the specific
// types have to stay above std::exception, which would otherwise take any of them that derive from
// it.
int exportExitStatus(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportError &e) {
        switch (e.kind()) {
        case ExportError::Kind::yamlDecodingFailed:
            ExportLog::error(QStringLiteral("YAML decoding failed: ") + e.payload());
            ExportLog::info(QStringLiteral("[Export] YAML decoding failed: ") + e.payload());
            return ExportExitStatus::yamlDecodingFailed;
        case ExportError::Kind::ffmpegBinaryNotFound:
            ExportLog::info(QStringLiteral("[Export] FFmpeg binary not found or not executable: ") + e.payload());
            return ExportExitStatus::ffmpegNotFound;
        case ExportError::Kind::unsupportedStep:
            ExportLog::info(QStringLiteral("[Export] Unsupported YAML step: ") + e.payload());
            return ExportExitStatus::unsupportedStep;
        case ExportError::Kind::unsupportedFeature:
            ExportLog::info(QStringLiteral("[Export] Feature not yet supported: ") + e.payload());
            return ExportExitStatus::unsupportedFeature;
        case ExportError::Kind::missingAsset:
            ExportLog::info(QStringLiteral("[Export] Missing asset file: ") + e.payload());
            return ExportExitStatus::missingAsset;
        // Kinds without a status of their own share otherError, so a kind added to ExportError
        // lands here until it gets a case.
        default:
            ExportLog::error(QStringLiteral("Unexpected export error: ") + e.description());
            ExportLog::info(QStringLiteral("[Export] Unexpected error: ") + QString::fromUtf8(e.what()));
            return ExportExitStatus::otherError;
        }
    } catch (const ImportError &e) {
        // The steps are read past the document's first decoding: a value they cannot read (a
        // number that is not finite, a field of the wrong type) is a decoding failure of the draft.
        if (e.kind() != ImportError::Kind::invalidStructure) {
            ExportLog::error(QStringLiteral("Unexpected export error: ") + e.description());
            ExportLog::info(QStringLiteral("[Export] Unexpected error: ") + e.description());
            return ExportExitStatus::otherError;
        }
        ExportLog::error(QStringLiteral("YAML decoding failed: ") + e.description());
        ExportLog::info(QStringLiteral("[Export] YAML decoding failed: ") + e.description());
        return ExportExitStatus::yamlDecodingFailed;
    } catch (const RGBAColorError &e) {
        ExportLog::info(QStringLiteral("[Export] Invalid color value: ") + e.text());
        return ExportExitStatus::invalidColor;
    } catch (const std::exception &e) {
        ExportLog::error(QStringLiteral("Unexpected export error: ") + QString::fromUtf8(e.what()));
        ExportLog::info(QStringLiteral("[Export] Unexpected error: ") + QString::fromUtf8(e.what()));
        return ExportExitStatus::otherError;
    } catch (...) {
        ExportLog::error(QStringLiteral("Unexpected export error: unknown error"));
        ExportLog::info(QStringLiteral("[Export] Unexpected error: unknown error"));
        return ExportExitStatus::otherError;
    }
}

namespace {

// The data and options are taken by value so that the coroutine holds its own copies while it is
// suspended; `frames` is a reference and has to outlive the task.
QCoro::Task<int> runChosenMode(QByteArray yamlData, ExportRunnerOptions options, QString executablePath,
                               ImageRendererExportService &frames)
{
    // The order of these checks settles which mode runs when several are asked for, and just one
    // does: --validate-semantic wins over --print-yaml, and --merge over --parallel. A single
    // export is what remains when none is chosen.
    if (options.validateSemantic)
        co_return co_await runValidateSemanticMode(yamlData, options);
    if (options.printYAML)
        co_return runPrintYAMLMode(yamlData);
    if (options.saveFFmpegCommandPath)
        co_return co_await runSaveFFmpegCommandMode(yamlData, options, frames);
    if (options.mergeFiles)
        co_return co_await runMergeMode(options, frames);
    if (options.parallelWorkers)
        co_return co_await runParallelExport(yamlData, options, executablePath, frames);
    co_return co_await runSingleExport(yamlData, options, frames);
}

} // namespace

// Works in two guarded stages, first reading and collapsing the YAML, then running the mode, and
// each turns what it catches into a status through exportExitStatus.
QCoro::Task<int> export_to_video_impl(QStringList arguments, ImageRendererExportService &frames)
{
    const auto parsed = parseExportRunnerArguments(arguments);
    if (const int *status = std::get_if<int>(&parsed))
        co_return *status;
    const ExportRunnerOptions options = std::get<ExportRunnerOptions>(parsed);
    // Declared outside the first try block because the second stage reads it.
    QByteArray collapsed;
    try {
        ExportLog::verbose(QStringLiteral("YAML file path: ") + *options.yamlConfigPath);
        ExportLog::verbose(QStringLiteral("Reading YAML data from: ") + *options.yamlConfigPath);
        // As large a draft as this machine's memory can read.
        QByteArray yamlData = BoundedFile::read(*options.yamlConfigPath, yaml::YamlLimits{}.maxBytes);
        ExportLog::verbose(QStringLiteral("YAML data size: %1 bytes").arg(yamlData.size()));
        ExportLog::verbose(QStringLiteral("Checking for inline asset operations..."));
        std::optional<QString> workingDirectory;
        if (options.workingDirectory)
            workingDirectory = runnerWorkingFolder(*options.workingDirectory);
        try {
            // Text that is no YAML fails here as an unexpected error, except when printing: the
            // print mode reports its own parse error.
            collapsed = co_await AssetPipelineService::collapsePipeline(yamlData, workingDirectory);
        } catch (const yaml::YamlError &) {
            // Validation is chosen before printing, so with both options the error goes on to the
            // outer handler. With printing alone the raw text is passed on, and runPrintYAMLMode
            // ends with status 1 where the outer handler would give 7.
            if (options.validateSemantic || !options.printYAML)
                throw;
            collapsed = yamlData;
        } catch (const AssetPipelineError &error) {
            // Handled here because exportExitStatus has no case for this type and would not return
            // its own status, 8.
            ExportLog::error(QStringLiteral("Asset pipeline error: ") + error.description());
            ExportLog::info(QStringLiteral("[Export] Asset pipeline error: ") + error.description());
            co_return ExportExitStatus::assetPipelineError;
        }
        ExportLog::verbose(QStringLiteral("Asset pipeline collapse complete"));
    } catch (...) {
        co_return exportExitStatus(std::current_exception());
    }
    try {
        // The program's own path goes along for the parallel mode, which hands it to the export
        // that starts the workers. first() has an entry to return, since parsing ends the run for
        // shorter lists. The task is awaited inside the try block, so that an error raised after a
        // suspension is caught here too.
        co_return co_await runChosenMode(collapsed, options, arguments.first(), frames);
    } catch (...) {
        co_return exportExitStatus(std::current_exception());
    }
}

} // namespace quorvel
