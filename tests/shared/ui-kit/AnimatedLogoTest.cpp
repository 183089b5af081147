#include "shared/ui-kit/AnimatedLogo.h"
#include "shared/ui-kit/LogoParticles.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::LogoParticles;
using namespace quorvel::testing;

TEST(LogoParticlesTest, ProgressAndEnvelopes)
{
    EXPECT_EQ(progress(10, 2, 4), 0.0);
    EXPECT_EQ(progress(11, 2, 4), 0.25);
    EXPECT_EQ(progress(1, 2, 4), std::nullopt) << "before the delay: skipped, not drawn at 0";

    struct Case {
        const char *name;
        double value;
        double expected;
    };
    const Case cases[] = {
        {"ambient spiral just below 0.85", ambientSpiralEnvelope(0.8499999), 0.6},
        {"ambient spiral just above 0.85", ambientSpiralEnvelope(0.8500001), 0.4},
        {"hero spiral rises", heroSpiralEnvelope(0.06), 0.5},
        {"hero spiral at 0.8", heroSpiralEnvelope(0.8), 0.5},
        {"dust fades in", dustEnvelope(0.1, 4), 0.5},
        {"dust fades out", dustEnvelope(0.9, 3), 0.5},
        {"sparkle at the rim of the ambient field", ambientSparkleFade(0.95), 0.4585},
        {"half diagonal of 300 x 400", maxRadius({300, 400}), 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value, c.expected, 1e-5);
    }
}

TEST(LogoParticlesTest, SparkleStages)
{
    EXPECT_EQ(sparkleStage(0.45), std::nullopt);
    EXPECT_EQ(sparkleStage(0.9), std::nullopt);
    const auto late = sparkleStage(0.4499999);
    ASSERT_TRUE(late);
    EXPECT_NEAR(late->opacity, 0, 1e-5);
    EXPECT_NEAR(late->scale, 0.3, 1e-5);
    EXPECT_EQ(late->turnDegrees, -10);
    const auto peak = sparkleStage(0.15);
    ASSERT_TRUE(peak);
    EXPECT_NEAR(peak->opacity, 1, 1e-9);
    EXPECT_NEAR(peak->scale, 1.2, 1e-9);
    EXPECT_NEAR(peak->turnDegrees, 20, 1e-9);
}

