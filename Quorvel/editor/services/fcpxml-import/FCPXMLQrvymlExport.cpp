// Project YAML to FCPXML: the project is decoded and turned into a draft exactly as the editor
// imports it, checked by the export preflight, and written as one document or as a bundle.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLBundleWriter.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLAssetPreparation.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPreflight.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace quorvel::FCPXMLConvertPipeline {

namespace {

// Converting a project takes about a hundred bytes of memory for each byte of its text (its
// nodes, draft, plan and the document written from them): measured at 3.9 GB for the 39 MB of
// 200,000 clips. A project is refused only when that would pass the machine's memory.
constexpr qint64 conversionBytesPerTextByte = 100;

QString readProjectText(const QString &path)
{
    QByteArray bytes;
    const qint64 memory = MachineMemory::physicalBytes();
    try {
        bytes = BoundedFile::read(path, memory / conversionBytesPerTextByte);
    } catch (const FileSystemError &error) {
        throw FCPXMLConvertError::unreadableInput(
            path, error.kind() == FileSystemError::Kind::tooLarge
                      ? QStringLiteral("converting it would take more than this machine's %1 of memory").arg(MachineMemory::describe(memory))
                      : error.description());
    }
    std::optional<QString> text = Text::strictUtf8(bytes);
    if (!text)
        throw FCPXMLConvertError::unreadableInput(path, QStringLiteral("the file is not UTF-8 text"));
    return *text;
}

DraftDocument decodeProject(const QString &path, const QString &text)
{
    try {
        return YAMLImportLogic::decodeDraftDocument(text);
    } catch (const std::exception &error) {
        QString description = QString::fromUtf8(error.what());
        if (const auto *importError = dynamic_cast<const ImportError *>(&error))
            description = importError->description();
        throw FCPXMLConvertError::unreadableInput(path, QStringLiteral("YAML decode failed: ") + description);
    }
}

// Absolute paths stand; others are files inside the workspace. "." and ".." are resolved so that
// two spellings of one file are recognised as one.
QString resolvedAssetPath(const QString &path, const QString &workspace)
{
    return QDir::cleanPath(path.startsWith(u'/') ? path : workspace + u'/' + path);
}

bool isRegularFile(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

double timelineEnd(const QList<SegmentModel> &segments)
{
    double end = 0;
    for (const SegmentModel &segment : segments) {
        const double segmentEnd = segment.targetStart + segment.duration;
        if (std::isfinite(segmentEnd))
            end = std::max(end, segmentEnd);
    }
    return end;
}

} // namespace

MediaInspection inspectMedia(const QUrl &url, AssetModelType kind)
{
    if (kind != AssetModelType::video && kind != AssetModelType::audio)
        return {};
    // A path to a pipe or a device is treated as missing: opening it could block or read without end.
    const QString path = url.toLocalFile();
    if (!isRegularFile(path))
        return {};
    const auto summary = FCPXMLSemanticPlanning::readMediaSummary(url);
    if (!summary)
        throw FCPXMLExportError::assetPreparationFailed(QStringLiteral("Failed to inspect media for ") + path
                                                        + QStringLiteral(": the file could not be read as media"));
    if (kind == AssetModelType::audio)
        return {std::nullopt, summary->durationSeconds};
    return {summary->hasAudioStream, summary->durationSeconds, summary->hasVideoStream};
}

Draft makeDraft(const DraftDocument &document, const QString &yamlText, const QUrl &workspaceURL, const QString &projectName)
{
    const QString workspace = workspaceURL.toLocalFile();
    QList<AssetModel> assets;
    QHash<QString, QString> pathsByFileName;
    for (const YAMLImportLogic::AssetReference &reference : YAMLImportLogic::assetReferences(document, yamlText)) {
        const QString path = resolvedAssetPath(reference.resolvedPath, workspace);
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(path);
        asset.type = FileExtensionClassifier::assetKind(path).value_or(AssetModelType::video);
        const MediaInspection inspection = inspectMedia(asset.fileURL, asset.type);
        asset.duration = inspection.duration.value_or(0);
        asset.hasAudioTrack = inspection.hasAudioTrack;
        // A movie file that holds sound only (an .mp4 or .mov from a recorder) is sound: as a
        // video asset the export would announce a picture it does not have.
        if (inspection.hasVideoTrack == false && inspection.hasAudioTrack == true) {
            asset.type = AssetModelType::audio;
            asset.hasAudioTrack = std::nullopt;
        }
        asset.importedAt = QDateTime::currentDateTimeUtc();
        asset.importMethod = AssetModel::ImportMethod::yamlImport;
        asset.assetVarName = reference.varName;
        assets.append(asset);

        const QString fileName = QFileInfo(path).fileName();
        const auto stored = pathsByFileName.constFind(fileName);
        if (stored != pathsByFileName.constEnd() && *stored != path)
            throw FCPXMLConvertError::duplicateAssetBasename(fileName, *stored, path);
        pathsByFileName.insert(fileName, path);
    }

    const YAMLImportLogic::ImportedSteps steps = YAMLImportLogic::makeSteps(document, pathsByFileName, assets);
    const double end = timelineEnd(steps.segments);
    Draft draft;
    draft.id = QUuid::createUuid();
    draft.name = projectName;
    draft.createdAt = draft.modifiedAt = QDateTime::currentDateTimeUtc();
    draft.width = document.settings.width.value_or(1080);
    draft.height = document.settings.height.value_or(1920);
    draft.fps = document.settings.fps.value_or(30);
    draft.frameDuration = document.settings.fps ? document.settings.frameDuration : std::nullopt;
    draft.duration = document.settings.duration ? std::max(end, *document.settings.duration) : end;
    draft.timeline = TrackRowModel::groupSegmentsIntoTracks(steps.segments, assets, steps.trackZIndices.hash(),
                                                            steps.trackVolumes.hash());
    return draft;
}

QUrl fcpxmlOutputURL(const QUrl &url)
{
    return FCPXMLMediaFiles::withExtension(url, QStringLiteral("fcpxml"), {QStringLiteral("fcpxml")});
}

namespace {

// A draft that passed the preflight, with the warnings it gave.
struct CheckedDraft {
    Draft draft;
    QStringList warnings;
};

CheckedDraft checkedDraft(const QrvymlToFcpxmlRequest &request)
{
    const QString inputPath = request.inputYamlURL.toLocalFile();
    const QString text = readProjectText(inputPath);
    const DraftDocument document = decodeProject(inputPath, text);
    const QUrl workspace = request.workspaceURL.value_or(QUrl::fromLocalFile(QFileInfo(inputPath).absolutePath()));
    Draft draft = makeDraft(document, text, workspace, FCPXMLMediaFiles::fileStem(inputPath));

    FCPXMLPreflightResult preflight = FCPXMLSemanticPlanning::preflight(draft, request.options);
    if (!preflight.errors.isEmpty())
        throw FCPXMLConvertError::preflightErrors(preflight.errors);
    if (request.strict && !preflight.warnings.isEmpty())
        throw FCPXMLConvertError::strictPreflightWarnings(preflight.warnings);
    return {std::move(draft), std::move(preflight.warnings)};
}

QCoro::Task<QrvymlToFcpxmlResult> writeFcpxml(QrvymlToFcpxmlRequest request, CheckedDraft checked)
{
    const Draft &draft = checked.draft;
    // A bundle's document and generated media are staged in a private folder of our own until
    // the bundle writer has placed them; the folder goes with this run, whatever its end.
    std::optional<QTemporaryDir> staging;
    QUrl location;
    if (request.bundle) {
        staging.emplace(QDir::tempPath() + QStringLiteral("/quorvel-fcpxml-bundle-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!staging->isValid())
            throw FileSystemError::fromErrno(staging->path(), QStringLiteral("create folder"));
        location = QUrl::fromLocalFile(staging->filePath(FCPXMLMediaFiles::fileStem(request.outputFcpxmlURL.toLocalFile())
                                                         + QStringLiteral(".fcpxml")));
    } else {
        location = fcpxmlOutputURL(request.outputFcpxmlURL);
    }

    const FCPXMLAssetPreparationResult prepared = co_await FCPXMLAssetPreparation::prepare(draft, request.options, location);
    const FCPXMLSemanticPlan plan =
        FCPXMLSemanticPlanning::build(draft, request.options, {.preparedMedia = prepared, .skipPreflight = true});
    if (request.strict && !plan.warnings.isEmpty())
        throw FCPXMLConvertError::strictPreflightWarnings(plan.warnings);
    const QByteArray bytes = FCPXMLSemanticWriter::write(plan);
    QrvymlToFcpxmlResult result{location, checked.warnings + plan.warnings};

    if (request.bundle) {
        const FCPXMLBundleWriter::Result bundle = FCPXMLBundleWriter::writeBundle(bytes, request.outputFcpxmlURL, request.linkAssets);
        result.outputURL = bundle.bundleURL;
        result.warnings += bundle.warnings;
        co_return result;
    }
    const QString path = location.toLocalFile();
    FCPXMLMediaFiles::createParentFolder(path);
    try {
        AtomicFile::write(path, bytes);
    } catch (const FileSystemError &error) {
        throw FCPXMLExportError::xmlWriteFailed(QStringLiteral("Failed to write FCPXML file at ") + path + QStringLiteral(": ")
                                                + error.description());
    }
    co_return result;
}

} // namespace

// Not a coroutine: a project that cannot be exported is refused at the call, before any task
// exists, so that a caller blocked on the task (QCoro::waitFor's loop never ends when the task
// throws) still hears the refusal.
QCoro::Task<QrvymlToFcpxmlResult> runQrvymlToFcpxml(QrvymlToFcpxmlRequest request)
{
    CheckedDraft checked = checkedDraft(request);
    return writeFcpxml(std::move(request), std::move(checked));
}

} // namespace quorvel::FCPXMLConvertPipeline
