/*
 * Paints the animated logo as a self-contained hero square and, separately, as particles spread
 * over a whole widget. In the hero view the time since it was first shown becomes phases and
 * angles, from which each repaint composes glow, rings, particles, logo and overlay into one
 * transparent layer, faded at its rim before it reaches the widget. The ambient view keeps three
 * particle systems and rebuilds them when its size or centre changes. Both views run their repaint
 * timer only while shown. With reduced motion the timer never starts: the hero paints a still logo
 * and the ambient view nothing.
 */
#include "shared/ui-kit/AnimatedLogo.h"

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Theme.h"
#include "platform/imagefilters/ShadowBlur.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvel {

namespace {

using namespace LogoParticles;

// Replaces the colour's alpha rather than multiplying it, so a colour that is already translucent
// loses its old alpha.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// A value that swells from 0 to 1 and back, easing in and out, `period` seconds each way.
double reversingPhase(double elapsed, double period)
{
    const double cycle = elapsed / period;
    const double whole = std::floor(cycle);
    const double eased = easedFraction({KitCurve::easeInOut, 1.0}, cycle - whole);
    // Even cycles rise and odd ones fall, so the value meets itself at each turn. With a period of
    // 3, 7.5 seconds is cycle 2.5, halfway up the second rise, and a full swell takes 6 seconds.
    return std::fmod(whole, 2.0) == 0 ? eased : 1 - eased;
}

// Only the fraction of the current turn counts, so the angle stays within one turn however long
// the view lives. At 7 seconds with a period of 6 and 360 degrees it is 60; negative degrees turn
// the other way.
double turning(double elapsed, double period, double degrees)
{
    return degrees * std::fmod(elapsed / period, 1.0);
}

// A radial gradient of evenly spaced colours.
QRadialGradient radialMask(QPointF centre, double outer, const QList<QColor> &colours, double inner = 0)
{
    QRadialGradient gradient(centre, outer);
    // Stops are fractions of the outer radius, and the first colour fills everything inside
    // `inner`. An inner of 0.15 and an outer of 0.375 start at 0.4, so five colours land at 0.4,
    // 0.55, 0.7, 0.85 and 1. At least two colours are needed, since the spacing divides by their
    // count less one.
    const double start = outer > 0 ? inner / outer : 0;
    for (int i = 0; i < colours.size(); ++i)
        gradient.setColorAt(start + (1 - start) * double(i) / double(colours.size() - 1), colours[i]);
    return gradient;
}

// A gradient swept clockwise on screen from `startDegrees` over `spanDegrees` (negative runs
// backwards), with stops at fractions of the sweep; outside it the end colours hold.
QConicalGradient sweep(QPointF centre, double startDegrees, double spanDegrees,
                       const QList<std::pair<double, QColor>> &stops)
{
    QConicalGradient gradient(centre, 0);
    for (const auto &[location, colour] : stops) {
        // Qt turns counter-clockwise from three o'clock.
        double position = std::fmod(-(startDegrees + spanDegrees * location), 360.0) / 360.0;
        // fmod keeps the sign of its input, while a gradient stop must lie between 0 and 1. A
        // start of 120, a span of -120 and a stop at 0.55 give 54 degrees clockwise, hence -0.15,
        // which wraps to 0.85.
        if (position < 0)
            position += 1;
        gradient.setColorAt(position, colour);
    }
    return gradient;
}

void drawRing(QPainter &painter, double side, double inset, double rotation, const QConicalGradient &gradient)
{
    painter.save();
    // Moving the origin to the middle and back makes the turn happen about the centre of the
    // square. The gradient is laid out in the same coordinates, so its colours turn with the ring.
    painter.translate(side / 2, side / 2);
    painter.rotate(rotation);
    painter.translate(-side / 2, -side / 2);
    // The extra 0.75 is half the pen's width, which puts the outer edge of the stroke exactly at
    // `inset`.
    const QRectF circle = QRectF(0, 0, side, side).adjusted(inset + 0.75, inset + 0.75, -inset - 0.75, -inset - 0.75);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), 1.5));
    painter.drawEllipse(circle);
    painter.restore();
}

// How far the energy rings are softened, in pixels (a Gaussian's standard deviation).
constexpr double kRingBlur = 0.4;

