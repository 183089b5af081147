/*
 * Lays out a text of coloured runs, rasterises it with its border and glow at device resolution,
 * and draws the pictures over the text's frame. paintColouredText joins the steps: it derives
 * scale and key, asks the process-wide cache for a raster and makes one on a miss. The other
 * public functions turn segment values into its colours, effects, alignment and font. A mutex
 * guards the cache's entries but is not held while rasterising, so two threads that miss the same
 * key both do the work.
 */
#include "Quorvel/editor/rendering/playback-layers/PlaybackTextPainting.h"

#include "platform/imagefilters/ShadowBlur.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

QColor hexColour(const QString &hex, const QColor &fallback, double opacity)
{
    // The opacity multiplies the alpha the colour already has, the fallback's too: a colour at 0.5
    // with opacity 0.5 ends at 0.25.
    QColor colour = Color::fromText(hex).value_or(fallback);
    colour.setAlphaF(colour.alphaF() * float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// An effect whose size or resulting alpha is 0 keeps its colour unset, which is how the painting
// code knows to skip it.
TextEffectStyle textEffects(const SegmentModel &segment, double borderWidth, double draftHeight, double canvasHeight)
{
    TextEffectStyle style;
    const double transformAlpha = segment.transform.alpha;
    if (borderWidth > 0) {
        const double alpha = std::clamp(segment.borderAlpha.value_or(1) * transformAlpha, 0.0, 1.0);
        if (alpha > 0) {
            style.borderColour = hexColour(segment.effectiveBorderColorHex(), Qt::white, alpha);
            // A hundredth of the border width, so 200 gives 2 points; the draft height plays no
            // part here, unlike in the glow radius.
            style.borderOffset = borderWidth * 0.01;
        }
    }
    const double visible = std::clamp(transformAlpha, 0.0, 1.0);
    const double glowAlpha = segment.glowAlpha.value_or(0);
    // A glow alpha above 1 does not amplify; the glow then takes the segment's own opacity. At
    // opacity 0.8, a glow alpha of 0.5 gives 0.4, while 1 and 3 both give 0.8.
    const double glow = glowAlpha <= 0 ? 0.0 : (glowAlpha > 1 ? visible : std::clamp(visible * glowAlpha, 0.0, 1.0));
    const double radius = segment.glowRadius.value_or(0);
    if (radius > 0 && glow > 0) {
        style.glowColour = hexColour(segment.effectiveGlowColorHex(), Qt::white, glow);
        // A radius of 10 in a draft 1920 high becomes 2.5 on a canvas 480 high.
        style.glowRadius = draftHeight > 0 ? radius * canvasHeight / draftHeight : radius;
    }
    return style;
}


namespace {

// The pictures of one text at one size in device pixels: its glyphs with their border, and the
// glow's two halos (null without a glow). Drawn over the text's frame in that order.
struct TextRaster {
    QImage bordered;
    QImage glow;
    QImage softGlow;
    // Relative to the frame's top-left corner, so one raster serves the same text wherever the
    // frame lies.
    QRectF textBounds; // the laid-out lines' own bounds, in the frame's points

    qint64 bytes() const { return bordered.sizeInBytes() + glow.sizeInBytes() + softGlow.sizeInBytes(); }
};

// The texts rasterised lately, so that a title that stays the same from frame to frame is laid
// out and rasterised once: keyed by everything its pixels depend on (the runs and their colours,
// the font, the alignment, the effects, the paddings, the frame's size and the device scale, not
// the frame's place), the least recently used dropped past a count and a byte bound.
class TextRasterCache {
public:
    static TextRasterCache &shared()
    {
        static TextRasterCache cache;
        return cache;
    }

    // A hit reorders the entries, so even a lookup needs the lock. The shared pointer keeps the
    // raster alive for its caller if the entry is dropped meanwhile.
    std::shared_ptr<const TextRaster> find(const QString &key)
    {
        const std::lock_guard lock(m_mutex);
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->first == key) {
                // Moves the hit to the front and the ones before it back by one: A B C with a hit
                // on C becomes C A B. The iterator then names another entry, hence front() below.
                std::rotate(m_entries.begin(), entry, entry + 1);
                return m_entries.front().second;
            }
        }
        return nullptr;
    }

    void insert(const QString &key, std::shared_ptr<const TextRaster> raster)
    {
        // Read before the pointer is moved into the list below.
        const qint64 bytes = raster->bytes();
        // A raster over the bound on its own would evict every entry, itself included; the caller
        // still draws from its own pointer.
        if (bytes > maximumBytes)
            return;
        const std::lock_guard lock(m_mutex);
        m_entries.insert(m_entries.begin(), {key, std::move(raster)});
        m_bytes += bytes;
        // The new entry is at the front and fits both bounds alone, so the loop ends before the
        // list is empty.
        while (m_entries.size() > maximumEntries || m_bytes > maximumBytes) {
            m_bytes -= m_entries.back().second->bytes();
            m_entries.pop_back();
        }
    }

private:
    static constexpr size_t maximumEntries = 32;
    static constexpr qint64 maximumBytes = 64LL * 1024 * 1024;

    std::mutex m_mutex;
    std::vector<std::pair<QString, std::shared_ptr<const TextRaster>>> m_entries; // most recent first
    qint64 m_bytes = 0;
};

QString keyNumber(double value)
{
    // 17 significant digits tell any two different doubles apart.
    return QString::number(value, 'g', 17);
}

QString colourKey(const std::optional<QColor> &colour)
{
    // A dash is no hexadecimal number, so a missing colour differs from every present one, even
    // from transparent black, which gives 0.
    return colour ? QString::number(colour->rgba64(), 16) : QStringLiteral("-");
}

// An argument added to the rasterising that changes its pixels must be added here too, or the
// cache returns a picture made with another value.
QString rasterKey(const QSizeF &frameSize, double scale, const QList<ColouredTextRun> &runs,
                  const SegmentTextLayoutMetrics::LayoutFont &font, Qt::Alignment alignment, const TextEffectStyle &effects,
                  double horizontalPadding, double verticalPadding)
{
    QStringList parts{keyNumber(frameSize.width()), keyNumber(frameSize.height()), keyNumber(scale), font.font.toString(),
                      QString::number(font.font.pixelSize()), keyNumber(font.scale), QString::number(int(alignment)), colourKey(effects.borderColour),
                      keyNumber(effects.borderOffset), colourKey(effects.glowColour), keyNumber(effects.glowRadius),
                      keyNumber(horizontalPadding), keyNumber(verticalPadding)};
    for (const ColouredTextRun &run : runs)
        parts << colourKey(run.colour) << run.text;
    return parts.join(QChar(0x1F));
}

TextRaster rasterised(const QSizeF &frameSize, double scale, const QSize &pixels, const QList<ColouredTextRun> &runs,
                      const SegmentTextLayoutMetrics::LayoutFont &font, Qt::Alignment alignment, const TextEffectStyle &effects, double horizontalPadding,
                      double verticalPadding)
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const ColouredTextRun &run : runs) {
        QTextLayout::FormatRange range;
        // Taken before the run is appended: "ab" and "cde" give starts 0 and 2.
        range.start = int(text.size());
        range.length = int(run.text.size());
        range.format.setForeground(run.colour);
        formats.append(range);
        text += run.text;
    }
    // Qt lays out at whole pixel sizes: the lines are laid out at the font's whole size, in
    // lengths scaled to it, and drawn scaled back to the wanted size.
    const double wrapWidth = font.toLayout(std::max(1.0, frameSize.width() - 2 * horizontalPadding));

    QTextLayout layout(text, font.font);
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    double height = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before the height is
        // read and the next line is created.
        line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    const double available = frameSize.height() - 2 * verticalPadding;
    // With a frame height of 100, padding 10 and text 40 high, the lines start at 10 + (80 - 40) /
    // 2 = 30. Text 120 high starts at -10 and is cut equally at both edges.
    const QPointF origin(horizontalPadding, verticalPadding + (available - font.fromLayout(height)) / 2);

    auto glyphs = [&](const std::optional<QColor> &tint, QPointF offset) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The transform set last applies first: layout lengths are scaled to points, moved by the
        // origin in points, then scaled to pixels.
        p.scale(scale, scale);
        p.translate(origin + offset);
        p.scale(font.scale, font.scale);
        layout.draw(&p, QPointF());
        if (tint) {
            p.resetTransform();
            // Keeps the fill only where glyphs were drawn, its alpha times theirs. The transform
            // is reset first so that the rectangle is in pixels.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), *tint);
        }
        return image;
    };

    TextRaster raster;
    const QRectF laidOut = layout.boundingRect();
    raster.textBounds = QRectF(font.fromLayout(laidOut.x()), font.fromLayout(laidOut.y()), font.fromLayout(laidOut.width()),
                               font.fromLayout(laidOut.height()))
                            .translated(origin);
    raster.bordered = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    raster.bordered.fill(Qt::transparent);
    {
        QPainter p(&raster.bordered);
        if (effects.borderColour) {
            const double u = effects.borderOffset;
            // 1/√2 puts the diagonal copies as far out as the straight ones: for u = 2, d is about
            // 1.414 on each axis.
            const double d = u * 0.7071067811865476;
            const QImage border = glyphs(effects.borderColour, {});
            const QPointF offsets[] = {{-u, 0}, {u, 0}, {0, -u}, {0, u}, {-d, -d}, {d, -d}, {-d, d}, {d, d}};
            for (const QPointF &offset : offsets)
                p.drawImage(QPointF(offset.x() * scale, offset.y() * scale), border);
        }
        // Drawn last, so the text's own colours cover the border copies beneath them.
        p.drawImage(QPointF(), glyphs(std::nullopt, {}));
    }
    if (effects.glowColour) {
        QColor softer = *effects.glowColour;
        softer.setAlphaF(softer.alphaF() * 0.6f);
        // Blurred from the bordered picture, so it must come after the border. At scale 2 a radius
        // of 10 gives halos of 20 and 10 pixels.
        raster.glow = blurredShadow(raster.bordered, *effects.glowColour, effects.glowRadius * scale);
        raster.softGlow = blurredShadow(raster.bordered, softer, effects.glowRadius * 0.5 * scale);
    }
    return raster;
}

} // namespace

