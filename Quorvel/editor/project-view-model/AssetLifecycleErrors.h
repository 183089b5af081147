#pragma once

#include "shared/runtimes/UserFacingError.h"

#include <QList>
#include <QUuid>

namespace quorvel {

// An update batch of the asset lifecycle named one asset more than once; nothing of it applies.
class PipelineAssetUpdateConsistencyError : public UserFacingError {
public:
    enum class Case { duplicateAssetKeys };
    // "Finalized asset batch contained duplicate asset keys: " and the keys.
    static PipelineAssetUpdateConsistencyError duplicateAssetKeys(QList<QUuid> keys);
    Case errorCase() const { return Case::duplicateAssetKeys; }
    const QList<QUuid> &keys() const { return m_keys; }
    bool descriptionIsUserFacing() const override { return false; }

private:
    PipelineAssetUpdateConsistencyError(const QString &description, QList<QUuid> keys)
        : UserFacingError(description), m_keys(std::move(keys))
    {
    }
    QList<QUuid> m_keys;
};

} // namespace quorvel
