#pragma once

#include "shared/ui-kit/LogoParticles.h"
#include "platform/foundation/Clock.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPainter;

namespace quorvel {

// The product logo ("QuorvelLogo"): a square image drawn at the requested side.
QImage quorvelLogoImage(int side);

// The phases of the hero's looping animations after `elapsed` seconds on screen.
struct LogoHeroPhases {
    double baseGlowPhase = 0;
    double logoBreathPhase = 0;
    double colorCyclePhase = 0;
    double energyOverlayPhase = 0;
    double ring1Rotation = 0; // degrees
    double ring2Rotation = 0;
    double ring3Rotation = 0;

    static LogoHeroPhases at(double elapsed);
};

// The logo's colour effects: every channel raised by `brightness` (0 to 1), then the colour pushed
// away from its luminance by `saturation` (1 keeps it), on straight colours; alpha is kept.
void brightenAndSaturate(QImage &image, double brightness, double saturation);

// The hero's base glow for a square of side `size`: a radial gradient of the glow colours out to
// 0.45 of the side, blurred over 25, drawn centred in the square at the painter's origin. The
// blurred picture is kept by size, so the glow's pulse does not blur again.
void paintHeroBaseGlow(QPainter &painter, double size);

// The hero's three energy rings for a square of side `size`, turned by the phases' rotations,
// each stroked 1.5 wide with its angular gradient and softened by a blur of 0.4.
void paintHeroRings(QPainter &painter, double size, const LogoHeroPhases &phase);

// The animated logo of the sign-in screens: a pulsing glow, three turning energy rings, particles
// spiralling outwards, the breathing logo, an energy overlay, and sparkles and dust, all fading
// towards the edge of its square. With reduced motion it shows the still logo only.
class AnimatedLogoHeroView : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedLogoHeroView(double size, bool reduceMotion = false, QWidget *parent = nullptr);

    LogoHeroPhases phases() const;
    bool isAnimating() const { return m_frames.isActive(); }
    // A new side draws a new set of particles, as a rebuilt view does.
    void setHeroSize(double size);
    double heroSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintStill(QPainter &painter) const;
    void paintAnimated(QPainter &painter) const;

    double m_size;
    bool m_reduceMotion;
    std::optional<Clock::TimePoint> m_appeared;
    LogoParticles::Spawner m_spawner;
    LogoParticles::SpiralParticleSystem m_spirals;
    LogoParticles::SparkleSystem m_sparkles;
    LogoParticles::DustParticleSystem m_dust;
    QTimer m_frames;
};

// A particle field behind a screen's content: spirals, sparkles and dust around a centre that
// may be shifted from the middle. It takes no input; with reduced motion it draws nothing.
class AnimatedLogoAmbientView : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedLogoAmbientView(QPointF centerOffset = {}, bool reduceMotion = false, QWidget *parent = nullptr);

    QPointF particleCenter() const;
    double particleMaxRadius() const;
    void setCenterOffset(QPointF centerOffset);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QPointF m_centerOffset;
    bool m_reduceMotion;
    LogoParticles::Spawner m_spawner;
    std::unique_ptr<LogoParticles::AmbientSpiralParticleSystem> m_spirals;
    std::unique_ptr<LogoParticles::AmbientSparkleSystem> m_sparkles;
    std::unique_ptr<LogoParticles::AmbientDustSystem> m_dust;
    QTimer m_frames;
};

} // namespace quorvel