// A Gaussian blur of standard deviation `sigma` below a pixel, across and then down: at such a
// width only the nearest neighbours on each side take a share.
void softenSlightly(QImage &image, double sigma)
{
    const double side = std::exp(-1.0 / (2 * sigma * sigma));
    // The three weights add up to 1, so flat areas keep their value. For a sigma of 0.4, `side` is
    // about 0.044, each neighbour gets about 0.040 and the pixel itself about 0.919.
    const double neighbour = side / (1 + 2 * side);
    const double own = 1 - 2 * neighbour;
    const int width = image.width();
    const int height = image.height();
    // Expects premultiplied pixels: transparent neighbours then add no colour of their own, and as
    // all four channels share the same weights, no colour channel can end up above alpha.
    // Neighbours beyond the edge count as transparent.
    const auto blend = [&](QRgb before, QRgb at, QRgb after) {
        const auto channel = [&](int (*part)(QRgb)) {
            return std::clamp(int(std::lround(own * part(at) + neighbour * (part(before) + part(after)))), 0, 255);
        };
        return qRgba(channel(qRed), channel(qGreen), channel(qBlue), channel(qAlpha));
    };
    // The first pass writes to a second image, because in place each pixel would read a left
    // neighbour that is already blurred. The second pass reads that image and writes back into the
    // first.
    QImage across(image.size(), image.format());
    for (int y = 0; y < height; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(across.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = blend(x > 0 ? from[x - 1] : 0, from[x], x + 1 < width ? from[x + 1] : 0);
    }
    for (int y = 0; y < height; ++y) {
        const auto *above = y > 0 ? reinterpret_cast<const QRgb *>(across.constScanLine(y - 1)) : nullptr;
        const auto *row = reinterpret_cast<const QRgb *>(across.constScanLine(y));
        const auto *below = y + 1 < height ? reinterpret_cast<const QRgb *>(across.constScanLine(y + 1)) : nullptr;
        auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = blend(above ? above[x] : 0, row[x], below ? below[x] : 0);
    }
}

// The logo masked to a soft disc: a square of 0.75 of the side, centred.
QImage maskedLogo(double size)
{
    // At least one pixel, so that a tiny size still gives an image that can be painted on.
    const int side = std::max(1, int(std::lround(size * 0.75)));
    QImage logo = quorvelLogoImage(side);
    QPainter painter(&logo);
    // DestinationIn keeps the logo's colours and multiplies them by the mask's alpha. The mask
    // reaches zero at 0.375 of the size, half the side of this image, so the corners of the plate
    // vanish.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QPointF centre(side / 2.0, side / 2.0);
    painter.fillRect(logo.rect(), radialMask(centre, 0.375 * size,
                                             {Qt::white, Qt::white, faded(Qt::white, 0.7), faded(Qt::white, 0.4),
                                              Qt::transparent},
                                             0.15 * size));
    return logo;
}

void drawCentred(QPainter &painter, const QImage &image, double side, double scale)
{
    painter.save();
    painter.translate(side / 2, side / 2);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    painter.restore();
}

} // namespace

QImage quorvelLogoImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, side, side);
    QPainterPath plate;
    plate.addRoundedRect(frame.adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08), side * 0.22, side * 0.22);
    painter.fillPath(plate, Theme::Gradients::accent(frame));
    QFont font = Theme::font({side * 0.5, QFont::Bold});
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, QStringLiteral("Q"));
    return image;
}

// Times at or before zero give the default phases, the same ones the hero view uses before it has
// appeared. The swelling periods count one way only, so the base glow repeats every 6 seconds, and
// the second ring turns against the other two.
LogoHeroPhases LogoHeroPhases::at(double elapsed)
{
    LogoHeroPhases phases;
    if (elapsed <= 0)
        return phases;
    phases.baseGlowPhase = reversingPhase(elapsed, 3);
    phases.logoBreathPhase = reversingPhase(elapsed, 4);
    phases.colorCyclePhase = reversingPhase(elapsed, 8);
    phases.energyOverlayPhase = reversingPhase(elapsed, 2);
    phases.ring1Rotation = turning(elapsed, 6, 360);
    phases.ring2Rotation = turning(elapsed, 10, -360);
    phases.ring3Rotation = turning(elapsed, 15, 360);
    return phases;
}

