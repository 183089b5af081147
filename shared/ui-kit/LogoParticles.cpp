/*
 * Draws looping particle effects whose look depends only on the values drawn at construction and
 * on the time passed in. The constructors fill their lists from a Spawner; draw() then turns the
 * time into a position in each particle's own loop through progress(), and envelope functions turn
 * that position into opacity. Nothing is carried over between frames, so frames may be skipped or
 * drawn in any order. One group of systems is laid out in a square of side `size`, the ambient
 * group round a centre within `maxRadius`.
 */
#include "shared/ui-kit/LogoParticles.h"

#include "shared/ui-kit/KitShapes.h"

#include "platform/foundation/Clock.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quorvel::LogoParticles {

namespace {

constexpr double kPi = std::numbers::pi;

double radians(double degrees)
{
    return degrees * kPi / 180;
}

// `angle` is in radians. With y pointing down, as in an untransformed painter, growing angles turn
// clockwise.
QPointF polar(QPointF centre, double angle, double distance)
{
    return centre + distance * QPointF(std::cos(angle), std::sin(angle));
}

// The clamp matters because callers multiply several factors, and setAlphaF() expects 0 to 1.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// Leaves the painter's pen and brush changed; drawSparkle() restores them, the dot systems do not.
void fillCircle(QPainter &painter, QPointF centre, double diameter, const QColor &colour)
{
    if (colour.alpha() == 0 || diameter <= 0)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

// A core with a halo whose square is the core's grown by `grow` × the core's diameter per side.
void fillGlowingDot(QPainter &painter, QPointF centre, double diameter, QColor colour, double opacity, double grow,
                    double haloOpacity)
{
    // The halo goes first so that the core lies on top. A diameter of 4 with `grow` 0.6 gives a
    // halo of 4 × 2.2 = 8.8.
    fillCircle(painter, centre, diameter * (1 + 2 * grow), withOpacity(colour, haloOpacity));
    fillCircle(painter, centre, diameter, withOpacity(colour, opacity));
}

void drawSparkle(QPainter &painter, QPointF place, double sparkleSize, const SparkleStage &stage, double opacity,
                 double haloFactor)
{
    painter.save();
    painter.translate(place);
    painter.rotate(stage.turnDegrees);
    // `e` is the length of a bar: size 10 at scale 1.2 gives two bars of 12 × 3.6 and a halo 18
    // across.
    const double e = sparkleSize * stage.scale;
    const QColor white = withOpacity(Qt::white, opacity);
    // Two fills, one bar after the other: where the bars cross, the middle takes both and shines
    // brighter than the arms.
    painter.fillPath(roundedRectPath(QRectF(-e / 2, -0.15 * e, e, 0.3 * e), 2), white);
    painter.fillPath(roundedRectPath(QRectF(-0.15 * e, -e / 2, 0.3 * e, e), 2), white);
    fillCircle(painter, QPointF(0, 0), 1.5 * e, withOpacity(Qt::white, opacity * haloFactor));
    painter.restore();
}

} // namespace

// The position in the current loop, from 0 up to but not including 1. With t = 7, delay 2 and
// duration 4, fmod(5, 4) = 1 gives 0.25.
std::optional<double> progress(double t, double delay, double duration)
{
    if (duration <= 0)
        return std::nullopt;
    const double remainder = std::fmod(t - delay, duration);
    // fmod() keeps the sign of its first operand, so a negative remainder means the delay has not
    // passed yet. Once it has, the delay only shifts the phase of the loop.
    if (remainder < 0)
        return std::nullopt;
    return remainder / duration;
}

double frameTime()
{
    // 978307200 s lie between the Unix epoch and 2001-01-01T00:00:00Z.
    const auto since1970 = std::chrono::duration<double>(Clock::shared()->wallNow().time_since_epoch()).count();
    return since1970 - 978307200.0;
}

double Spawner::uniform(double low, double high)
{
    // A closed interval: the upper end is reachable.
    return std::uniform_real_distribution<double>(low, std::nextafter(high, high + 1))(m_engine);
}

// Needs a count of at least 1, as the range is 0 to count - 1; the colour lists passed to the
// systems must therefore not be empty when particles are made.
int Spawner::index(int count)
{
    return std::uniform_int_distribution<int>(0, count - 1)(m_engine);
}

QColor glowBlue() { return {100, 150, 255}; }
QColor glowPurple() { return {139, 92, 246}; }
QColor particleCyan() { return {34, 211, 238}; }
QColor particleGold() { return {251, 191, 36}; }
QColor particleBlue() { return {96, 165, 250}; }
QColor particlePurple() { return {167, 139, 250}; }
QColor energyBlue() { return {100, 180, 255}; }

QList<QColor> spiralColours()
{
    return {particleBlue(), particleCyan(), particleGold(), particlePurple(), Qt::white};
}

QList<QColor> dustColours()
{
    return {Qt::white, particleBlue(), particleGold(), particlePurple()};
}

// Rises to 1 at p = 0.12, sinks to 0.5 at 0.8 and to 0 at the end; halfway down, at 0.46, it is
// 0.75. Being 0 at both ends hides the jump back to the start of the loop.
double heroSpiralEnvelope(double p)
{
    if (p < 0.12)
        return p / 0.12;
    if (p < 0.8)
        return 0.5 + 0.5 * (1 - (p - 0.12) / 0.68);
    return 0.5 * (1 - (p - 0.8) / 0.2);
}

// Peaks at 1 for p = 0.1 and is 0 at both ends of the loop; p = 0.475 gives 0.6 + 0.4 × 0.5 = 0.8.
double ambientSpiralEnvelope(double p)
{
    if (p < 0.1)
        return p / 0.1;
    if (p < 0.85)
        return 0.6 + 0.4 * (1 - (p - 0.1) / 0.75);
    return 0.4 * (1 - (p - 0.85) / 0.15);
}

// Between 0.2 and 0.8 the value shimmers from 0.6 to 1. `waves` counts half periods over the whole
// loop: with 4, p = 0.375 gives sin(1.5π) = -1 and so 0.6, and p = 0.625 gives 1.
double dustEnvelope(double p, int waves)
{
    if (p < 0.2)
        return p / 0.2;
    if (p < 0.8)
        return 0.8 + 0.2 * std::sin(waves * kPi * p);
    return 1 - (p - 0.8) / 0.2;
}

// Three stages of 15% each, then nothing for the remaining 55%: a loop of 4 s shows its sparkle
// for 1.8 s. Neighbouring stages meet in their values: the first runs 0, 1, 0.5, 0, the second
// 0.3, 1.2, 0.8, 0.3 and the third 0, 20, -10, -10. A change to one stage's end needs the next
// one's start changed too.
std::optional<SparkleStage> sparkleStage(double p)
{
    if (p < 0.15) {
        const double q = p / 0.15;
        return SparkleStage{q, 0.3 + 0.9 * q, 20 * q};
    }
    if (p < 0.3) {
        const double q = (p - 0.15) / 0.15;
        return SparkleStage{1 - 0.5 * q, 1.2 - 0.4 * q, 20 - 30 * q};
    }
    if (p < 0.45) {
        const double q = (p - 0.3) / 0.15;
        return SparkleStage{0.5 * (1 - q), 0.8 - 0.5 * q, -10};
    }
    return std::nullopt;
}

// Half the diagonal, so a circle of this radius round the middle reaches the corners: 300 × 400
// gives 250.
double maxRadius(const QSizeF &canvas)
{
    return 0.5 * std::hypot(canvas.width(), canvas.height());
}

// Full at the centre, 0.85 halfway out and 0.4 at the full radius.
double ambientSparkleFade(double radiusFraction)
{
    return 1 - 0.6 * radiusFraction * radiusFraction;
}

SpiralParticleSystem::SpiralParticleSystem(double size, int count, QList<QColor> colors, Spawner &spawner)
    : size(size)
    , colors(std::move(colors))
{
    for (int i = 0; i < count; ++i) {
        SpiralParticle particle{};
        // `this->` is needed: the parameter of the same name has been moved from. The order of the
        // spawner calls is part of the result too, since moving one changes the values drawn after
        // it from the same engine state.
        particle.colorIndex = spawner.index(int(this->colors.size()));
        particle.particleSize = spawner.uniform(2, 5);
        particle.duration = spawner.uniform(4, 9);
        particle.delay = spawner.uniform(0, 6);
        particle.startAngle = spawner.uniform(0, 360);
        particle.rotations = spawner.uniform(1.5, 3.5);
        // Both radii are fixed lengths, not shares of `size`, so a particle's centre ends 140 to
        // 210 from the middle whatever the size is.
        particle.startRadius = spawner.uniform(25, 55);
        particle.endRadius = spawner.uniform(140, 210);
        particle.endScale = spawner.uniform(0.3, 0.8);
        particle.peakOpacity = spawner.uniform(0.4, 0.8);
        particles.append(particle);
    }
}

void SpiralParticleSystem::draw(QPainter &painter, double t) const
{
    const QPointF centre(size / 2, size / 2);
    for (const SpiralParticle &particle : particles) {
        const auto p = progress(t, particle.delay, particle.duration);
        if (!p)
            continue;
        // Two rotations at a quarter of the loop add 180 degrees to the start angle.
        const double angle = radians(particle.startAngle + particle.rotations * 360 * *p);
        const double distance = particle.startRadius + (particle.endRadius - particle.startRadius) * *p;
        // Starts at half the particle size and moves towards endScale: size 4 with endScale 0.3 is
        // 2 at first and 1.2 at the end. An endScale above 0.5 makes it grow instead.
        const double diameter = particle.particleSize * (0.5 + (particle.endScale - 0.5) * *p);
        const double opacity = particle.peakOpacity * heroSpiralEnvelope(*p);
        fillGlowingDot(painter, polar(centre, angle, distance), diameter, colors[particle.colorIndex], opacity, 0.6,
                       0.3 * opacity);
    }
}

SparkleSystem::SparkleSystem(double size, int count, Spawner &spawner) : size(size)
{
    for (int i = 0; i < count; ++i) {
        const double angle = spawner.uniform(0, 2 * kPi);
        // A share of the side, measured from the middle: with a size of 200 sparkles lie 60 to 110
        // away, so some sit past the sides, which are 100 away.
        const double fraction = spawner.uniform(0.3, 0.55);
        SparkleParticle sparkle{};
        sparkle.position = polar(QPointF(size / 2, size / 2), angle, fraction * size);
        sparkle.sparkleSize = spawner.uniform(4, 10);
        sparkle.duration = spawner.uniform(2, 5);
        sparkle.delay = spawner.uniform(0, 5);
        sparkles.append(sparkle);
    }
}

void SparkleSystem::draw(QPainter &painter, double t) const
{
    for (const SparkleParticle &sparkle : sparkles) {
        const auto p = progress(t, sparkle.delay, sparkle.duration);
        // Empty in two cases: the delay has not passed, or the loop is in its dark part.
        const auto stage = p ? sparkleStage(*p) : std::nullopt;
        if (stage)
            drawSparkle(painter, sparkle.position, sparkle.sparkleSize, *stage, stage->opacity, 0.2);
    }
}

DustParticleSystem::DustParticleSystem(double size, int count, QList<QColor> colors, Spawner &spawner)
    : size(size)
    , colors(std::move(colors))
{
    for (int i = 0; i < count; ++i) {
        const double angle = spawner.uniform(0, 2 * kPi);
        const double fraction = spawner.uniform(0.29, 0.63);
        DustParticle particle{};
        particle.position = polar(QPointF(size / 2, size / 2), angle, fraction * size);
        particle.colorIndex = spawner.index(int(this->colors.size()));
        particle.particleSize = spawner.uniform(1, 3);
        particle.duration = spawner.uniform(3, 7);
        particle.delay = spawner.uniform(0, 6);
        particle.driftX = spawner.uniform(-20, 20);
        particle.driftY = spawner.uniform(-20, 20);
        particle.peakOpacity = spawner.uniform(0.5, 1.0);
        particles.append(particle);
    }
}

void DustParticleSystem::draw(QPainter &painter, double t) const
{
    for (const DustParticle &particle : particles) {
        const auto p = progress(t, particle.delay, particle.duration);
        if (!p)
            continue;
        const double diameter = particle.particleSize * (1 - 0.5 * *p);
        // The drift grows evenly and falls back to the start with the loop; dustEnvelope() is 0
        // there, so the jump does not show.
        const QPointF centre = particle.position + QPointF(particle.driftX, particle.driftY) * *p;
        const double base = particle.peakOpacity * dustEnvelope(*p, 4);
        // A `grow` of 1 makes the halo three times as wide as the core.
        fillGlowingDot(painter, centre, diameter, colors[particle.colorIndex], 0.8 * base, 1.0, 0.15 * base);
    }
}

AmbientSpiralParticleSystem::AmbientSpiralParticleSystem(QPointF center, double maxRadius, int count,
                                                         QList<QColor> colors, Spawner &spawner)
    : center(center)
    , maxRadius(maxRadius)
    , colors(std::move(colors))
{
    for (int i = 0; i < count; ++i) {
        AmbientSpiralParticle particle{};
        particle.colorIndex = spawner.index(int(this->colors.size()));
        particle.particleSize = spawner.uniform(2, 6);
        particle.duration = spawner.uniform(6, 14);
        particle.delay = spawner.uniform(0, 10);
        particle.startAngle = spawner.uniform(0, 360);
        particle.rotations = spawner.uniform(1.5, 4);
        // Radii are kept as fractions of maxRadius here and become lengths in draw(), so the
        // spiral scales with the canvas.
        particle.startRadiusFraction = spawner.uniform(0.05, 0.15);
        particle.endRadiusFraction = spawner.uniform(0.6, 1.0);
        particle.endScale = spawner.uniform(0.2, 0.6);
        particle.peakOpacity = spawner.uniform(0.3, 0.7);
        particles.append(particle);
    }
}

void AmbientSpiralParticleSystem::draw(QPainter &painter, double t) const
{
    for (const AmbientSpiralParticle &particle : particles) {
        const auto p = progress(t, particle.delay, particle.duration);
        if (!p)
            continue;
        const double angle = radians(particle.startAngle + particle.rotations * 360 * *p);
        const double distance =
            maxRadius * (particle.startRadiusFraction + (particle.endRadiusFraction - particle.startRadiusFraction) * *p);
        const double diameter = particle.particleSize * (0.5 + (particle.endScale - 0.5) * *p);
        // Dims towards the rim: about 0.75 at half the radius and 0.3 at the full one. The check
        // avoids dividing by zero for an empty canvas.
        const double fade = maxRadius > 0 ? 1 - 0.7 * std::pow(distance / maxRadius, 1.5) : 1;
        const double opacity = particle.peakOpacity * ambientSpiralEnvelope(*p) * fade;
        fillGlowingDot(painter, polar(center, angle, distance), diameter, colors[particle.colorIndex], opacity, 0.5,
                       0.25 * opacity);
    }
}

AmbientSparkleSystem::AmbientSparkleSystem(QPointF center, double maxRadius, int count, Spawner &spawner)
    : center(center)
    , maxRadius(maxRadius)
{
    for (int i = 0; i < count; ++i) {
        AmbientSparkle sparkle{};
        sparkle.angle = spawner.uniform(0, 2 * kPi);
        sparkle.radiusFraction = spawner.uniform(0.15, 0.95);
        sparkle.sparkleSize = spawner.uniform(4, 12);
        sparkle.duration = spawner.uniform(2, 6);
        sparkle.delay = spawner.uniform(0, 8);
        sparkles.append(sparkle);
    }
}

void AmbientSparkleSystem::draw(QPainter &painter, double t) const
{
    for (const AmbientSparkle &sparkle : sparkles) {
        const auto p = progress(t, sparkle.delay, sparkle.duration);
        const auto stage = p ? sparkleStage(*p) : std::nullopt;
        if (!stage)
            continue;
        // The place is fixed for the sparkle's whole life; only its stage changes.
        const QPointF place = polar(center, sparkle.angle, sparkle.radiusFraction * maxRadius);
        // The stage's opacity is dimmed by the distance from the centre; the halo follows, as it
        // is a share of the result.
        drawSparkle(painter, place, sparkle.sparkleSize, *stage, stage->opacity * ambientSparkleFade(sparkle.radiusFraction),
                    0.15);
    }
}

AmbientDustSystem::AmbientDustSystem(QPointF center, double maxRadius, int count, QList<QColor> colors,
                                     Spawner &spawner)
    : center(center)
    , maxRadius(maxRadius)
    , colors(std::move(colors))
{
    for (int i = 0; i < count; ++i) {
        AmbientDust particle{};
        particle.angle = spawner.uniform(0, 2 * kPi);
        particle.radiusFraction = spawner.uniform(0.1, 0.95);
        particle.colorIndex = spawner.index(int(this->colors.size()));
        particle.particleSize = spawner.uniform(1, 3);
        particle.duration = spawner.uniform(4, 10);
        particle.delay = spawner.uniform(0, 8);
        // In radians, about 17 degrees either way, while driftRadius below is a length and does
        // not scale with maxRadius.
        particle.driftAngle = spawner.uniform(-0.3, 0.3);
        particle.driftRadius = spawner.uniform(-30, 30);
        particle.peakOpacity = spawner.uniform(0.4, 0.9);
        particles.append(particle);
    }
}

void AmbientDustSystem::draw(QPainter &painter, double t) const
{
    for (const AmbientDust &particle : particles) {
        const auto p = progress(t, particle.delay, particle.duration);
        if (!p)
            continue;
        const double diameter = particle.particleSize * (1 - 0.4 * *p);
        const double angle = particle.angle + particle.driftAngle * *p;
        // With fraction 0.5, maxRadius 400 and a drift of 30 the dot moves from 200 out to 230.
        const double distance = particle.radiusFraction * maxRadius + particle.driftRadius * *p;
        // The dimming uses the fraction the dot starts from, not the drifted distance, so it stays
        // constant over the loop: about 0.81 at 0.5.
        const double base =
            particle.peakOpacity * dustEnvelope(*p, 3) * (1 - 0.65 * std::pow(particle.radiusFraction, 1.8));
        fillGlowingDot(painter, polar(center, angle, distance), diameter, colors[particle.colorIndex], 0.8 * base, 0.8,
                       0.12 * base);
    }
}

} // namespace quorvel::LogoParticles
