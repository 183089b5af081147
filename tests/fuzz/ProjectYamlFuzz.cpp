// A project YAML that an agent wrote into the workspace: decoded into the document, its steps
// converted into segments against a few project assets (so each way a step can name its media
// is tried), and its asset references read in written order.

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace quorvel;

namespace {

AssetModel asset(const char *key, const char *path, AssetModelType type, bool external)
{
    AssetModel fields;
    fields.assetKey = QUuid::fromString(QLatin1String(key));
    fields.fileURL = QUrl::fromLocalFile(QString::fromUtf8(path));
    fields.type = type;
    fields.isExternalPathReference = external;
    fields.duration = 10;
    return AssetModel::make(fields);
}

const QList<AssetModel> &projectAssets()
{
    static const QList<AssetModel> assets = {
        asset("6f9619ff-8b86-d011-b42d-00c04fc964f1", "/workspace/assets/video/clip.mp4", AssetModelType::video, false),
        asset("6f9619ff-8b86-d011-b42d-00c04fc964f2", "/media/assets/broll/x.mp4", AssetModelType::video, true),
        asset("6f9619ff-8b86-d011-b42d-00c04fc964f3", "/tmp/loose/music.m4a", AssetModelType::audio, false),
    };
    return assets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const DraftDocument document = YAMLImportLogic::decodeDraftDocument(text);
        YAMLImportLogic::makeSteps(document, {{QStringLiteral("clip.mp4"), QStringLiteral("assets/video/clip.mp4")}}, projectAssets());
        YAMLImportLogic::assetReferences(document, text);
    } catch (const std::exception &) {
    }
    return 0;
}
