/*
 * Answers the Final Cut requests of a coding agent: it takes a JSON body and a context, resolves
 * the workspace, and hands back a status with JSON or XML. Field lookup, workspace and path
 * resolution come first, then the FCPXML is read under a size cap, checked against the profile,
 * and passed to the quorvel command line tool where the importer has a say. The usual path is
 * validateXML, then propose, which prepares and probes the document, then handleImportProposal,
 * which holds the library gate around importProposal. editXML stands beside that path and merges
 * an agent's text with the file on disk, using per-session snapshots and a per-file lock. Errors
 * are thrown as typed exceptions and turned into answers at the edge of each route.
 */
#include "final-cut-agent/toolapi/QuorvelFinalCutLocalAPIService.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "shared/text-merge/CodeDiffEngine.h"
#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "final-cut-agent/toolapi/FinalCutCLI.h"
#include "final-cut-agent/toolapi/FinalCutLocalAPIError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "final-cut-agent/workspace/WorkspacePathLocks.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ScratchFile.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"
#include "platform/process/ProcessError.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

using json = nlohmann::json;
using LocalAPIService = QuorvelFinalCutLocalAPIService;

// Ceiling of 256 MiB for the FCPXML files that are read here, the tool's own prepared output
// included.
constexpr qint64 maxFCPXMLBytes = 256 * BoundedFile::mebibyte;
// Event used by propose, importProposal and the named branch of validateXML when the body gives
// none. The three must agree, or validation would judge a different event from the one proposed.
const QString defaultImportEvent = QStringLiteral("Quorvel Imports");
// This text and the next are shared by two checks each, so a request refused early and one refused
// late read the same to the agent.
const QString missingProjectName = QStringLiteral("project_name is required for Final Cut proposals.");
const QString missingImportLibrary = QStringLiteral("Final Cut proposal import requires a library path.");

std::string utf8(const QString &text)
{
    // nlohmann::json expects its strings in UTF-8, which is what toStdString gives.
    return text.toStdString();
}

json texts(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json array = json::array();
    for (const QString &text : list)
        array.push_back(utf8(text));
    return array;
}

FinalCutRouteAnswer answer(int status, const json &object)
{
    return {status, ToolAPIJSON::compact(object)};
}

FinalCutRouteAnswer failure(int status, const QString &message)
{
    // Refusals share this shape, with a single "error" text. The 422 answers of the validating
    // routes carry an "errors" list instead, so a reader of answers has to handle both.
    return answer(status, {{"success", false}, {"error", utf8(message)}});
}

// The one-line text of any error these routes meet.
QString describe(const std::exception &error)
{
    // Each of these types keeps its message in its own description(), so the concrete type has to
    // be found before falling back to what(). A new error type with such a description needs a
    // line here, or the agent gets only its what() text.
    if (const auto *own = dynamic_cast<const FinalCutLocalAPIError *>(&error))
        return own->description();
    if (const auto *workspace = dynamic_cast<const WorkspaceError *>(&error))
        return workspace->description();
    if (const auto *profile = dynamic_cast<const FCPXMLProfileError *>(&error))
        return profile->description();
    if (const auto *file = dynamic_cast<const FileSystemError *>(&error))
        return file->description();
    if (const auto *merge = dynamic_cast<const CodeDiffEngineError *>(&error))
        return merge->description();
    if (const auto *process = dynamic_cast<const ProcessError *>(&error))
        return process->description();
    if (const auto *xml = dynamic_cast<const XmlError *>(&error))
        return xml->description();
    return QString::fromUtf8(error.what());
}

// Runs a route body, turning every error into the 400 answer with its text.
template <typename Route>
FinalCutRouteAnswer answering(Route &&route)
{
    // The route's refusals are ordinary return values and pass through untouched; only what is
    // thrown becomes a 400. A route that needs another status for a thrown error must catch it
    // itself, as propose does.
    try {
        return route();
    } catch (const std::exception &error) {
        return failure(400, describe(error));
    }
}

QuorvelFinalCutWorkspaceMetadata readWorkspaceMetadata(const QString &workspace)
{
    // Reads the metadata file afresh on each call, so a library or event recorded since the last
    // request is picked up.
    return QuorvelFinalCutWorkspaceService::readMetadataFile(QuorvelFinalCutWorkspacePaths(workspace).metadata);
}

// The library of a preparation, probe or import: the body's, else the workspace's.
std::optional<QString> libraryPathFor(const json &body, const QString &workspace)
{
    // The metadata file is opened only when the body names no library. A blank "library" counts as
    // not named, even if "libraryPath" is filled, because fieldText stops at the first string it
    // finds.
    if (auto library = LocalAPIService::fieldText(body, {"library", "library_path", "libraryPath"}))
        return library;
    return readWorkspaceMetadata(workspace).host.libraryPath;
}

