/*
 * Fetches the preview drawing from its loadable module, so that callers need not link it.
 */
#include "final-cut-agent/broker/AssetPreviewDrawing.h"

#include "platform/foundation/LoadableModule.h"

namespace quorvel {

const AssetPreviewDrawing &AssetPreviewDrawing::module()
{
    return loadModuleInterface<AssetPreviewDrawing>("asset-previews", "quorvel_asset_previews");
}

} // namespace quorvel
