#include "Quorvel/editor/store/state/CaptionOverlayCache.h"

namespace quorvel {

CaptionOverlayCacheError::CaptionOverlayCacheError(Case errorCase, QString token)
    : m_case(errorCase), m_token(std::move(token))
{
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