QString readFCPXMLFile(const QString &path)
{
    // Checked ahead of the read so that a wrong path or a folder is reported as a missing proposal
    // with its path, not as a general read error.
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::missingProposalFCPXML, path);
    // Strict decoding refuses malformed bytes instead of replacing them, so what is validated is
    // what the file holds.
    const auto text = Text::strictUtf8(BoundedFile::read(path, maxFCPXMLBytes));
    if (!text)
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::unreadableProposalFCPXML, path);
    return *text;
}

// A failed run is told by all it printed, so the agent sees quorvel's trace with its reason; one
// that printed nothing by the sentence of its step and its exit status. A run a signal ended says
// so last, in the line the workspace tools give for it, never as its last progress line.
QString outputOrExitStatus(const FinalCutCLIResult &run, const QString &step)
{
    // With output "step 2" and exit code 3 the agent reads just "step 2"; with no output it reads
    // "Importer probe failed with exit code 3."; with output and a signal, the output followed by
    // the failure line.
    const QString output = run.outputText();
    if (run.endedBySignal)
        return output.isEmpty() ? step + QStringLiteral(" failed: ") + run.failureLine() : output + u'\n' + run.failureLine();
    if (output.isEmpty())
        return QStringLiteral("%1 failed with exit code %2.").arg(step).arg(run.exitCode);
    return output;
}

FCPXMLProfileService::ImporterCheck validateWithImporter(const QString &xml, const json &body, const QString &workspace,
                                                         const std::optional<QString> &eventName)
{
    // Failures come back as the check's failure text and are not thrown, including a tool that
    // can't be located or a file that can't be written. Callers can therefore merge the result
    // into a report, and the agent gets a 422 with reasons, not a bare 400.
    try {
        const auto library = libraryPathFor(body, workspace);
        if (!library)
            return {QStringLiteral("Final Cut importer validation requires a library path."), {}};
        const QString cli = FinalCutCLI::locateQuorvelCLI();
        // The scratch file has to stay in scope until the run ends, since the tool is given its
        // path and not the text.
        ScratchFile scratch(QStringLiteral("importer-validation"), QStringLiteral(".fcpxml"));
        AtomicFile::write(scratch.path(), xml.toUtf8());
        const FinalCutCLIResult run = FinalCutCLI::run(cli, FinalCutCLI::importProbeArguments(*library, scratch.path(), eventName), workspace);
        // A failed run is told by its combined output, while a good one is parsed from standard
        // output alone, so that text on the error stream can't spoil the JSON.
        if (run.failed())
            return {outputOrExitStatus(run, QStringLiteral("Importer probe")), {}};
        return {std::nullopt, LocalAPIService::parseImporterWarnings(run.standardOutput)};
    } catch (const std::exception &error) {
        return {describe(error), {}};
    }
}

// Has the tool rewrite the document for the given library, project name and event, and gives the
// rewritten text. Unlike validateWithImporter it throws, because its callers have nothing to go on
// with when preparation fails. Most failures use the importerValidationFailed case, which propose
// answers with 422.
QString prepareImport(const QString &xml, const QString &projectName, const json &body, const QString &workspace,
                      const QString &eventName)
{
    const auto library = libraryPathFor(body, workspace);
    if (!library)
        throw FCPXMLProfileError(FCPXMLProfileError::Case::importerValidationFailed,
                                 QStringLiteral("Final Cut import preparation requires a library path."));
    const QString cli = FinalCutCLI::locateQuorvelCLI();
    // Two files, because the tool reads one and writes the other. Both must outlive the run, and
    // the prepared one also the read that follows it.
    ScratchFile source(QStringLiteral("import-source"), QStringLiteral(".fcpxml"));
    ScratchFile prepared(QStringLiteral("import-prepared"), QStringLiteral(".fcpxml"));
    AtomicFile::write(source.path(), xml.toUtf8());
    const FinalCutCLIResult run = FinalCutCLI::run(
        cli, FinalCutCLI::prepareImportArguments(*library, source.path(), prepared.path(), projectName, eventName), workspace);
    if (run.failed()) {
        const QString told = outputOrExitStatus(run, QStringLiteral("Final import preparation"));
        // The fallback sentence already names its step, so the prefix goes only before real
        // output. Otherwise a silent run would read "Final import preparation failed: Final import
        // preparation failed with exit code 1."
        throw FCPXMLProfileError(FCPXMLProfileError::Case::importerValidationFailed,
                                 run.outputText().isEmpty() ? told : QStringLiteral("Final import preparation failed: ") + told);
    }
    // An exit without failure doesn't prove the output is usable, so it is read under the same cap
    // and decoded strictly like a file from the agent.
    const auto text = Text::strictUtf8(BoundedFile::read(prepared.path(), maxFCPXMLBytes));
    if (!text)
        throw FCPXMLProfileError(FCPXMLProfileError::Case::importerValidationFailed,
                                 QStringLiteral("Final import preparation did not produce readable UTF-8 FCPXML."));
    return *text;
}

