/*
 * Paints a project's card picture and fetches that picture while the card is on screen. appear()
 * starts a load under a cancellation token of its own, disappear() cancels that token, and a
 * finished load stores the picture and asks for a repaint. m_appearance marks a running load and
 * m_thumbnailImage a picture already held; either one makes appear() do nothing. Painting works
 * from the current members alone: background, picture or symbol, scrim and badge, then rounded
 * corners and outline if a radius is set.
 */
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace PickerPainting;

ProjectThumbnailView::ProjectThumbnailView(Project project, QWidget *parent)
    : QWidget(parent), m_project(std::move(project)), m_key(ProjectPicker::thumbnailKey(m_project.id))
{
    // A card rebuilt for a project seen before draws its picture in its first frame.
    m_thumbnailImage = ProjectThumbnails::cache().image(m_key);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProjectThumbnailView::~ProjectThumbnailView() = default;

void ProjectThumbnailView::appear()
{
    // A load that ends without a picture clears m_appearance and leaves m_thumbnailImage empty, so
    // the next appearance tries again.
    if (m_appearance || m_thumbnailImage)
        return;
    CancellationToken appearance;
    m_appearance = appearance;
    m_tasks.start([this, appearance] { return loadThumbnail(appearance); });
}

void ProjectThumbnailView::disappear()
{
    // The member is emptied before the cancel, so whatever the cancellation sets off already sees
    // no running load, and a later appear() starts with a fresh token.
    if (m_appearance)
        std::exchange(m_appearance, std::nullopt)->cancel();
}

QCoro::Task<> ProjectThumbnailView::loadThumbnail(CancellationToken appearance)
{
    // Looked up again because a prefetch may have filled the cache since the constructor asked.
    if (std::optional<QImage> cached = ProjectThumbnails::cache().image(m_key)) {
        m_thumbnailImage = std::move(cached);
        m_appearance.reset();
        update();
        emit thumbnailChanged();
        co_return;
    }
    // The view's teardown ends this appearance's wait too.
    CancellationRegistration teardown(m_tasks.token(), [appearance]() mutable { appearance.cancel(); });
    QCoro::Task<std::optional<QImage>> loading =
        unlessCancelled(ProjectThumbnails::loadThroughLimiter(m_project), appearance);
    std::optional<QImage> picture = co_await std::move(loading);
    // A load whose view left the screen meanwhile changes nothing, the cache included; its file
    // is still written, for the next load to read.
    if (m_tasks.token().isCancelled() || appearance.isCancelled())
        co_return;
    if (picture)
        ProjectThumbnails::cache().insert(m_key, *picture);
    // This cannot clear a newer load's token: appear() refuses to start a second load while one is
    // set, and a load ended by disappear() has already returned above.
    m_appearance.reset();
    m_thumbnailImage = std::move(picture);
    update();
    emit thumbnailChanged();
}

QString ProjectThumbnailView::segmentsText(const Project &project)
{
    // Summed over all tracks: tracks with 3, 0 and 2 segments give "5 segments".
    qsizetype segments = 0;
    for (const TrackRowModel &track : project.draft.timeline.tracks)
        segments += track.segments.size();
    return QString::number(segments) + QStringLiteral(" segments");
}

QString ProjectThumbnailView::assetsText(const Project &project)
{
    return QString::number(project.draft.timeline.assets.size()) + QStringLiteral(" assets");
}

double ProjectThumbnailView::placeholderHue(const QString &key)
{
    // The fixed seed keeps Qt's per-process random seed out of the hue. The signed value may be
    // negative, so the remainder is taken first and then made positive: -725 % 360 is -5, giving
    // 5/360. Taking the absolute value first would overflow for the smallest qint64. The result
    // stays below 1.
    const auto hash = static_cast<qint64>(qHash(key, 0));
    return double(std::llabs(hash % 360)) / 360.0;
}

void ProjectThumbnailView::setCardFrame(double cornerRadius)
{
    // A negative radius becomes 0, which paintEvent takes as a plain rectangle without an outline.
    m_cornerRadius = std::max(0.0, cornerRadius);
    update();
}

void ProjectThumbnailView::setOutlineHover(double hover)
{
    hover = std::clamp(hover, 0.0, 1.0);
    // Compared after clamping, so a value of 1.2 on a card already at 1 causes no repaint.
    if (hover == m_outlineHover)
        return;
    m_outlineHover = hover;
    update();
}

void ProjectThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_cornerRadius <= 0) {
        paintLayers(painter, rect());
        return;
    }
    // The layers drawn apart and cut to the rounded shape with a soft edge: a clip path would
    // leave the corners jagged.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, so a 200 by 150 widget at ratio 2 gets a 400 by 300 image. With the
    // ratio set on the image, the painters still work in widget coordinates.
    QImage layers((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layers.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, so both images must be cleared before they are
    // painted on.
    layers.fill(Qt::transparent);
    QImage shape(layers.size(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        // The block ends this painter before `shape` is read; the next block does the same for
        // `layers`.
        QPainter mask(&shape);
        mask.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addPath(continuousRoundedRect(QRectF(rect()), m_cornerRadius));
        mask.fillPath(rounded, Qt::black);
    }
    {
        QPainter inner(&layers);
        paintLayers(inner, rect());
        // Keeps the layers in proportion to the shape's alpha: whole inside, gone outside, half at
        // an edge pixel that is half covered. The black of the shape therefore never shows.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.drawImage(QPointF(0, 0), shape);
    }
    painter.drawImage(QPointF(0, 0), layers);
    // Drawn after the cut and straight onto the widget, so the mask does not thin the outline.
    paintCardFrame(painter);
}

void ProjectThumbnailView::paintCardFrame(QPainter &painter) const
{
    // Mixes each channel, alpha included, in a straight line: from 0.2 to 0.6 at a hover of 0.25
    // gives 0.3.
    const auto blend = [this](const QColor &rest, const QColor &lit) {
        const double t = m_outlineHover;
        const auto mix = [t](double a, double b) { return float(a + (b - a) * t); };
        return QColor::fromRgbF(mix(rest.redF(), lit.redF()), mix(rest.greenF(), lit.greenF()), mix(rest.blueF(), lit.blueF()),
                                mix(rest.alphaF(), lit.alphaF()));
    };
    // A pen of width 1 is centred on its path, so the half-point inset keeps the whole stroke
    // inside the widget. The radius below shrinks by the same half to stay parallel to the card's
    // corner.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient stroke(edge.topLeft(), edge.bottomRight());
    stroke.setColorAt(0, blend(white(0.15), cyan(0.5)));
    stroke.setColorAt(1, blend(white(0.05), purple(0.3)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(stroke), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(edge, std::max(0.0, m_cornerRadius - 0.5)));
}

// Expects bounds that start at (0, 0), as rect() does, because the badge is placed from the height
// and a fixed left margin. The order of painting matters: the scrim has to lie over the picture
// and under the badge.
void ProjectThumbnailView::paintLayers(QPainter &painter, const QRectF &bounds) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(bounds);

    const double hue = placeholderHue(m_key);
    QLinearGradient placeholder(bounds.topLeft(), bounds.bottomRight());
    placeholder.setColorAt(0, QColor::fromHsvF(float(hue), 0.45f, 0.35f));
    // The second hue wraps round the colour circle, since fromHsvF accepts only 0 to 1: 0.95 +
    // 0.15 becomes 0.10.
    placeholder.setColorAt(1, QColor::fromHsvF(float(std::fmod(hue + 0.15, 1.0)), 0.55f, 0.25f));
    painter.fillRect(bounds, placeholder);

    if (m_thumbnailImage && !m_thumbnailImage->isNull()) {
        // Scaled to fill, centred, the overflow cut.
        const QSizeF picture = QSizeF(m_thumbnailImage->size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 by 300 picture in a 200 by 200 card becomes about 267 by 200, and the clip set
        // above cuts some 33 from each side.
        const QRectF target(bounds.center() - QPointF(picture.width() / 2, picture.height() / 2), picture);
        painter.drawImage(target, *m_thumbnailImage);
    } else {
        // The placeholder symbol is sized as the picture is: scaled to fill, centred, the overflow
        // cut, in the primary label colour.
        QPainterPath symbol;
        symbol.addText(QPointF(0, 0), pickerFont(100, QFont::Normal), glyph(QStringLiteral("sparkles.rectangle.stack")));
        // The text is placed by its baseline, so the outline does not start at the origin; its
        // real box is needed for centring. An empty box is skipped, as the scale would divide by
        // zero.
        const QRectF box = symbol.boundingRect();
        if (box.width() > 0 && box.height() > 0) {
            // The larger factor fills the card: a box of 100 by 80 in 200 by 200 gives 2 and 2.5,
            // so 2.5 is used and the width overflows to 250.
            const double scale = std::max(bounds.width() / box.width(), bounds.height() / box.height());
            // These calls take effect on the path in reverse: its centre moves to the origin, it
            // is scaled there, then moved to the card's centre. In another order the offsets would
            // be scaled too.
            QTransform fill;
            fill.translate(bounds.center().x(), bounds.center().y());
            fill.scale(scale, scale);
            fill.translate(-box.center().x(), -box.center().y());
            painter.fillPath(fill.map(symbol), SystemColors::primaryText());
        }
    }

    // Runs from the bottom up, so the darkest part, alpha 178 of 255, lies at the bottom edge
    // beneath the badge and fades to nothing at the top.
    QLinearGradient scrim(bounds.bottomLeft(), bounds.topLeft());
    scrim.setColorAt(0, QColor(0, 0, 0, int(0.7 * 255)));
    scrim.setColorAt(0.5, QColor(0, 0, 0, int(0.3 * 255)));
    scrim.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(bounds, scrim);

    // The count badge, 10 points in from the bottom-leading corner.
    const QString segments = segmentsText(m_project);
    const QString assets = assetsText(m_project);
    const QFont text = pickerFont(11, QFont::Medium);
    const QFont symbol = pickerFont(10, QFont::Normal);
    const QFontMetricsF textMetrics(text);
    const QFontMetricsF symbolMetrics(symbol);
    const QString segmentGlyph = glyph(QStringLiteral("square.stack.3d.down.right.fill"));
    const QString assetGlyph = glyph(QStringLiteral("photo.on.rectangle.angled"));
    // The gaps here must match those drawItem uses: 6 between symbol and label, 12 between the
    // items. With 10 at either end, items of 60 and 50 make a badge 142 wide.
    const double itemWidth1 = symbolMetrics.horizontalAdvance(segmentGlyph) + 6 + textMetrics.horizontalAdvance(segments);
    const double itemWidth2 = symbolMetrics.horizontalAdvance(assetGlyph) + 6 + textMetrics.horizontalAdvance(assets);
    const double height = std::max(textMetrics.height(), symbolMetrics.height()) + 12;
    const QRectF badge(10, bounds.height() - 10 - height, itemWidth1 + 12 + itemWidth2 + 20, height);
    const QPainterPath capsule = continuousRoundedRect(badge, height / 2);
    painter.fillPath(capsule, QColor::fromRgbF(0.16f, 0.17f, 0.19f, 0.92f * 0.3f));
    painter.fillPath(capsule, QColor(0, 0, 0, int(0.5 * 255)));
    double x = badge.left() + 10;
    // `x` is captured by reference and moved on by each call, so the calls run from left to right.
    // The label's box is 1 wider than measured, so rounding does not cut the text, and that extra
    // is not added to `x`.
    const auto drawItem = [&](const QString &glyphText, const QString &label) {
        painter.setPen(Qt::white);
        painter.setFont(symbol);
        const double glyphWidth = symbolMetrics.horizontalAdvance(glyphText);
        painter.drawText(QRectF(x, badge.top(), glyphWidth, badge.height()), Qt::AlignVCenter | Qt::AlignLeft, glyphText);
        x += glyphWidth + 6;
        painter.setFont(text);
        const double labelWidth = textMetrics.horizontalAdvance(label);
        painter.drawText(QRectF(x, badge.top(), labelWidth + 1, badge.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        x += labelWidth + 12;
    };
    drawItem(segmentGlyph, segments);
    drawItem(assetGlyph, assets);
}

} // namespace quorvel