// Members are initialised in the order of their declaration, so m_spawner has to stay declared
// ahead of the three particle systems that take it.
AnimatedLogoHeroView::AnimatedLogoHeroView(double size, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_reduceMotion(reduceMotion)
    , m_spirals(size, 90, spiralColours(), m_spawner)
    , m_sparkles(size, 34, m_spawner)
    , m_dust(size, 90, dustColours(), m_spawner)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void AnimatedLogoHeroView::setHeroSize(double size)
{
    // An unchanged size returns early because rebuilding replaces the particles on screen. The
    // start time is left alone, so glow, rings and logo carry on through a resize.
    if (size == m_size)
        return;
    m_size = size;
    m_spirals = SpiralParticleSystem(size, 90, spiralColours(), m_spawner);
    m_sparkles = SparkleSystem(size, 34, m_spawner);
    m_dust = DustParticleSystem(size, 90, dustColours(), m_spawner);
    setFixedSize(sizeHint());
    update();
}

QSize AnimatedLogoHeroView::sizeHint() const
{
    return QSizeF(m_size, m_size).toSize();
}

LogoHeroPhases AnimatedLogoHeroView::phases() const
{
    if (m_reduceMotion || !m_appeared)
        return {};
    return LogoHeroPhases::at(std::chrono::duration<double>(Clock::shared()->now() - *m_appeared).count());
}

void AnimatedLogoHeroView::showEvent(QShowEvent *event)
{
    if (!m_reduceMotion) {
        // Set on the first showing only. A view hidden after 5 seconds and shown again at 20
        // continues with the phases of second 20 instead of starting over.
        if (!m_appeared)
            m_appeared = Clock::shared()->now();
        m_frames.start();
    }
    QWidget::showEvent(event);
}

void AnimatedLogoHeroView::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void AnimatedLogoHeroView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_reduceMotion)
        paintStill(painter);
    else
        paintAnimated(painter);
}

void AnimatedLogoHeroView::paintStill(QPainter &painter) const
{
    painter.setOpacity(0.9);
    drawCentred(painter, maskedLogo(m_size), m_size, 1);
}

void brightenAndSaturate(QImage &image, double brightness, double saturation)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto clamped = [](double value) { return std::clamp(value, 0.0, 1.0); };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            // Fully transparent pixels have no colour to recover and must stay zero to remain
            // valid premultiplied values.
            if (alpha == 0)
                continue;
            // On the straight colour: each channel raised by `brightness`, then pushed from the
            // pixel's luminance by `saturation`.
            const QRgb straight = qUnpremultiply(line[x]);
            double r = clamped(qRed(straight) / 255.0 + brightness);
            double g = clamped(qGreen(straight) / 255.0 + brightness);
            double b = clamped(qBlue(straight) / 255.0 + brightness);
            // Measured after brightening, so saturation pushes the channels away from the new grey
            // level. With brightness 0.15 and saturation 1.3, the opaque colour 102, 51, 0 becomes
            // 0.55, 0.35, 0.15 with a luminance of about 0.378, and ends as 153, 87, 21.
            const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            r = clamped(luminance + saturation * (r - luminance));
            g = clamped(luminance + saturation * (g - luminance));
            b = clamped(luminance + saturation * (b - luminance));
            line[x] = qPremultiply(qRgba(int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255)), alpha));
        }
    }
}

