#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"
#include "platform/foundation/QuorvelError.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

namespace quorvel {

struct DraftDocument;

// The errors of the conversion commands that make a conversion impossible.
class FCPXMLConvertError : public QuorvelError {
public:
    enum class Kind { preflightErrors, strictPreflightWarnings, unreadableInput, duplicateAssetBasename };

    static FCPXMLConvertError preflightErrors(const QStringList &errors);
    static FCPXMLConvertError strictPreflightWarnings(const QStringList &warnings);
    static FCPXMLConvertError unreadableInput(const QString &path, const QString &reason);
    static FCPXMLConvertError duplicateAssetBasename(const QString &fileName, const QString &firstPath, const QString &secondPath);

    Kind kind() const { return m_kind; }
    // The preflight's errors or warnings; the file name and both paths of a duplicate name.
    const QStringList &messages() const { return m_messages; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    FCPXMLConvertError(Kind kind, const QString &description, QStringList messages = {});
    Kind m_kind;
    QStringList m_messages;
};

// Project YAML to FCPXML (one file or a bundle), and FCPXML to project YAML with optional media
// materialisation into a workspace.
namespace FCPXMLConvertPipeline {

struct QrvymlToFcpxmlRequest {
    QUrl inputYamlURL;
    QUrl outputFcpxmlURL;
    // Relative asset paths resolve against it; absent: the folder holding the input.
    std::optional<QUrl> workspaceURL;
    FCPXMLSemanticExportOptions options;
    // Warnings of the preflight or of the plan fail the conversion.
    bool strict = false;
    bool bundle = false;
    // In a bundle, hard-link media instead of copying them.
    bool linkAssets = false;
};

struct QrvymlToFcpxmlResult {
    QUrl outputURL;
    // The preflight's warnings, then the plan's, then the bundle writer's.
    QStringList warnings;
};

// Throws FCPXMLConvertError, the YAML step conversion's ImportError, FCPXMLExportError,
// FCPXMLBundleWriter::BundleError and FileSystemError. A project that cannot be read or that the
// preflight refuses is refused by the call itself, before a task exists; later failures come
// through the task. Nothing is written before the document but the generated media; a bundle's
// staging folder is removed on every path.
QCoro::Task<QrvymlToFcpxmlResult> runQrvymlToFcpxml(QrvymlToFcpxmlRequest request);

// The draft of a decoded project: assets from the document's references (resolved against the
// workspace, inspected), steps turned into segments, the timeline grouped into tracks. Throws
// duplicateAssetBasename when two different files share a file name, since step media is found
// by file name.
Draft makeDraft(const DraftDocument &document, const QString &yamlText, const QUrl &workspaceURL, const QString &projectName);

// The length in seconds (none when not finite) of a video or audio file, and for video whether it
// holds sound and whether it holds picture. Other kinds, and paths that are no regular file, give
// none of them. Throws FCPXMLExportError::assetPreparationFailed when the file cannot be read as
// media.
struct MediaInspection {
    std::optional<bool> hasAudioTrack;
    std::optional<double> duration;
    std::optional<bool> hasVideoTrack;
};
MediaInspection inspectMedia(const QUrl &url, AssetModelType kind);

// The document location without a bundle: kept for ".fcpxml" (any case), else with that extension.
QUrl fcpxmlOutputURL(const QUrl &url);

struct FcpxmlToQrvymlRequest {
    QUrl inputFcpxmlURL;
    QUrl outputQrvymlURL;
    std::optional<QString> projectSelection;
    std::optional<QUrl> materializeAssetsDirectory;
    bool linkAssets = false;
    // Carried for the caller; the conversion itself does not read it.
    bool strict = false;
};

struct FcpxmlToQrvymlResult {
    QUrl outputURL;
    FCPXMLConversionReport report;
};

// Throws FCPXMLConvertError (unreadable input) and FCPXMLImportError; a failure of the output
// steps is the report's last finding, a failed one at "(output)", and no output file is left.
FcpxmlToQrvymlResult runFcpxmlToQrvyml(const FcpxmlToQrvymlRequest &request,
                                       const FCPXMLNativeMappings &mappings = FCPXMLNativeMappings::native());

// The output location: kept for ".qrvyml", ".yaml" and ".yml" (any case), else ".qrvyml".
QUrl qrvymlOutputURL(const QUrl &url);

// Brings every asset of the draft into <workspace>/assets/<kind>/ (hard link or copy) and points
// it there by a workspace-relative path. Every regular file that is media by its extension or its
// contents is placed, replacing what holds its name there; anything else is reported and left
// out. Throws FileSystemError.
Draft materializeAssets(const Draft &draft, const QUrl &workspace, bool linkAssets, QList<FCPXMLConversionFinding> &findings);
// "assets/<folder>/<name>", else with "_2", "_3", ..., among the paths of this run only.
QString uniqueAssetPath(const QString &folder, const QString &fileName, QSet<QString> &used);
QList<AssetModel> replacingAssets(const QList<AssetModel> &assets, const QHash<QUuid, AssetModel> &replacements);

} // namespace FCPXMLConvertPipeline

} // namespace quorvel
