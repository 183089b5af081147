#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <random>

class QPainter;

namespace quorvel::LogoParticles {

// Each particle loops for ever with its own period; its place, size and opacity are a function
// of the frame time alone, so nothing is stored or updated per frame.

// The progress (0 to 1) of a particle at frame time `t` (seconds since 2001-01-01T00:00:00Z), or
// none while the remainder of t − delay is negative (the particle is skipped, not drawn at 0).
std::optional<double> progress(double t, double delay, double duration);
// Seconds since 2001-01-01T00:00:00Z of the process clock's calendar time.
double frameTime();

// A random source drawing uniformly from closed intervals.
class Spawner {
public:
    explicit Spawner(std::uint32_t seed = std::random_device{}()) : m_engine(seed) {}
    double uniform(double low, double high);
    int index(int count);

private:
    std::mt19937 m_engine;
};

// Both systems' colours.
QColor glowBlue();
QColor glowPurple();
QColor particleCyan();
QColor particleGold();
QColor particleBlue();
QColor particlePurple();
QColor energyBlue();
QList<QColor> spiralColours();
QList<QColor> dustColours();

// The envelopes of the hero and ambient particles.
double heroSpiralEnvelope(double p);
double ambientSpiralEnvelope(double p);
double dustEnvelope(double p, int waves);

// A sparkle's look within its cycle: none while it is dark (55 % of the cycle).
struct SparkleStage {
    double opacity;
    double scale;
    double turnDegrees;
};
std::optional<SparkleStage> sparkleStage(double p);

struct SpiralParticle {
    int colorIndex;
    double particleSize, duration, delay, startAngle, rotations, startRadius, endRadius, endScale, peakOpacity;
};
struct SparkleParticle {
    QPointF position;
    double sparkleSize, duration, delay;
};
struct DustParticle {
    QPointF position;
    int colorIndex;
    double particleSize, duration, delay, driftX, driftY, peakOpacity;
};
struct AmbientSpiralParticle {
    int colorIndex;
    double particleSize, duration, delay, startAngle, rotations, startRadiusFraction, endRadiusFraction, endScale,
        peakOpacity;
};
struct AmbientSparkle {
    double angle, radiusFraction, sparkleSize, duration, delay;
};
struct AmbientDust {
    double angle, radiusFraction;
    int colorIndex;
    double particleSize, duration, delay, driftAngle, driftRadius, peakOpacity;
};

// The hero's systems, drawn in a square of `size`.
struct SpiralParticleSystem {
    double size;
    QList<QColor> colors;
    QList<SpiralParticle> particles;
    SpiralParticleSystem(double size, int count, QList<QColor> colors, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};
struct SparkleSystem {
    double size;
    QList<SparkleParticle> sparkles;
    SparkleSystem(double size, int count, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};
struct DustParticleSystem {
    double size;
    QList<QColor> colors;
    QList<DustParticle> particles;
    DustParticleSystem(double size, int count, QList<QColor> colors, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};

// The ambient field's systems, around `center` out to `maxRadius`.
struct AmbientSpiralParticleSystem {
    QPointF center;
    double maxRadius;
    QList<QColor> colors;
    QList<AmbientSpiralParticle> particles;
    AmbientSpiralParticleSystem(QPointF center, double maxRadius, int count, QList<QColor> colors, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};
struct AmbientSparkleSystem {
    QPointF center;
    double maxRadius;
    QList<AmbientSparkle> sparkles;
    AmbientSparkleSystem(QPointF center, double maxRadius, int count, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};
struct AmbientDustSystem {
    QPointF center;
    double maxRadius;
    QList<QColor> colors;
    QList<AmbientDust> particles;
    AmbientDustSystem(QPointF center, double maxRadius, int count, QList<QColor> colors, Spawner &spawner);
    void draw(QPainter &painter, double t) const;
};

// Half the diagonal of a canvas: how far the ambient particles travel.
double maxRadius(const QSizeF &canvas);
// The ambient opacity factor of a sparkle at `radiusFraction` of the way out.
double ambientSparkleFade(double radiusFraction);

} // namespace quorvel::LogoParticles