QRectF paintColouredText(QPainter &painter, const QRectF &frame, const QList<ColouredTextRun> &runs,
                         const SegmentTextLayoutMetrics::LayoutFont &font,
                         Qt::Alignment alignment, const TextEffectStyle &effects, double horizontalPadding,
                         double verticalPadding)
{
    if (frame.isEmpty() || runs.isEmpty())
        return {};
    // The glyphs are drawn at the device's own resolution into a layer of the frame's size, so the
    // shadows can be made from its alpha.
    const double scale = std::max(1.0, std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12()));
    // The scale is the length of the transformed x axis, so rotation leaves it unchanged. Rounding
    // up keeps a partial last pixel: 100.5 points at scale 2 take 201.
    const QSize pixels(std::max(1, int(std::ceil(frame.width() * scale))), std::max(1, int(std::ceil(frame.height() * scale))));
    // At most 67,108,864 pixels, such as 8192 × 8192; the product is taken in 64 bits so it cannot
    // overflow an int.
    if (qint64(pixels.width()) * pixels.height() > (qint64(1) << 26))
        return {};
    const QString key = rasterKey(frame.size(), scale, runs, font, alignment, effects, horizontalPadding, verticalPadding);
    TextRasterCache &cache = TextRasterCache::shared();
    std::shared_ptr<const TextRaster> raster = cache.find(key);
    if (!raster) {
        raster = std::make_shared<const TextRaster>(
            rasterised(frame.size(), scale, pixels, runs, font, alignment, effects, horizontalPadding, verticalPadding));
        cache.insert(key, raster);
    }
    // Both halos are made together, so one test covers them; they go beneath the text.
    if (!raster->glow.isNull()) {
        painter.drawImage(frame, raster->glow);
        painter.drawImage(frame, raster->softGlow);
    }
    painter.drawImage(frame, raster->bordered);
    return raster->textBounds.translated(frame.topLeft());
}

Qt::Alignment horizontalAlignment(std::optional<SegmentTextAlignment> alignment)
{
    if (alignment == SegmentTextAlignment::left)
        return Qt::AlignLeft;
    if (alignment == SegmentTextAlignment::right)
        return Qt::AlignRight;
    return Qt::AlignHCenter;
}

SegmentTextLayoutMetrics::LayoutFont sizedFont(const std::optional<QString> &name, double size, QFont::Weight weight)
{
    const double wanted = std::max(1.0, size);
    // A size past any int stays finite and whole; Qt clamps what its engines cannot make.
    const double whole = std::clamp(std::round(wanted), 1.0, double(std::numeric_limits<int>::max()));
    // A size of 40.4 gives a whole size of 40 and a scale of 1.01.
    SegmentTextLayoutMetrics::LayoutFont font{QFont(), wanted / whole};
    // The weight applies only without a name; a named family keeps QFont's default weight.
    if (name && !name->isEmpty())
        font.font.setFamily(*name);
    else
        font.font.setWeight(weight);
    font.font.setPixelSize(int(whole));
    return font;
}

} // namespace quorvel
