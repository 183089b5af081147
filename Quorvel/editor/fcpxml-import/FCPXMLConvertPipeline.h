#pragma once

#include "Quorvel/editor/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include <QUrl>

#include <stdexcept>

namespace quorvel {

// The errors of the conversion commands that make a conversion impossible.
class FCPXMLConvertError : public std::runtime_error {
public:
    enum class Kind { unreadableInput };

    static FCPXMLConvertError unreadableInput(const QString &path, const QString &reason);

    Kind kind() const { return m_kind; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    FCPXMLConvertError(Kind kind, const QString &description);
    Kind m_kind;
};

// FCPXML to project YAML, with optional media materialisation into a workspace.
namespace FCPXMLConvertPipeline {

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
// it there by a workspace-relative path. Only regular media files are placed; a name already
// taken on disk by another file is skipped for the next, never replaced. Throws FileSystemError.
Draft materializeAssets(const Draft &draft, const QUrl &workspace, bool linkAssets, QList<FCPXMLConversionFinding> &findings);
// "assets/<folder>/<name>", else with "_2", "_3", ...; `taken` rejects names already on disk.
QString uniqueAssetPath(const QString &folder, const QString &fileName, QSet<QString> &used,
                        const std::function<bool(const QString &)> &taken = {});
QList<AssetModel> replacingAssets(const QList<AssetModel> &assets, const QHash<QUuid, AssetModel> &replacements);

} // namespace FCPXMLConvertPipeline

} // namespace quorvel