// A sparkle's cross is its two bars filled one after the other, then its halo: the middle, where
// the bars meet, is covered three times.
TEST(LogoParticlesTest, TheSparklesMiddleTakesBothBarsAndTheHalo)
{
    Spawner spawner(3);
    SparkleSystem system(50, 1, spawner);
    system.sparkles.first() = SparkleParticle{QPointF(25, 25), 10, 1, 0};
    QImage canvas(50, 50, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    system.draw(painter, 0.2); // p = 0.2: opacity 5/6, size 10 × 16/15, turned by 10°
    painter.end();
    const double o = 5.0 / 6;
    const double middle = 1 - (1 - o) * (1 - o) * (1 - 0.2 * o);
    EXPECT_NEAR(canvas.pixelColor(25, 25).alphaF(), middle, 0.01);
    // An arm holds one bar and the halo.
    EXPECT_NEAR(canvas.pixelColor(29, 25).alphaF(), 1 - (1 - o) * (1 - 0.2 * o), 0.01);
}

TEST(LogoParticlesTest, SpawnedParticlesStayInTheirRanges)
{
    Spawner spawner(7);
    const SpiralParticleSystem spirals(180, 90, spiralColours(), spawner);
    ASSERT_EQ(spirals.particles.size(), 90);
    for (const SpiralParticle &p : spirals.particles) {
        EXPECT_GE(p.colorIndex, 0);
        EXPECT_LT(p.colorIndex, 5);
        EXPECT_GE(p.startRadius, 25);
        EXPECT_LE(p.endRadius, 210);
        EXPECT_GE(p.duration, 4);
        EXPECT_LE(p.duration, 9);
    }
    const AmbientDustSystem dust({150, 200}, 250, 120, dustColours(), spawner);
    ASSERT_EQ(dust.particles.size(), 120);
    for (const AmbientDust &p : dust.particles) {
        EXPECT_LT(p.colorIndex, 4);
        EXPECT_GE(p.driftAngle, -0.3);
        EXPECT_LE(p.driftRadius, 30);
    }
    // An empty system draws nothing.
    QImage canvas(50, 50, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    SparkleSystem(50, 0, spawner).draw(painter, 100);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(25, 25).alpha(), 0);
}

TEST(AnimatedLogoTest, HeroPhasesStepWithTheClock)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    struct Case {
        const char *name;
        double elapsed;
        double glow;
        double ring1;
        double ring2;
    };
    const Case cases[] = {
        {"start", 0, 0, 0, 0},
        {"half way up", 1.5, 0.5, 90, -54},
        {"top", 3, 1, 180, -108},
        {"back down", 6, 0, 0, -216},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LogoHeroPhases phases = LogoHeroPhases::at(c.elapsed);
        EXPECT_NEAR(phases.baseGlowPhase, c.glow, 1e-9);
        EXPECT_NEAR(phases.ring1Rotation, c.ring1, 1e-9);
        EXPECT_NEAR(phases.ring2Rotation, c.ring2, 1e-9);
    }

    AnimatedLogoHeroView hero(180);
    hero.show();
    EXPECT_TRUE(hero.isAnimating());
    clock->advance(std::chrono::milliseconds(1500));
    EXPECT_NEAR(hero.phases().baseGlowPhase, 0.5, 1e-9);
    QImage frame(180, 180, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    hero.render(&frame, {}, {}, QWidget::DrawChildren);
    EXPECT_TRUE(frame.save(binaryDir() + "/tests/shared/ui-kit/logo-hero.png"));
    EXPECT_GT(frame.pixelColor(90, 90).alpha(), 0);
    EXPECT_EQ(frame.pixelColor(1, 1).alpha(), 0) << "everything fades out towards the corners";
}

TEST(AnimatedLogoTest, ReducedMotionShowsTheStillLogoAndAnEmptyField)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    AnimatedLogoHeroView hero(130, true);
    hero.show();
    clock->advance(std::chrono::seconds(2));
    EXPECT_FALSE(hero.isAnimating());
    EXPECT_EQ(hero.phases().baseGlowPhase, 0);
    QImage still(130, 130, QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    hero.render(&still, {}, {}, QWidget::DrawChildren);
    EXPECT_GT(still.pixelColor(65, 65).alpha(), 0);

    AnimatedLogoAmbientView field({}, true);
    field.resize(300, 400);
    QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    field.render(&image, {}, {}, QWidget::DrawChildren);
    bool empty = true;
    for (int y = 0; y < image.height() && empty; y += 7)
        for (int x = 0; x < image.width() && empty; x += 7)
            empty = image.pixelColor(x, y).alpha() == 0;
    EXPECT_TRUE(empty);

    AnimatedLogoAmbientView moving({10, -20});
    moving.resize(300, 400);
    EXPECT_EQ(moving.particleCenter(), QPointF(160, 180));
    EXPECT_EQ(moving.particleMaxRadius(), 250);
    EXPECT_TRUE(moving.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The base glow is blurred over 25: it reaches past the gradient's own end at 0.45 of the side
// and fades out smoothly there, row by row, instead of stopping at a hard circle.
TEST(AnimatedLogoTest, TheBaseGlowIsBlurredPastItsGradient)
{
    const int side = 130;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintHeroBaseGlow(painter, side);
    }
    const int centre = side / 2;
    QList<int> alphas;
    for (int x = centre; x < side; ++x)
        alphas.append(qAlpha(image.pixel(x, centre)));
    EXPECT_GT(alphas.first(), 40) << "the middle glows";
    for (qsizetype i = 1; i < alphas.size(); ++i)
        EXPECT_LE(alphas[i], alphas[i - 1]) << "at " << i << " from the middle";
    const int gradientEnd = int(0.45 * side);
    EXPECT_GT(alphas[gradientEnd + 3], 0) << "the blur reaches past the gradient's end";
    // Around the gradient's end the fall is spread out: no step of more than a few levels.
    for (int i = gradientEnd - 8; i <= gradientEnd + 3; ++i)
        EXPECT_LE(alphas[i - 1] - alphas[i], 4) << "at " << i;
}

// The logo's brightness adds to every channel and its saturation pushes the colour away from its
// luminance; grey stays grey, alpha is kept, and the channels stay in range.
TEST(AnimatedLogoTest, TheLogoIsBrightenedAndSaturated)
{
    struct Case {
        QRgb before;
        double brightness;
        double saturation;
        QRgb after;
    };
    const Case cases[] = {
        {qRgba(100, 100, 100, 255), 0.15, 1.3, qRgba(138, 138, 138, 255)},  // grey: only brighter
        {qRgba(200, 100, 50, 255), 0, 1.3, qRgba(225, 95, 30, 255)},         // more colourful
        {qRgba(250, 250, 250, 255), 0.25, 1.4, qRgba(255, 255, 255, 255)},  // white stays white
        {qRgba(0, 0, 0, 0), 0.25, 1.4, qRgba(0, 0, 0, 0)},                  // nothing stays nothing
    };
    for (const Case &c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, c.before);
        brightenAndSaturate(image, c.brightness, c.saturation);
        const QRgb got = image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
        SCOPED_TRACE(QColor::fromRgba(c.before).name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(qRed(got), qRed(c.after), 1);
        EXPECT_NEAR(qGreen(got), qGreen(c.after), 1);
        EXPECT_NEAR(qBlue(got), qBlue(c.after), 1);
        EXPECT_EQ(qAlpha(got), qAlpha(c.after));
    }
}

// Ring 1 turned back by 28.8° brings its energy blue (at 0.08 of its sweep) to three o'clock: the
// row through the centre crosses its stroke of 1.5 there, softened by the blur of 0.4 into a
// profile that rises and falls over a pixel more on each side than the bare stroke covers.
TEST(AnimatedLogoTest, TheEnergyRingsAreSoftenedByAFaintBlur)
{
    const int side = 130;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        LogoHeroPhases phase;
        phase.ring1Rotation = -28.8;
        paintHeroRings(painter, side, phase);
    }
    const int centre = side / 2;
    QList<int> alphas;
    for (int x = 100; x <= 112; ++x)
        alphas.append(qAlpha(image.pixel(x, centre)));
    std::string profile;
    for (int alpha : alphas)
        profile += std::to_string(alpha) + " ";
    SCOPED_TRACE(profile);
    const qsizetype peak = std::max_element(alphas.begin(), alphas.end()) - alphas.begin();
    EXPECT_GT(alphas[peak], 100) << "the stroke in energy blue at 0.7";
    const qsizetype touched = std::count_if(alphas.begin(), alphas.end(), [](int alpha) { return alpha > 0; });
    EXPECT_GE(touched, 4) << "the bare stroke of 1.5 covers two or three pixels";
}