// The blurred glow is kept per size, since animation changes only the opacity and scale that the
// caller sets on the painter. The cache is a plain static without a lock, so calls must stay on
// one thread.
void paintHeroBaseGlow(QPainter &painter, double size)
{
    constexpr double blur = 25;
    static std::map<qint64, QImage> kept;
    const qint64 key = std::llround(size * 64);
    auto found = kept.find(key);
    if (found == kept.end()) {
        // Bounds the cache: nine sizes can be held, and a tenth empties it before being added.
        if (kept.size() > 8)
            kept.clear();
        // The gradient on a canvas with room for the whole blur; its alpha blurred, then tinted
        // again by the same colours, which change smoothly and so blur to themselves.
        const int room = int(std::ceil(blur)) + 1;
        const int side = int(std::ceil(size)) + 2 * room;
        const QPointF centre(room + size / 2, room + size / 2);
        QImage glow(side, side, QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            // The inner block ends this painter before `glow` is replaced below; an image must not
            // be reassigned while it is being painted on.
            QPainter cover(&glow);
            cover.fillRect(glow.rect(), radialMask(centre, 0.45 * size, {faded(glowBlue(), 0.35), faded(glowPurple(), 0.2),
                                                                          Qt::transparent}));
        }
        glow = blurredShadow(glow, Qt::white, blur);
        {
            QPainter tint(&glow);
            // SourceIn takes the new colours but keeps the blurred alpha as their cover. The last
            // colour is purple rather than transparent, so the soft tail beyond the gradient's
            // radius keeps its tint.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glow.rect(), radialMask(centre, 0.45 * size, {glowBlue(), glowPurple(), glowPurple()}));
        }
        found = kept.emplace(key, glow).first;
    }
    // Must match the room used when the image was built. With a blur of 25 it is 26, and drawing
    // at -26 brings the glow's centre back to the middle of the square.
    const int room = int(std::ceil(blur)) + 1;
    painter.drawImage(QPointF(-room, -room), found->second);
}

void paintHeroRings(QPainter &painter, double size, const LogoHeroPhases &phase)
{
    const double s = size;
    const QPointF centre(s / 2, s / 2);
    // The rings get an image of their own so that softening touches nothing else, and the caller's
    // opacity applies once to the finished result. For a size of 320 they lie about 10 pixels
    // apart.
    QImage rings(int(std::ceil(s)), int(std::ceil(s)), QImage::Format_ARGB32_Premultiplied);
    rings.fill(Qt::transparent);
    {
        QPainter stroke(&rings);
        stroke.setRenderHint(QPainter::Antialiasing);
        const QColor clear = Qt::transparent;
        drawRing(stroke, s, 0.156 * s, phase.ring1Rotation,
                 sweep(centre, 0, 360,
                       {{0, clear}, {0.08, faded(energyBlue(), 0.7)}, {0.16, clear}, {0.45, faded(glowPurple(), 0.5)},
                        {0.55, clear}, {0.8, faded(particleGold(), 0.6)}, {0.9, clear}, {1, clear}}));
        drawRing(stroke, s, 0.125 * s, phase.ring2Rotation,
                 sweep(centre, 120, -120,
                       {{0, clear}, {0.12, faded(particleGold(), 0.5)}, {0.24, clear}, {0.55, faded(energyBlue(), 0.6)},
                        {0.7, clear}}));
        drawRing(stroke, s, 0.094 * s, phase.ring3Rotation,
                 sweep(centre, 240, -240,
                       {{0, clear}, {0.1, faded(glowPurple(), 0.4)}, {0.2, clear}, {0.6, faded(particleCyan(), 0.3)},
                        {0.75, clear}}));
    }
    // The rings lie apart, so softening them together is softening each.
    softenSlightly(rings, kRingBlur);
    painter.drawImage(QPointF(0, 0), rings);
}

