#pragma once

#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"

#include <QByteArray>
#include <QSize>

#include <optional>

namespace quorvel {

// The "asset-previews" module's interface: the asset previews' drawing, with Qt's image readers
// and writers and FFmpeg's decoders, which no other part of the background agent links.
class AssetPreviewDrawing {
public:
    virtual ~AssetPreviewDrawing() = default;

    virtual std::optional<QSize> imagePixelSize(const QByteArray &data) const = 0;
    virtual std::optional<FinalCutBrokerAssetThumbnailService::EncodedThumbnail>
    generateThumbnail(const FinalCutBrokerAssetThumbnailService::ThumbnailSource &source, int maxPixelSize) const = 0;

    // The module's object, loaded on first use. Throws LoadableModuleError.
    static const AssetPreviewDrawing &module();
};

} // namespace quorvel
