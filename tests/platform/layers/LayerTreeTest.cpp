/*
 * Checks a tree of layers in three ways: by its structure, by its animated geometry and by the
 * pixels it paints. A manual clock stands in for the shared one, so a test moves time by hand and
 * then reads the presentation, which follows the clock, beside the model, which holds the values
 * that were set. Painting tests build a small tree, render it into an image and probe single
 * pixels chosen to lie clearly inside or outside a shape. The last test does the same through a
 * widget that hosts a tree.
 */
#include "platform/foundation/ManualClock.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/layers/ShapeLayer.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::layers;
using namespace std::chrono_literals;

namespace {

// A tree painted into an image of its root's size.
QImage painted(const Layer &root)
{
    // The image starts clear, so a pixel that no layer reaches keeps alpha 0. The tree is drawn as
    // it stands at the clock's present time, animations included.
    QImage image(root.frame().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root.paint(painter, mediaTime());
    return image;
}

// The frame is in the coordinates of the layer it will be added to. The z value orders it among
// its siblings, whatever the order they were added in.
Layer::Ptr filled(const QRectF &frame, QColor color, double z = 0)
{
    Layer::Ptr layer = Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    layer->setZPosition(z);
    return layer;
}

class LayerTreeTest : public ::testing::Test {
protected:
    // Must come before the scoped member, which is initialised from it. Tests advance this
    // pointer's clock, and mediaTime() follows.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock sharedClock{clock};
};

TEST_F(LayerTreeTest, AnimationsMoveThePresentationOnTheClockAndLeaveTheModel)
{
    struct Case {
        const char *name;
        bool removedOnCompletion;
        bool fillsForwards;
        // Expected centres: halfway through, 5 + (105 - 5) / 2 = 55 in both cases. At 1.1 s the
        // removed animation lets the model's 5 show again, while the kept one holds its end value
        // of 105.
        double xAtHalf;
        double xAfterEnd;
        bool attachedAfterEnd;
    };
    // A 10-wide layer centred at 5 animated to a centre at 105 over one second.
    for (const Case &c : {Case{"removed on completion", true, false, 55, 5, false},
                          Case{"kept, filling forwards", false, true, 55, 105, true}}) {
        SCOPED_TRACE(c.name);
        Layer::Ptr root = Layer::make();
        Layer::Ptr moving = filled({0, 0, 10, 10}, Qt::red);
        root->addSublayer(moving);
        BasicAnimation slide;
        slide.keyPath = QStringLiteral("position.x");
        slide.fromValue = 5;
        slide.toValue = 105;
        slide.duration = 1;
        slide.removedOnCompletion = c.removedOnCompletion;
        slide.fillsForwards = c.fillsForwards;
        // The clock is not reset between the cases, so the second slide begins at 1.1 s. The
        // expected values hold only because an animation counts from when it was added.
        moving->addAnimation(slide, QStringLiteral("slide"));
        EXPECT_TRUE(root->hasRunningAnimations(mediaTime()));
        clock->advance(500ms);
        EXPECT_DOUBLE_EQ(moving->presentationFrame().center().x(), c.xAtHalf);
        EXPECT_EQ(moving->frame(), QRectF(0, 0, 10, 10)) << "the model value stays";
        clock->advance(600ms);
        EXPECT_DOUBLE_EQ(moving->presentationFrame().center().x(), c.xAfterEnd);
        EXPECT_EQ(moving->animation(QStringLiteral("slide")).has_value(), c.attachedAfterEnd);
        // An animation that is kept to hold its end value is still attached but no longer running;
        // otherwise a host would go on repainting for it.
        EXPECT_FALSE(root->hasRunningAnimations(mediaTime()));
    }
}

// Setting a frame changes the model at once in each case. What differs is whether the layer also
// gets animations from its old place, and that is up to the innermost transaction: a default one
// turns actions off, one made with false turns them on.
TEST_F(LayerTreeTest, OnlyATransactionWithActionsOnAnimatesAMove)
{
    struct Case {
        const char *name;
        std::function<void(Layer &)> move;
        bool animates;
    };
    // The same size as the starting frame, so only the position changes. Centres go from (5, 5) to
    // (105, 45), which is why both axes are expected to animate.
    const QRectF target(100, 40, 10, 10);
    const std::vector<Case> cases{
        {"outside any transaction", [&](Layer &layer) { layer.setFrame(target); }, false},
        {"actions disabled", [&](Layer &layer) { const LayerTransaction t; layer.setFrame(target); }, false},
        {"actions on, eased over 0.2 s",
         [&](Layer &layer) { const LayerTransaction t(false, 0.2, TimingFunction::easeOut); layer.setFrame(target); }, true},
        {"actions on inside a disabled outer",
         [&](Layer &layer) {
             // Both transactions live until the lambda returns, so the frame is set while the
             // inner one is in force.
             const LayerTransaction outer;
             const LayerTransaction inner(false, 0.2, TimingFunction::easeOut);
             layer.setFrame(target);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Layer::Ptr root = Layer::make();
        Layer::Ptr layer = filled({0, 0, 10, 10}, Qt::red);
        root->addSublayer(layer);
        c.move(*layer);
        EXPECT_EQ(layer->frame(), target);
        EXPECT_EQ(layer->animation(QStringLiteral("position.x")).has_value(), c.animates);
        EXPECT_EQ(layer->animation(QStringLiteral("position.y")).has_value(), c.animates);
        if (c.animates) {
            EXPECT_EQ(layer->presentationFrame(), QRectF(0, 0, 10, 10)) << "it starts where it was";
            clock->advance(100ms);
            // At 100 ms of 200 a linear move would be at 55. The curve's exact value is not
            // pinned, only that it is past the middle and short of the end.
            const QPointF halfway = layer->presentationFrame().center();
            EXPECT_GT(halfway.x(), 55) << "ease-out runs ahead of linear";
            EXPECT_LT(halfway.x(), 105);
            // That makes 250 ms in total, beyond the 200 ms duration, so the presentation has come
            // to rest on the model.
            clock->advance(150ms);
            EXPECT_EQ(layer->presentationFrame(), target);
        }
    }
}

TEST_F(LayerTreeTest, TreesKeepOneParentAndRefuseCycles)
{
    Layer::Ptr a = Layer::make(), b = Layer::make(), child = Layer::make();
    a->addSublayer(child);
    b->addSublayer(child);
    EXPECT_TRUE(a->sublayers().empty()) << "adding elsewhere moves the layer";
    ASSERT_EQ(b->sublayers().size(), 1u);
    EXPECT_EQ(child->superlayer(), b.get());
    // At this point b holds child, so this would close a loop. The request is dropped and b stays
    // a root.
    child->addSublayer(b);
    EXPECT_EQ(b->superlayer(), nullptr) << "an ancestor never becomes its own descendant";
    Layer::Ptr first = Layer::make(), second = Layer::make();
    b->insertSublayer(first, 0);
    b->addSublayer(second);
    b->addSublayer(first);
    ASSERT_EQ(b->sublayers().size(), 3u);
    EXPECT_EQ(b->sublayers()[0], child);
    // Step by step, b holds [first, child], then [first, child, second], and adding first again
    // gives [child, second, first]: three entries, with no duplicate.
    EXPECT_EQ(b->sublayers()[2], first) << "adding again moves to the end";
    first->removeFromSuperlayer();
    EXPECT_EQ(first->superlayer(), nullptr);
    EXPECT_EQ(b->sublayers().size(), 2u);
    // Many at once, from more than one superlayer: the rest keep their order.
    std::vector<Layer::Ptr> many;
    for (int i = 0; i < 6; ++i)
        b->addSublayer(many.emplace_back(Layer::make()));
    Layer::Ptr elsewhere = Layer::make();
    Layer::Ptr kept = Layer::make();
    a->addSublayer(elsewhere);
    a->addSublayer(kept);
    // Before this, b holds child, second and the six new layers. Taking out numbers 0, 2 and 5
    // leaves child, second, 1, 3 and 4. The fresh layer at the end of the list has no superlayer
    // and must simply be passed over.
    Layer::removeFromSuperlayers({many[0], many[2], many[5], elsewhere, Layer::make()});
    ASSERT_EQ(b->sublayers().size(), 5u);
    EXPECT_EQ(b->sublayers()[0], child);
    EXPECT_EQ(b->sublayers()[1], second);
    EXPECT_EQ(b->sublayers()[2], many[1]);
    EXPECT_EQ(b->sublayers()[3], many[3]);
    EXPECT_EQ(b->sublayers()[4], many[4]);
    EXPECT_EQ(many[2]->superlayer(), nullptr);
    EXPECT_EQ(elsewhere->superlayer(), nullptr);
    ASSERT_EQ(a->sublayers().size(), 1u) << "each from its own superlayer";
    EXPECT_EQ(a->sublayers()[0], kept);
    // Once the local pointer is reset, b's list is the one owner left. If the link from a layer up
    // to its superlayer owned it too, parent and child would keep each other alive and this would
    // not expire.
    std::weak_ptr<Layer> orphan = child;
    child.reset();
    b.reset();
    EXPECT_TRUE(orphan.expired()) << "a tree owns its sublayers and nothing else does";
}

TEST_F(LayerTreeTest, PaintingFollowsZOrderVisibilityMasksBordersAndCorners)
{
    Layer::Ptr root = filled({0, 0, 100, 60}, Qt::black);
    Layer::Ptr high = filled({10, 10, 30, 30}, Qt::red, 5);
    Layer::Ptr low = filled({20, 20, 30, 30}, Qt::blue, 1);
    root->addSublayer(high); // added first, drawn last
    root->addSublayer(low);
    Layer::Ptr hidden = filled({60, 5, 10, 10}, Qt::green);
    hidden->setHidden(true);
    root->addSublayer(hidden);
    Layer::Ptr clipper = filled({60, 30, 20, 20}, Qt::darkGray);
    clipper->setMasksToBounds(true);
    // Its frame is relative to the clipper at (60, 30), so it spans 70 to 100 across and 40 to 70
    // down in the root, of which the clipper's bounds keep 70 to 80 by 40 to 50.
    clipper->addSublayer(filled({10, 10, 30, 30}, Qt::yellow)); // reaches past the clipper
    root->addSublayer(clipper);
    Layer::Ptr framed = filled({85, 5, 12, 12}, Qt::white);
    framed->setBorderWidth(2);
    framed->setBorderColor(Qt::magenta);
    framed->setCornerRadius(6);
    root->addSublayer(framed);

    const QImage image = painted(*root);
    struct Probe {
        const char *name;
        QPoint at;
        QColor expected;
    };
    // The overlap of red and blue runs from 20 to 40 on both axes. The framed layer covers 85 to
    // 97 by 5 to 17, so its 2-wide bottom border takes rows 15 and 16, and a radius of 6 on a side
    // of 12 makes it a circle that misses its own corner pixel.
    for (const Probe &p : {Probe{"the higher z wins the overlap", {30, 30}, Qt::red},
                           Probe{"the lower z shows outside it", {45, 45}, Qt::blue},
                           Probe{"a hidden layer draws nothing", {65, 10}, Qt::black},
                           Probe{"a sublayer inside its masking parent", {75, 45}, Qt::yellow},
                           Probe{"the mask cuts what reaches past", {85, 55}, Qt::black},
                           Probe{"the border lies inside the bounds", {91, 16}, Qt::magenta},
                           Probe{"the middle keeps the fill", {91, 11}, Qt::white},
                           Probe{"a rounded corner leaves the corner pixel", {85, 5}, Qt::black}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(image.pixelColor(p.at).rgb(), p.expected.rgb());
    }
}

TEST_F(LayerTreeTest, ShapesFillAndStrokeTheirPath)
{
    Layer::Ptr root = filled({0, 0, 40, 20}, Qt::black);
    auto shape = ShapeLayer::make();
    shape->setFrame({0, 0, 40, 20});
    QPainterPath path;
    path.addRect(5, 5, 10, 10);
    shape->setPath(path);
    shape->setFillColor(QColor(Qt::cyan));
    auto line = ShapeLayer::make();
    line->setFrame({20, 0, 20, 20});
    QPainterPath stroke;
    stroke.moveTo(10, 0);
    stroke.lineTo(10, 20);
    // Path points are relative to the shape's own frame: x = 10 in a layer placed at 20 is 30 in
    // the image. A width of 4 covers 28 to 32, so the probe at 36 is inside the layer but clear of
    // the stroke.
    line->setPath(stroke);
    line->setFillColor(std::nullopt);
    line->setStrokeColor(QColor(Qt::green));
    line->setLineWidth(4);
    root->addSublayer(shape);
    root->addSublayer(line);
    const QImage image = painted(*root);
    EXPECT_EQ(image.pixelColor(10, 10).rgb(), QColor(Qt::cyan).rgb());
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixelColor(30, 10).rgb(), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixelColor(36, 10).rgb(), QColor(Qt::black).rgb());
}

TEST_F(LayerTreeTest, ALayerCastsItsShadowOutsideItselfAndOnlyWithAnOpacity)
{
    // A white block on a clear root; at a device scale of 2, as on a sharp display.
    Layer::Ptr root = Layer::make();
    root->setFrame({0, 0, 60, 40});
    Layer::Ptr block = filled({20, 10, 20, 20}, Qt::white);
    block->setShadowColor(QColor::fromRgbF(0, 0, 0, 0.65f));
    block->setShadowOffset({});
    block->setShadowRadius(2);
    root->addSublayer(block);
    const auto scaledPaint = [&] {
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Layer units become two pixels each: the block at 20 to 40 by 10 to 30 fills pixels 40 to
        // 80 by 20 to 60. The rectangle handed to paint stays in layer units.
        painter.scale(2, 2);
        root->paint(painter, mediaTime(), QRectF(0, 0, 60, 40));
        return image;
    };
    EXPECT_EQ(scaledPaint().pixelColor(38, 40).alpha(), 0) << "no shadow while its opacity is 0";

    block->setShadowOpacity(0.65);
    QImage image = scaledPaint();
    // One point on each side, within two pixels of the block's edges, where the shadow is still
    // strong.
    for (const QPoint outside : {QPoint(38, 40), QPoint(82, 40), QPoint(60, 18), QPoint(60, 62)}) {
        SCOPED_TRACE(outside.x() * 1000 + outside.y());
        const QColor seen = image.pixelColor(outside);
        EXPECT_GT(seen.alpha(), 20) << "just outside the block";
        // The colour's own alpha and the shadow's opacity multiply: 0.65 × 0.65 × 255 is about
        // 108, and 1 is allowed for rounding.
        EXPECT_LT(seen.alpha(), 0.65 * 0.65 * 255 + 1) << "never more than its colour at its opacity";
        EXPECT_LT(seen.value(), 10) << "black";
    }
    EXPECT_EQ(image.pixelColor(60, 40).rgb(), QColor(Qt::white).rgb()) << "the block over its shadow";
    EXPECT_EQ(image.pixelColor(20, 40).alpha(), 0) << "the shadow fades out within three radii";

    // Moved down: it shows below the block and no longer above it; the kept picture follows.
    block->setShadowOffset({0, 4});
    image = scaledPaint();
    EXPECT_EQ(image.pixelColor(60, 18).alpha(), 0);
    // Moved by 4, the shadow reaches down to y = 34. Pixel row 66 is y = 33, below the block's
    // edge at 30 and still within the shadow.
    EXPECT_GT(image.pixelColor(60, 66).alpha(), 20);

    // A layer that masks to its bounds keeps its shadow inside them, where its body covers it.
    block->setMasksToBounds(true);
    EXPECT_EQ(scaledPaint().pixelColor(60, 66).alpha(), 0);
}

TEST_F(LayerTreeTest, TheHostWidgetShowsItsTreeAndStopsTickingWhenDestroyed)
{
    auto host = std::make_unique<LayerHostWidget>();
    host->resize(60, 30);
    host->backingLayer()->setBackgroundColor(QColor(Qt::black));
    Layer::Ptr block = filled({0, 0, 20, 30}, Qt::red);
    host->backingLayer()->addSublayer(block);
    BasicAnimation slide;
    slide.keyPath = QStringLiteral("position.x");
    slide.fromValue = 10;
    slide.toValue = 50;
    slide.duration = 10;
    block->addAnimation(slide, QStringLiteral("slide"));
    clock->advance(5s); // halfway: centred at 30
    // Halfway, the block covers 20 to 40 on screen while its model frame is still 0 to 20. The
    // pixel at x = 5 would be red if the model were drawn.
    const QImage shown = host->grab().toImage();
    EXPECT_EQ(shown.pixelColor(30, 15).rgb(), QColor(Qt::red).rgb()) << "the presentation is drawn";
    EXPECT_EQ(shown.pixelColor(5, 15).rgb(), QColor(Qt::black).rgb()) << "not the model";
    EXPECT_EQ(host->renderTree().pixelColor(30, 15).rgb(), QColor(Qt::red).rgb());

    // The grab left the repaint tick running for the animation; the widget goes while it waits.
    QPointer<QWidget> watched(host.get());
    host.reset();
    block->setFrame({1, 1, 5, 5}); // the tree outlives its host; its changes reach nobody
    // The condition never holds, so events run for the full 50 ms, long enough for a tick left
    // behind by the widget to fire and show itself.
    quorvel::testing::processEventsUntil([] { return false; }, 50ms);
    EXPECT_TRUE(watched.isNull());
}

} // namespace