void AnimatedLogoHeroView::paintAnimated(QPainter &outer) const
{
    const double s = m_size;
    const LogoHeroPhases phase = phases();
    const QPointF centre(s / 2, s / 2);
    // Composed apart from the widget because the final DestinationIn would otherwise erase what is
    // already behind the logo, and Lighten and Screen would blend with it. The save and restore
    // around the steps keep one step's opacity, mode or scale from reaching the next.
    QImage layer(int(std::ceil(s)), int(std::ceil(s)), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);

    // 1. The base glow, swelling with its phase.
    painter.save();
    painter.setOpacity(0.6 + 0.4 * phase.baseGlowPhase);
    painter.translate(centre);
    painter.scale(1 + 0.1 * phase.baseGlowPhase, 1 + 0.1 * phase.baseGlowPhase);
    painter.translate(-centre);
    paintHeroBaseGlow(painter, s);
    painter.restore();

    // 2. The rings.
    painter.save();
    painter.setOpacity(0.75);
    paintHeroRings(painter, s, phase);
    painter.restore();

    const QColor clear = Qt::transparent;
    const double t = frameTime();
    // 3. Spirals.
    m_spirals.draw(painter, t);

    // 4. The breathing logo, brightened by its colour cycle, lightening what lies beneath.
    QImage logo = maskedLogo(s);
    brightenAndSaturate(logo, 0.15 + 0.1 * phase.colorCyclePhase, 1.3 + 0.1 * phase.colorCyclePhase);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Lighten);
    drawCentred(painter, logo, s, 1 + 0.03 * phase.logoBreathPhase);
    painter.restore();

    // 5. The energy overlay, screened over the logo.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setOpacity(0.4 + 0.4 * phase.energyOverlayPhase);
    const double overlayScale = 0.95 + 0.13 * phase.energyOverlayPhase;
    painter.translate(centre);
    painter.scale(overlayScale, overlayScale);
    painter.translate(-centre);
    QRectF overlay(0, 0, 0.625 * s, 0.625 * s);
    overlay.moveCenter(centre);
    const QPointF overlayCentre(overlay.left() + 0.5 * overlay.width(), overlay.top() + 0.4 * overlay.height());
    painter.fillRect(overlay, radialMask(overlayCentre, 0.35 * s, {faded(energyBlue(), 0.2), clear}));
    painter.restore();

    // 6. Sparkles under dust.
    m_sparkles.draw(painter, t);
    m_dust.draw(painter, t);

    // Everything fades out towards the edge of the square.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // The six colours sit a fifth of the radius apart. For a size of 200 the layer is whole up to
    // 20 pixels from the centre, at 0.85 by 40, at half by 60 and gone at 100, corners included.
    painter.fillRect(layer.rect(), radialMask(centre, 0.5 * s,
                                              {Qt::white, Qt::white, faded(Qt::white, 0.85), faded(Qt::white, 0.5),
                                               faded(Qt::white, 0.2), clear}));
    // The layer's painter must finish before the layer itself is drawn.
    painter.end();
    outer.drawImage(QPointF(0, 0), layer);
}

AnimatedLogoAmbientView::AnimatedLogoAmbientView(QPointF centerOffset, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_centerOffset(centerOffset)
    , m_reduceMotion(reduceMotion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QPointF AnimatedLogoAmbientView::particleCenter() const
{
    return QPointF(width() / 2.0, height() / 2.0) + m_centerOffset;
}

void AnimatedLogoAmbientView::setCenterOffset(QPointF centerOffset)
{
    // Moving the centre replaces all particles with new ones, so an unchanged offset must not get
    // that far.
    if (centerOffset == m_centerOffset)
        return;
    m_centerOffset = centerOffset;
    if (!m_reduceMotion)
        rebuild();
    update();
}

double AnimatedLogoAmbientView::particleMaxRadius() const
{
    return maxRadius(QSizeF(size()));
}

// The three systems are always made together, which lets paintEvent test m_spirals alone. With
// reduced motion no caller gets here and they stay null.
void AnimatedLogoAmbientView::rebuild()
{
    // A new size draws a new random set, as a rebuilt view does.
    const QPointF centre = particleCenter();
    const double radius = particleMaxRadius();
    m_spirals = std::make_unique<AmbientSpiralParticleSystem>(centre, radius, 120, spiralColours(), m_spawner);
    m_sparkles = std::make_unique<AmbientSparkleSystem>(centre, radius, 50, m_spawner);
    m_dust = std::make_unique<AmbientDustSystem>(centre, radius, 120, dustColours(), m_spawner);
}

void AnimatedLogoAmbientView::showEvent(QShowEvent *event)
{
    if (!m_reduceMotion)
        m_frames.start();
    QWidget::showEvent(event);
}

void AnimatedLogoAmbientView::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void AnimatedLogoAmbientView::resizeEvent(QResizeEvent *event)
{
    // The widget already has its new size when this event arrives, so the centre and radius are
    // current. This is also what first creates the particles, as the constructor makes none.
    if (!m_reduceMotion)
        rebuild();
    QWidget::resizeEvent(event);
}

void AnimatedLogoAmbientView::paintEvent(QPaintEvent *)
{
    if (m_reduceMotion || !m_spirals)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = frameTime();
    m_spirals->draw(painter, t);
    m_sparkles->draw(painter, t);
    m_dust->draw(painter, t);
}

} // namespace quorvel
