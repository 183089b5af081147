// The "asset-previews" module: the drawing of the broker's asset previews.

#include "final-cut-agent/broker/AssetPreviewDrawing.h"
#include "platform/foundation/LoadableModule.h"

namespace quorvel {

namespace {

using Service = FinalCutBrokerAssetThumbnailService;

class QtAssetPreviewDrawing final : public AssetPreviewDrawing {
public:
    std::optional<QSize> imagePixelSize(const QByteArray &data) const override
    {
        return Service::decodedImagePixelSize(data);
    }
    std::optional<Service::EncodedThumbnail> generateThumbnail(const Service::ThumbnailSource &source,
                                                               int maxPixelSize) const override
    {
        return Service::drawThumbnail(source, maxPixelSize);
    }
};

} // namespace

} // namespace quorvel

QUORVEL_MODULE_ENTRY const quorvel::AssetPreviewDrawing *quorvel_asset_previews()
{
    static const quorvel::QtAssetPreviewDrawing drawing;
    return &drawing;
}
