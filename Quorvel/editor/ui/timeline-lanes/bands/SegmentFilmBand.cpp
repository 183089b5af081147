/*
 * Manages the film look of a clip: a band along the top and bottom edges and, for the magnetic
 * form, perforations and frame dividers. The layers belong to m_host and are found by name each
 * time, so no pointers to them are kept here. showBands and showDecorations create what is missing
 * and set its visibility, while layout only places layers that already exist and so has to come
 * after them. hide keeps the layers in the host for the next showing.
 */
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentFilmBand.h"

#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"

#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

const QString filmTopPerforationName = QStringLiteral("SegmentFilmstripTopPerforationLayer");
const QString filmBottomPerforationName = QStringLiteral("SegmentFilmstripBottomPerforationLayer");
const QString filmDividerName = QStringLiteral("SegmentFilmstripFrameDividerLayer");

} // namespace

// Returns the first match, or null, so these names must stay unique among the host's sublayers.
layers::Layer::Ptr SegmentFilmBand::sublayerNamed(const QString &name) const
{
    for (const layers::Layer::Ptr &layer : m_host.sublayers())
        if (layer->name() == name)
            return layer;
    return nullptr;
}

void SegmentFilmBand::showBands(const layers::Layer::Ptr &filmstrip, const QColor &color, bool shown)
{
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName}) {
        const layers::Layer::Ptr band = ensureBand(name, filmstrip, color);
        band->setHidden(!shown);
        // Set again here because ensureBand applies the colour only to a band it has just made.
        band->setBackgroundColor(color);
    }
}

void SegmentFilmBand::layout(double bandHeight, double inner, bool magnetic)
{
    const double w = m_host.bounds().width();
    const double h = m_host.bounds().height();
    if (const layers::Layer::Ptr top = sublayerNamed(segmentband::topBandName)) {
        top->setFrame(QRectF(0, 0, w, bandHeight));
        top->setCornerRadius(inner);
        // Only the corners on the clip's outer edge are rounded; the edge facing the film stays
        // square. The bottom band mirrors this.
        top->setMaskedCorners(layers::minXMinYCorner | layers::maxXMinYCorner);
    }
    if (const layers::Layer::Ptr bottom = sublayerNamed(segmentband::bottomBandName)) {
        // Clamped so that a clip lower than its band keeps it at the top: with h 3 and a band of
        // 5, y is 0 and not -2.
        bottom->setFrame(QRectF(0, std::max(0.0, h - bandHeight), w, bandHeight));
        bottom->setCornerRadius(inner);
        bottom->setMaskedCorners(layers::minXMaxYCorner | layers::maxXMaxYCorner);
    }
    if (magnetic)
        layoutDecorations(bandHeight);
}

double SegmentFilmBand::bandHeight(bool magnetic) const
{
    if (magnetic)
        return 5;
    // Takes 18 percent of the height, held between 3 and 10: a height of 10 gives 3, 40 gives 7.2
    // and 100 gives 10.
    return std::max(3.0, std::min(10.0, m_host.bounds().height() * 0.18));
}

QColor SegmentFilmBand::bandColor(bool magnetic) const
{
    if (magnetic)
        return segmentband::black(0.2);
    const std::optional<QColor> &fill = m_host.backgroundColor();
    if (!fill || !fill->isValid())
        return segmentband::white(0.85);
    const QColor rgb = fill->toRgb();
    // Moves each channel 32 percent of the way to white, so 0.5 becomes 0.66 and 1 stays 1. The
    // fill's own alpha is dropped in favour of 0.9.
    const auto toWhite = [](double c) { return float(c + (1 - c) * 0.32); };
    return QColor::fromRgbF(toWhite(rgb.redF()), toWhite(rgb.greenF()), toWhite(rgb.blueF()), 0.9f);
}

layers::Layer::Ptr SegmentFilmBand::ensureBand(const QString &name, const layers::Layer::Ptr &filmstrip, const QColor &color)
{
    if (layers::Layer::Ptr found = sublayerNamed(name))
        return found;
    auto band = layers::Layer::make();
    band->setName(name);
    band->setMasksToBounds(true);
    band->setBackgroundColor(color);
    const auto &children = m_host.sublayers();
    const auto at = std::find(children.begin(), children.end(), filmstrip);
    // A new band goes directly above the filmstrip: with the filmstrip at index 2 it is inserted
    // at 3. If the filmstrip isn't among the host's sublayers, the band goes to the very back.
    m_host.insertSublayer(band, at == children.end() ? 0 : std::size_t(at - children.begin()) + 1);
    return band;
}