// Adds what the importer said to a report that passed the profile check.
void mergeImporterCheck(FCPXMLProfileValidationReport &report, const FCPXMLProfileService::ImporterCheck &check)
{
    // A failure flips the report to unsuccessful, and that alone later decides between 200 and
    // 422. Warnings leave success as it is: they are kept apart in importerWarnings and also
    // folded, sorted and without duplicates, into the general list.
    if (check.failure) {
        report.errors.append(QStringLiteral("Final Cut importer validation failed: ") + *check.failure);
        report.success = false;
    } else if (!check.warnings.isEmpty()) {
        report.importerWarnings = check.warnings;
        report.warnings = FCPXMLProfileService::sortedUniqueTexts(report.warnings + check.warnings);
    }
}

// Removes the importer's "A project named ... already exists; the imported one is ..." warnings
// from `warnings` and gives them.
QStringList takeProjectRenameWarnings(QStringList &warnings)
{
    QStringList taken;
    // The step forward happens only when nothing is erased, because erase already gives the
    // iterator of the next item. Stepping in both cases would skip the warning after each one
    // taken.
    for (auto it = warnings.begin(); it != warnings.end();) {
        if (it->startsWith(QLatin1String("A project named \"")) && it->contains(QLatin1String("\" already exists; the imported one is \""))) {
            taken.append(*it);
            it = warnings.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Chooses the event for probing a document as it stands. The body's event wins. If the body names
// a library but no event, none is given, since the event in the metadata goes with the workspace's
// library and need not exist in another one. Only a body with neither uses the recorded event.
std::optional<QString> importerEventName(const json &body, const QString &workspace)
{
    if (auto event = LocalAPIService::fieldText(body, {"event", "event_name", "eventName"}))
        return event;
    if (LocalAPIService::fieldText(body, {"library", "library_path", "libraryPath"}))
        return std::nullopt;
    return readWorkspaceMetadata(workspace).host.eventName;
}

bool isSinglePathComponent(const QString &name)
{
    // Keeps a name from reaching outside the folder it is joined to: "a/b", "." and ".." are
    // refused, while "v1..2" passes. An empty name is not refused here; the caller's fieldText has
    // already ruled out blank text.
    return !name.contains(u'/') && !name.contains(QChar(0)) && name != u"." && name != u"..";
}

// The proposal file of an import: absolute or workspace-relative, inside the workspace with
// links resolved, an existing ".fcpxml" file.
QString resolveProposalFile(const json &body, const QString &workspace)
{
    // When several of these are given, the first that holds a string is used, so
    // "proposal_fcpxml_path" wins over "file".
    const auto value = LocalAPIService::fieldText(
        body, {"proposal_fcpxml_path", "proposalFCPXMLPath", "import_path", "input", "fcpxml_path", "fcpxmlPath", "file"});
    if (!value)
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::missingProposalFCPXMLPath);
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(*value);
    const QString root = Paths::standardized(workspace);
    // Standardising comes before the comparison so that ".." is folded away first. With root "/w",
    // "../x.fcpxml" becomes "/x.fcpxml" and is refused.
    const QString candidate = Paths::standardized(trimmed.startsWith(u'/') ? trimmed : root + u'/' + trimmed);
    // The slash after the root matters: "/w2/a.fcpxml" starts with "/w" but not with "/w/". The
    // prefix test looks at the spelling only, and isInside covers links that lead out. The suffix
    // is compared in lower case, so "A.FCPXML" is accepted.
    if (!candidate.startsWith(root + u'/') || !Paths::isInside(candidate, root) || trimmed.contains(QChar(0))
        || QFileInfo(candidate).suffix().toLower() != u"fcpxml")
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::invalidProposalFCPXMLPath, *value);
    const QFileInfo info(candidate);
    if (!info.exists() || info.isDir())
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::missingProposalFCPXML, candidate);
    return candidate;
}

} // namespace

// Gives the text of the first key that holds a string, as sent and not trimmed. A key that is
// absent or holds another type is skipped, but a blank string ends the search: {"file": 3, "xml":
// "a"} asked for both gives "a", while {"file": " ", "xml": "a"} gives nothing. The order of the
// keys is therefore their precedence.
std::optional<QString> QuorvelFinalCutLocalAPIService::fieldText(const json &body, std::initializer_list<const char *> keys)
{
    if (!body.is_object())
        return std::nullopt;
    for (const char *key : keys) {
        const auto found = body.find(key);
        if (found == body.end() || !found->is_string())
            continue;
        const QString text = QString::fromStdString(found->get<std::string>());
        if (Text::isBlank(text))
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

QString QuorvelFinalCutLocalAPIService::resolveWorkspace(const json &body, const Context &context)
{
    const auto requested = fieldText(body, {"workspace_path", "workspacePath"});
    const QString workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(requested);
    // Both sides are resolved first, so the active workspace reached through a link or another
    // spelling still matches. Without an active workspace in the context, no such limit applies.
    if (context.activeWorkspace && Paths::resolved(workspace) != Paths::resolved(*context.activeWorkspace))
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::workspaceOutsideActiveWorkspace, requested.value_or(QString()));
    return workspace;
}

// Stricter than the lookup for imports: an absolute path is refused even when it points into the
// workspace. With root "/w", " cuts/a.fcpxml " gives "/w/cuts/a.fcpxml", and "cuts/../a.fcpxml"
// gives "/w/a.fcpxml", which is still inside. Refusals quote the path as the agent sent it.
QString QuorvelFinalCutLocalAPIService::resolveWorkspaceRelativeFCPXMLPath(const QString &path, const QString &workspace)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(path);
    const auto refuse = [&] { return FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::invalidProposalFCPXMLPath, path); };
    if (trimmed.isEmpty() || trimmed.startsWith(u'/') || trimmed.contains(QChar(0)))
        throw refuse();
    const QString root = Paths::standardized(workspace);
    const QString candidate = Paths::standardized(root + u'/' + trimmed);
    // Lexically inside, and still inside once the workspace's own links are followed.
    if (!candidate.startsWith(root + u'/') || !Paths::isInside(candidate, root))
        throw refuse();
    if (QFileInfo(candidate).suffix().toLower() != u"fcpxml")
        throw refuse();
    return candidate;
}

