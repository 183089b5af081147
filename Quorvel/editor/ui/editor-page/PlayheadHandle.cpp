#include "Quorvel/editor/ui/editor-page/PlayheadHandle.h"

#include "platform/imagefilters/ShadowBlur.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QPaintDevice>
#include <QPainter>

#include <map>

namespace quorvel {

namespace {

// Room round the box for the shadow's spread.
constexpr double kShadowMargin = 4;
constexpr double kShadowBlur = 2;
constexpr double kShadowOffsetY = 1;

// The soft black shadow of one part at the painter's pixel density, box and margin included. The
// shadow does not depend on the handle's colour, so each part's is made once per density.
const QImage &partShadow(int part, const QPainterPath &path, double devicePixelRatio)
{
    static std::map<std::pair<int, int>, QImage> shadows;
    const std::pair<int, int> key{part, qRound(devicePixelRatio * 100)};
    auto found = shadows.find(key);
    if (found != shadows.end())
        return found->second;
    const QSizeF size(PlayheadHandle::width + 2 * kShadowMargin, PlayheadHandle::height + 2 * kShadowMargin);
    QImage shape((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(devicePixelRatio);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path.translated(kShadowMargin, kShadowMargin), Qt::black);
    }
    QImage shadow = blurredShadow(shape, QColor::fromRgbF(0, 0, 0, 0.3), kShadowBlur * devicePixelRatio);
    shadow.setDevicePixelRatio(devicePixelRatio);
    return shadows.emplace(key, std::move(shadow)).first->second;
}

} // namespace

QPainterPath PlayheadHandle::pointerPath()
{
    QPainterPath path;
    path.moveTo(width * 0.5, height);
    path.lineTo(width * 0.25, height / 2.5);
    path.lineTo(width * 3 * 0.25, height / 2.5);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QRectF PlayheadHandle::barRect()
{
    return {0, (height - barHeight) / 2, width, barHeight};
}

QRectF PlayheadHandle::paintedRect(const QRectF &box)
{
    return box.adjusted(-kShadowMargin, -kShadowMargin + kShadowOffsetY, kShadowMargin, kShadowMargin + kShadowOffsetY);
}

void PlayheadHandle::draw(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.setPen(Qt::NoPen);
    QPainterPath bar;
    bar.addPath(continuousRoundedRect(barRect(), barCornerRadius));
    // Back to front, each part over its own shadow: black at 0.3, blurred 2 points, 1 point down.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPainterPath parts[] = {pointerPath(), bar};
    const QRectF shadowBox = paintedRect(QRectF(0, 0, width, height));
    for (int part = 0; part < 2; ++part) {
        painter.drawImage(shadowBox, partShadow(part, parts[part], ratio));
        painter.fillPath(parts[part], color);
    }
    painter.restore();
}

} // namespace quorvel