// Picks the layer to stack decorations on, falling back from the bottom band to the top band and
// then to the filmstrip itself.
layers::Layer::Ptr SegmentFilmBand::decorationAnchor(const layers::Layer::Ptr &filmstrip) const
{
    if (layers::Layer::Ptr bottom = sublayerNamed(segmentband::bottomBandName))
        return bottom;
    if (layers::Layer::Ptr top = sublayerNamed(segmentband::topBandName))
        return top;
    return filmstrip;
}

// Finds or makes a decoration. The above argument counts only on creation, so a layer that exists
// keeps its place in the stack. With existingOnly set, a missing layer gives null, which callers
// must check. A layer of that name that isn't a ShapeLayer counts as missing.
std::shared_ptr<layers::ShapeLayer> SegmentFilmBand::decorationShapeLayer(const QString &name, bool existingOnly,
                                                                          const layers::Layer::Ptr &above)
{
    if (auto found = std::dynamic_pointer_cast<layers::ShapeLayer>(sublayerNamed(name)))
        return found;
    if (existingOnly)
        return nullptr;
    auto shape = layers::ShapeLayer::make();
    shape->setName(name);
    shape->setContentsScale(m_deviceScale);
    shape->setMasksToBounds(true);
    shape->setFillColor(segmentband::black(0.34));
    shape->setStrokeColor(segmentband::white(0.12));
    shape->setLineWidth(1);
    std::size_t index = 0;
    if (above) {
        const auto &children = m_host.sublayers();
        const auto at = std::find(children.begin(), children.end(), above);
        if (at != children.end())
            index = std::size_t(at - children.begin()) + 1;
    }
    m_host.insertSublayer(shape, index);
    return shape;
}

void SegmentFilmBand::showDecorations(const layers::Layer::Ptr &above, bool hidden)
{
    const auto top = decorationShapeLayer(filmTopPerforationName, false, above);
    // Each new decoration is anchored to the one before it, which stacks them in the order top,
    // bottom, divider.
    const auto bottom = decorationShapeLayer(filmBottomPerforationName, false, top ? top : above);
    const auto divider = decorationShapeLayer(filmDividerName, false, bottom ? bottom : (top ? top : above));
    for (const auto &layer : {top, bottom, divider})
        layer->setHidden(hidden);
    // The shared maker gives every decoration a fill; the divider consists of lines only, so its
    // fill is removed.
    divider->setFillColor(std::nullopt);
    divider->setStrokeColor(segmentband::white(0.13));
    divider->setLineWidth(1);
}

void SegmentFilmBand::layoutDecorations(double bandHeight)
{
    const QRectF bounds = m_host.bounds();
    const double w = bounds.width();
    const double h = bounds.height();
    const auto perforations = {std::pair{filmTopPerforationName, 0.0},
                               std::pair{filmBottomPerforationName, std::max(0.0, h - bandHeight)}};
    for (const auto &[name, y] : perforations) {
        // Asks for existing layers only, so a layout pass never adds decorations to a clip that
        // hasn't shown them.
        if (const auto layer = decorationShapeLayer(name, true, nullptr)) {
            layer->setFrame(QRectF(0, y, w, bandHeight));
            layer->setPath(filmPerforationPath(layer->bounds()));
            layer->setFillColor(segmentband::black(0.38));
        }
    }
    if (const auto divider = decorationShapeLayer(filmDividerName, true, nullptr)) {
        divider->setFrame(bounds);
        divider->setPath(filmFrameDividerPath(bounds));
    }
}

void SegmentFilmBand::hide()
{
    for (const QString &name : {segmentband::topBandName, segmentband::bottomBandName, filmTopPerforationName,
                                filmBottomPerforationName, filmDividerName})
        if (const layers::Layer::Ptr layer = sublayerNamed(name))
            layer->setHidden(true);
}

QPainterPath filmPerforationPath(const QRectF &rect)
{
    QPainterPath path;
    // Written as a negated comparison so that a NaN size also ends in an empty path.
    if (!(rect.width() > 4) || !(rect.height() > 0))
        return path;
    // Centres holes 3 high: a band of 5 puts them from y 1 to 4. The top margin never falls below
    // 1.
    const double top = std::max(1.0, (rect.height() - 3) / 2);
    // Holes 4 wide with gaps of 4: a width of 20 gives holes at 4 and 12. The last one may run
    // past the right edge, where the layer's mask cuts it off.
    for (double x = 4; x < rect.width(); x += 8)
        path.addRoundedRect(QRectF(x, top, 4, 3), 1, 1);
    return path;
}

QPainterPath filmFrameDividerPath(const QRectF &rect)
{
    QPainterPath path;
    if (!(rect.width() > 40) || !(rect.height() > 0))
        return path;
    // Lines fall strictly inside the width: 100 gives lines at 40 and 80, and 120 gives the same
    // two, with none on the right edge.
    for (double x = 40; x < rect.width(); x += 40) {
        path.moveTo(x, 0);
        path.lineTo(x, rect.height());
    }
    return path;
}

} // namespace quorvel