namespace {

// The text an agent gave, refused at once when an element carries more attributes than any
// document may: neither our parser nor the importer's tools ever see it.
QString withinAttributeCap(QString xml)
{
    checkXmlAttributeCounts(xml.toUtf8());
    return xml;
}

} // namespace

// Takes the document from the first source that applies: text in the body, then a file in the
// workspace, then the workspace's current project. Whichever it is, the attribute cap is checked
// before the text goes to a caller.
QString QuorvelFinalCutLocalAPIService::readRequestFCPXML(const json &body, const QString &workspace)
{
    if (auto raw = fieldText(body, {"fcpxml", "xml"}))
        return withinAttributeCap(*raw);
    if (auto path = fieldText(body, {"fcpxml_path", "fcpxmlPath", "file"}))
        return withinAttributeCap(readFCPXMLFile(resolveWorkspaceRelativeFCPXMLPath(*path, workspace)));
    return withinAttributeCap(QuorvelFinalCutWorkspaceService::readCurrentProjectXML(workspace));
}

// A proposal must come from a file, so raw text is refused outright, even if a path is given too.
// There is no fallback to the current project either: that would propose a document the agent
// never named.
QString QuorvelFinalCutLocalAPIService::readProposalFCPXML(const json &body, const QString &workspace)
{
    if (fieldText(body, {"fcpxml", "xml"}))
        throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::rawProposalFCPXMLUnsupported);
    if (auto path = fieldText(body, {"fcpxml_path", "fcpxmlPath", "file"}))
        return withinAttributeCap(readFCPXMLFile(resolveWorkspaceRelativeFCPXMLPath(*path, workspace)));
    throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::missingProposalFCPXMLPath);
}

// Reads a whole number of at least 1 from the first key that holds a number or non-empty string;
// absent keys, empty strings and other types fall through to the next. A value that is present but
// wrong throws with its key, so a typing error isn't taken for "not given".
std::optional<qint64> QuorvelFinalCutLocalAPIService::positiveInteger(const json &body, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto found = body.find(key);
        if (found == body.end())
            continue;
        const auto invalid = [&] { return FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::invalidPositiveInteger, QString::fromLatin1(key)); };
        if (found->is_number_integer()) {
            const qint64 value = found->get<qint64>();
            if (value < 1)
                throw invalid();
            return value;
        }
        if (found->is_number_float()) {
            const double value = found->get<double>();
            // The bound is 2 to the power 63, the first double past the range of qint64, where the
            // cast below would be undefined. Writing !(value > 0) also catches NaN. So 24.0 gives
            // 24, and 23.976 is refused.
            if (!(value > 0) || value >= 9223372036854775808.0 || std::floor(value) != value)
                throw invalid();
            return static_cast<qint64>(value);
        }
        if (found->is_string()) {
            const QString text = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(found->get<std::string>()));
            if (text.isEmpty())
                continue;
            // One leading sign is allowed and the rest must be ASCII digits, as isDigit alone
            // would accept digits of other scripts. "+25" gives 25, "-5" parses and then fails the
            // range check, and "25fps" or a lone "+" is refused.
            const qsizetype start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
            bool digits = start < text.size();
            for (qsizetype i = start; i < text.size(); ++i)
                digits = digits && text[i].isDigit() && text[i].unicode() < 128;
            bool ok = false;
            // toLongLong clears ok on overflow, so a string of digits too long for qint64 is
            // refused and not wrapped.
            const qint64 value = digits ? text.toLongLong(&ok) : 0;
            if (!ok || value < 1)
                throw invalid();
            return value;
        }
    }
    return std::nullopt;
}

