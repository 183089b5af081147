/*
 * Copies the projection field by field into a new Draft, with its own tracks and the caller's
 * assets together under `timeline`; fields not assigned here keep Draft's defaults.
 */
#include "Quorvel/editor/store/EditorOwnedDraftProjection.h"

namespace quorvel {

Draft EditorOwnedDraftProjection::toDraft(const QList<AssetModel> &assets) const
{
    Draft draft;
    draft.id = id;
    draft.name = name;
    draft.createdAt = createdAt;
    draft.modifiedAt = modifiedAt;
    draft.width = width;
    draft.height = height;
    draft.fps = fps;
    draft.duration = duration;
    draft.timeline.tracks = tracks;
    draft.timeline.assets = assets;
    draft.yamlOrder = yamlOrder;
    draft.frameDuration = frameDuration;
    return draft;
}

} // namespace quorvel
