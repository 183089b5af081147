/*
 * Builds the duplicate-key error, whose keys go both into its text and into the object.
 */
#include "Quorvel/editor/project-view-model/AssetLifecycleErrors.h"

#include "platform/foundation/UuidText.h"

#include <QStringList>

namespace quorvel {

PipelineAssetUpdateConsistencyError PipelineAssetUpdateConsistencyError::duplicateAssetKeys(QList<QUuid> keys)
{
    // The texts are made first, since the keys are moved away below.
    QStringList texts;
    for (const QUuid &key : std::as_const(keys))
        texts.append(uuidText(key));
    return PipelineAssetUpdateConsistencyError(
        QStringLiteral("Finalized asset batch contained duplicate asset keys: ") + texts.join(QStringLiteral(", ")),
        std::move(keys));
}

} // namespace quorvel