// Warnings are extra information, so output in an unexpected form gives an empty list and doesn't
// fail the probe. The list is all or nothing: ["a", 3] gives no warnings, not just "a".
QStringList QuorvelFinalCutLocalAPIService::parseImporterWarnings(const QString &standardOutput)
{
    const json parsed = ToolAPIJSON::parse(standardOutput.toUtf8());
    if (!parsed.is_object())
        return {};
    const auto found = parsed.find("importer_warnings");
    if (found == parsed.end() || !found->is_array())
        return {};
    QStringList warnings;
    for (const json &item : *found) {
        if (!item.is_string())
            return {};
        warnings.append(QString::fromStdString(item.get<std::string>()));
    }
    return warnings;
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::initializeWorkspace(const json &body, const Context &context)
{
    return answering([&] {
        const QString workspace = resolveWorkspace(body, context);
        const auto source = fieldText(body, {"fcpxml", "source_fcpxml", "sourceFCPXML"});
        if (!source)
            return failure(400, QStringLiteral("fcpxml is required"));
        const WorkspaceBootstrapHost host{
            .libraryPath = fieldText(body, {"library_path", "libraryPath"}),
            .eventPath = fieldText(body, {"event_path", "eventPath"}),
            .eventName = fieldText(body, {"event_name", "eventName"}),
            .projectName = fieldText(body, {"project_name", "projectName"}),
            .contextKind = fieldText(body, {"context_kind", "contextKind"}),
            .assetScope = fieldText(body, {"asset_scope", "assetScope"}),
        };
        // The metadata lock covers the bootstrap only and is let go before seeding. Existing
        // metadata is not reused, so this call sets the workspace up anew from the given source.
        const QuorvelFinalCutWorkspaceMetadata metadata = withWorkspaceMetadataLock(workspace, [&] {
            return QuorvelFinalCutWorkspaceService::bootstrapWorkspace(
                workspace, *source, host, {.reuseExistingMetadata = false, .writeLibraryFile = true});
        });
        QuorvelFinalCutWorkspaceService::seedWorkspace(workspace);
        const QuorvelFinalCutWorkspacePaths paths(workspace);
        return answer(200, {{"success", true},
                            {"workspace_path", utf8(paths.root)},
                            {"profile", "final_cut"},
                            {"workspace_id", utf8(metadata.workspaceId.toString(QUuid::WithoutBraces).toUpper())},
                            {"current_library_fcpxml_path", utf8(paths.currentLibraryXML)},
                            {"asset_manifest_path", utf8(paths.assetManifest)},
                            {"source_hash", utf8(metadata.authoritativeDocument.sourceHash)}});
    });
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::getXML(const json &body, const Context &context)
{
    return answering([&] {
        const QString xml = QuorvelFinalCutWorkspaceService::readCurrentProjectXML(resolveWorkspace(body, context));
        // The type is spelled out because the lambda's return type can't be deduced from a bare
        // braced list. The XML goes out as it is, with its own content type, not wrapped in JSON.
        return FinalCutRouteAnswer{200, xml.toUtf8(), QStringLiteral("application/xml")};
    });
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::validateXML(const json &body, const Context &context)
{
    return answering([&] {
        const QString workspace = resolveWorkspace(body, context);
        const QString xml = readRequestFCPXML(body, workspace);
        FCPXMLProfileValidationReport report = FCPXMLProfileService::validate(xml);
        QStringList notes;
        // The importer runs only for a document that passed the profile check, which saves
        // starting a tool on one already known to be bad. This is why "importer_probe" says
        // "failed_or_not_run" when the report fails.
        if (report.success) {
            FCPXMLProfileService::ImporterCheck check;
            if (const auto projectName = fieldText(body, {"project_name", "projectName"})) {
                // Judged as the proposal will be: prepared under the name and in the event it gives.
                const QString eventName = fieldText(body, {"event", "event_name", "eventName"}).value_or(defaultImportEvent);
                // Preparation throws where the probe returns its failure, so its profile errors
                // are put into the same form here and end up in the report as a 422. Other
                // exceptions still leave for the 400 answer.
                try {
                    check = validateWithImporter(prepareImport(xml, *projectName, body, workspace, eventName), body, workspace,
                                                 std::nullopt);
                } catch (const FCPXMLProfileError &error) {
                    check = {error.payload(), {}};
                }
            } else {
                check = validateWithImporter(xml, body, workspace, importerEventName(body, workspace));
                // A proposal always names the project anew, so a clash of the candidate's present
                // name says nothing about what will be imported.
                notes = takeProjectRenameWarnings(check.warnings);
            }
            mergeImporterCheck(report, check);
        }
        json object = report.jsonObject();
        object["notes"] = texts(notes);
        object["importer_probe"] = report.success ? "passed" : "failed_or_not_run";
        // Text that can't be made canonical is hashed as given, so even a failed validation
        // carries a hash.
        QString canonical = xml;
        try {
            canonical = FCPXMLProfileService::canonicalXMLString(xml);
        } catch (const FCPXMLProfileError &) {
        }
        object["canonical_hash"] = utf8(QuorvelFinalCutWorkspaceService::sha256Hex(canonical));
        return answer(report.success ? 200 : 422, object);
    });
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::normalizeTimes(const json &body, const Context &context)
{
    return answering([&] {
        const QString workspace = resolveWorkspace(body, context);
        const QString xml = readRequestFCPXML(body, workspace);
        // Without "fps" no rate is passed on, and a bad one throws and is answered with 400. The
        // hash below is of the normalised text, not of the request's.
        const FCPXMLTimeNormalizationResult result = FCPXMLProfileService::normalizeTimes(xml, positiveInteger(body, {"fps"}));
        json object = result.jsonObject();
        object["canonical_hash"] = utf8(QuorvelFinalCutWorkspaceService::sha256Hex(result.xml));
        return answer(200, object);
    });
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::preview(const json &body, const Context &context)
{
    return answering([&] {
        const QString workspace = resolveWorkspace(body, context);
        const QString xml = readRequestFCPXML(body, workspace);
        const auto identifier = fieldText(body, {"proposal_id", "proposalId"});
        // The identifier becomes a folder name under the workspace, so one with a path in it is
        // refused before anything is written. Without one, writePreview gets none and the
        // identifier it reports is returned.
        if (identifier && !isSinglePathComponent(*identifier))
            return failure(400, QStringLiteral("proposal_id must be a single folder name: ") + *identifier);
        const auto written = FCPXMLProfileService::writePreview(workspace, xml, identifier);
        return answer(200, {{"success", true},
                            {"proposal_id", utf8(written.identifier)},
                            {"preview_yaml", utf8(written.preview.yaml)},
                            {"preview_yaml_path", utf8(written.previewFile)},
                            {"segment_count", written.preview.segmentCount},
                            {"warnings", texts(written.preview.warnings)}});
    });
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::propose(const json &body, const Context &context)
{
    // Has its own handlers in place of the shared wrapper, because a document the importer or
    // parser rejects is a 422 with an "errors" list, while other trouble is a 400. The more
    // specific handler must stay first, or the general one would take its errors.
    try {
        const QString workspace = resolveWorkspace(body, context);
        const QString xml = readProposalFCPXML(body, workspace);
        const auto projectName = fieldText(body, {"project_name", "projectName"});
        if (!projectName)
            return failure(400, missingProjectName);
        const QString eventName = fieldText(body, {"event", "event_name", "eventName"}).value_or(defaultImportEvent);
        const QString prepared = prepareImport(xml, *projectName, body, workspace, eventName);
        // What is written is the prepared text, not the agent's file. The callback lets the writer
        // have the importer probe the text it passes in; no event is given, as preparation was
        // already told the event.
        const auto proposal = FCPXMLProfileService::writeProposal(workspace, prepared, *projectName, [&](const QString &text) {
            return validateWithImporter(text, body, workspace, std::nullopt);
        });
        return answer(200, {{"success", true},
                            {"proposal_id", utf8(proposal.identifier)},
                            {"proposal_fcpxml", utf8(proposal.xml)},
                            {"proposal_fcpxml_path", utf8(proposal.proposedFile)},
                            {"warnings", texts(proposal.report.warnings)},
                            {"importer_warnings", texts(proposal.report.importerWarnings)}});
    } catch (const FCPXMLProfileError &error) {
        // Covers preparation as well as the probe. For example, a request without a known library
        // is answered with "Final Cut importer validation failed: Final Cut import preparation
        // requires a library path."
        if (error.errorCase() == FCPXMLProfileError::Case::importerValidationFailed)
            return answer(422, {{"success", false},
                                {"errors", {utf8(QStringLiteral("Final Cut importer validation failed: ") + error.payload())}},
                                {"warnings", json::array()}});
        if (error.errorCase() == FCPXMLProfileError::Case::invalidXML)
            return answer(422, {{"success", false}, {"errors", {utf8(error.payload())}}, {"warnings", json::array()}});
        return failure(400, error.description());
    } catch (const std::exception &error) {
        return failure(400, describe(error));
    }
}

namespace {

// Serialises edits of one file between reading it and writing it back.
WorkspacePathLocks &editFileLocks()
{
    // Allocated once and never deleted, so the locks stay valid for a thread still editing while
    // the process shuts down.
    static auto *locks = new WorkspacePathLocks();
    return *locks;
}

// Either refusal is set and is the answer to send, or merged holds the text to go on with. Callers
// must test refusal first, since merged is empty in that case.
struct MergeOutcome {
    std::optional<FinalCutRouteAnswer> refusal;
    QString merged;
};

// Merges the agent's version and the disk text against the session's snapshot with diff3. The
// three temporary files go once diff3 has run, whatever it said.
MergeOutcome mergeThreeWays(const QString &base, const QString &alpha, const QString &gamma)
{
    // The snapshot is the common ancestor. If the agent changed one clip and the disk another
    // further away, both changes survive; if both changed the same line differently, that is a
    // conflict and the edit stops with 409.
    const CodeDiffEngine::MergeResult result = CodeDiffEngine::mergeTexts(base.toUtf8(), alpha.toUtf8(), gamma.toUtf8());
    const auto text = Text::strictUtf8(result.merged);
    // Conflicts are looked at before the encoding, so a conflicted result that isn't valid UTF-8
    // is still reported as a conflict, with an empty merged text.
    if (result.hasConflicts)
        return {answer(409, {{"success", false},
                             {"error", "FCPXML merge produced conflicts. Refresh current FCPXML and retry."},
                             {"merged_fcpxml", utf8(text.value_or(QString()))}}),
                {}};
    if (!text)
        return {answer(409, {{"success", false},
                             {"error", "FCPXML merge result was not valid UTF-8."},
                             {"base_fcpxml", utf8(base)},
                             {"ai_fcpxml", utf8(alpha)},
                             {"current_fcpxml", utf8(gamma)}}),
                {}};
    return {std::nullopt, *text};
}

} // namespace

// Replaces one FCPXML file with the agent's version, keeping changes made on disk since the
// session's snapshot. The order is lock, read, merge, validate, compare again, write, store the
// snapshot; nothing is written on a refusal. Only the profile is checked here, and the importer
// isn't run.
FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::editXML(const json &body, const Context &context,
                                                            const std::optional<QString> &sessionID,
                                                            const SnapshotReader &readSnapshot, const SnapshotWriter &writeSnapshot)
{
    return answering([&] {
        const auto edited = fieldText(body, {"fcpxml", "xml"});
        if (!edited)
            return failure(400, QStringLiteral("fcpxml is required"));
        const auto target = fieldText(body, {"fcpxml_path", "fcpxmlPath", "file"});
        if (!target)
            throw WorkspaceError::missingExplicitFCPXMLPath();
        const QString workspace = resolveWorkspace(body, context);
        const QString relative = QuorvelFinalCutWorkspaceService::fcpxmlFileName(*target);
        // Snapshots belong to one session and one file, as in "s1|cut.fcpxml". Without a session
        // there is no key, so no merge takes place and no snapshot is stored.
        const std::optional<QString> key = sessionID ? std::optional<QString>(*sessionID + u'|' + relative) : std::nullopt;
        QuorvelFinalCutWorkspaceService::loadMetadata(workspace);

        const QString file = QuorvelFinalCutWorkspacePaths(workspace).join(relative);
        // The agent could point the snapshot area elsewhere through a link.
        if (!Paths::isInside(file, workspace))
            throw WorkspaceError::rejectedSharedSnapshotPath(relative);
        // Keyed by the file, so edits of different files don't wait for each other. It is taken
        // before the disk is read and held to the end of the route, so two edits of one file can't
        // both start from the same text.
        std::lock_guard fileLock(editFileLocks().forWorkspace(file));
        if (!QFileInfo(file).isFile())
            throw WorkspaceError::missingCurrentXML(file);
        // The raw bytes are kept beside the decoded text because the later check for changes
        // compares bytes.
        const QByteArray diskBytes = BoundedFile::read(file, maxFCPXMLBytes);
        const auto disk = Text::strictUtf8(diskBytes);
        if (!disk)
            throw WorkspaceError::unreadableUTF8(file);
        const QString canonicalEdit = FCPXMLProfileService::canonicalXMLString(*edited);

        // The starting values describe an edit without a snapshot: the agent's canonical text
        // replaces the file's content with no merge, and the status tells the agent so.
        QString status = QStringLiteral("no_snapshot");
        QString resolved = canonicalEdit;
        const std::optional<QString> snapshot = key && readSnapshot ? readSnapshot(*key) : std::nullopt;
        // If the disk still matches the snapshot, there is nothing to merge and the agent's text
        // stands. Outer whitespace is ignored, so a differing final newline doesn't start a merge.
        if (snapshot && Text::trimmingWhitespaceAndNewlines(*snapshot) == Text::trimmingWhitespaceAndNewlines(*disk)) {
            status = QStringLiteral("unchanged_base");
        } else if (snapshot) {
            MergeOutcome outcome = mergeThreeWays(*snapshot, canonicalEdit, *disk);
            if (outcome.refusal)
                return *outcome.refusal;
            // The merge works on lines and knows nothing of XML, so its result is parsed into
            // canonical form again and then validated like an unmerged edit.
            resolved = FCPXMLProfileService::canonicalXMLString(outcome.merged);
            status = QStringLiteral("clean");
        }

        const FCPXMLProfileValidationReport report = FCPXMLProfileService::validate(resolved);
        if (!report.success)
            return answer(422, {{"success", false},
                                {"errors", texts(report.errors)},
                                {"warnings", texts(report.warnings)},
                                {"resolved_fcpxml", utf8(resolved)},
                                {"merge_status", utf8(status)}});
        // Another program may have rewritten the file while this edit merged: refuse rather than
        // overwrite what it wrote.
        if (BoundedFile::readIfReadable(file, maxFCPXMLBytes) != std::optional<QByteArray>(diskBytes))
            return failure(409, QStringLiteral("FCPXML changed on disk during the edit. Refresh current FCPXML and retry."));
        // The text returned by the writer, not the one passed in, goes into the snapshot, the hash
        // and the answer. The next edit can then compare that snapshot with the disk and find it
        // unchanged.
        const QString written = QuorvelFinalCutWorkspaceService::writeFCPXMLDocument(workspace, relative, resolved);
        // Stored only after the write, so a failed write can't leave a snapshot of text that never
        // reached the disk.
        if (key && writeSnapshot)
            writeSnapshot(written, *key);
        return answer(200, {{"success", true},
                            {"resolved_fcpxml", utf8(written)},
                            {"merge_status", utf8(status)},
                            {"warnings", texts(report.warnings)},
                            {"source_hash", utf8(QuorvelFinalCutWorkspaceService::sha256Hex(written))},
                            {"fcpxml_path", utf8(relative)}});
    });
}

// Runs importProposal while holding the gate of the library it writes to. The library has to be
// known first, since the gate is taken per library; a request whose library can't be resolved is
// answered at once and never runs ungated. Each path sends one answer.
void QuorvelFinalCutLocalAPIService::handleImportProposal(const json &requestBody, const Context &context,
                                                          FCPLibraryAccessGate &gate,
                                                          const std::function<void(const FinalCutRouteAnswer &)> &send)
{
    std::optional<QString> library;
    try {
        const QString workspace = resolveWorkspace(requestBody, context);
        library = libraryPathFor(requestBody, workspace);
    } catch (const std::exception &error) {
        const QString text = describe(error);
        LogSink::warning(QStringLiteral("QuorvelFCPAgentRuntime"),
                         QStringLiteral("[QuorvelFCPAgentRuntime] ERROR: import-proposal library resolution failed; refusing to "
                                        "run the ungated write: ") + text);
        return send(failure(500, QStringLiteral("Could not resolve the Final Cut library for this import: ") + text));
    }
    if (!library)
        return send(failure(400, missingImportLibrary));

    FCPLibraryAccessGate::Ticket ticket;
    try {
        // A busy library is reported as 503, which tells the agent to retry, apart from the 400
        // for a bad request.
        ticket = gate.acquire(*library, QStringLiteral("fcp import"));
    } catch (const FCPLibraryAccessGateBusy &) {
        return send(failure(503, QStringLiteral("Final Cut library is busy with another operation; retry shortly.")));
    }
    json body = requestBody;
    // Pins the library the gate was taken for. importProposal resolves the library again and looks
    // at this key first, so it can't pick another one if the workspace's metadata changes in
    // between.
    body["library"] = utf8(*library);
    // This turns the route's errors into an answer instead of throwing them, so control comes back
    // here to send it and release the ticket.
    const FinalCutRouteAnswer result = importProposal(std::move(body), context);
    send(result);
    gate.release(ticket, true);
}

FinalCutRouteAnswer QuorvelFinalCutLocalAPIService::importProposal(json body, const Context &context)
{
    return answering([&] {
        const QString workspace = resolveWorkspace(body, context);
        const QString proposalFile = resolveProposalFile(body, workspace);
        // Read once: the same bytes are decoded, validated and later copied for the import, so the
        // file isn't opened a second time between check and use.
        const QByteArray bytes = BoundedFile::read(proposalFile, maxFCPXMLBytes);
        const auto text = Text::strictUtf8(bytes);
        if (!text)
            throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::unreadableProposalFCPXML, proposalFile);
        // The profile is checked again, because the file lies in the workspace and may have been
        // edited since it was proposed.
        const FCPXMLProfileValidationReport report = FCPXMLProfileService::validate(*text);
        if (!report.success)
            return answer(422, {{"success", false}, {"errors", texts(report.errors)}, {"warnings", texts(report.warnings)}});
        const auto projectName = fieldText(body, {"project_name", "projectName"});
        if (!projectName)
            return failure(400, missingProjectName);
        const auto library = libraryPathFor(body, workspace);
        if (!library)
            return failure(400, missingImportLibrary);
        const QString eventName = fieldText(body, {"event", "event_name", "eventName"}).value_or(defaultImportEvent);
        // The tool is located before the copy is made, so a failure to find it leaves no copy
        // behind.
        const QString cli = FinalCutCLI::locateQuorvelCLI();

        // The validated bytes are frozen in a read-only copy, so an agent rewriting the proposal
        // meanwhile cannot change what is imported. The copy is kept after the run, as the
        // record of the bytes the library received.
        const QString copy = Paths::temporaryItemPath(QStringLiteral("validated-import"), QStringLiteral(".fcpxml"));
        AtomicFile::write(copy, bytes, 0444);
        const FinalCutCLIResult run = FinalCutCLI::run(cli, FinalCutCLI::preparedImportArguments(*library, copy), workspace);
        // A 502 marks a failure of the tool itself, as distinct from the 400 and 422 answers about
        // the request and its document.
        if (run.failed())
            return failure(502, outputOrExitStatus(run, QStringLiteral("Final Cut proposal import")));
        return answer(200, {{"success", true},
                            {"proposal_fcpxml_path", utf8(proposalFile)},
                            {"project_name", utf8(*projectName)},
                            {"event_name", utf8(eventName)},
                            {"library_path", utf8(*library)},
                            {"warnings", texts(report.warnings)},
                            {"output", utf8(run.outputText())}});
    });
}

} // namespace quorvel
