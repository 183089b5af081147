/*
 * Defines equality and hashing for overlay records, and the two cache errors with their messages.
 */
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"

#include <QHashFunctions>

namespace quorvel {

bool CaptionOverlayAsset::operator==(const CaptionOverlayAsset &other) const
{
    // Width and height are compared one by one because QSizeF's own equality is fuzzy.
    return segmentID == other.segmentID && assetKey == other.assetKey && token == other.token && url == other.url
           && duration == other.duration && videoSize.width() == other.videoSize.width()
           && videoSize.height() == other.videoSize.height();
}

size_t qHash(const CaptionOverlayAsset &asset, size_t seed)
{
    // Whether a key is present is hashed separately, since an absent key and a null one would
    // otherwise feed in the same value though they compare unequal.
    return qHashMulti(seed, asset.segmentID, asset.assetKey.has_value(), asset.assetKey.value_or(QUuid()), asset.token, asset.url,
                      asset.duration, asset.videoSize.width(), asset.videoSize.height());
}

CaptionOverlayCacheError::CaptionOverlayCacheError(Case errorCase, QString token)
    : m_case(errorCase), m_token(std::move(token))
{
    // Stored once the case and token are set, so what() can return a pointer that lives as long as
    // the error, without allocating.
    m_what = description().toUtf8();
}

CaptionOverlayCacheError CaptionOverlayCacheError::cacheMiss(const QString &token)
{
    return CaptionOverlayCacheError(Case::cacheMiss, token);
}

CaptionOverlayCacheError CaptionOverlayCacheError::segmentNotRenderable()
{
    return CaptionOverlayCacheError(Case::segmentNotRenderable, {});
}

QString CaptionOverlayCacheError::description() const
{
    if (m_case == Case::segmentNotRenderable)
        return QStringLiteral("Segment does not require video rendering");
    return QStringLiteral("CaptionOverlayCache: Cache miss for token %1. Asset must be written ahead of time using write().")
        .arg(m_token);
}

} // namespace quorvel
