#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QImage>
#include <QWidget>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A view drawn over white with the rectangle of the body that casts its shadow.
struct Drawn {
    QImage image;
    QRectF body;
};

Drawn drawOverWhite(QWidget &widget, QRectF body)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, {}, {}, QWidget::DrawChildren); // over the white, not the window colour
    return {image, body};
}

// How much darker than `ground` a pixel is, as the opacity of black that would darken it so.
double darkening(const QImage &image, int x, int y, double ground)
{
    return 1.0 - image.pixelColor(x, y).lightnessF() / ground;
}

// The mention list opened over a white page, settled in place.
Drawn drawMentionList()
{
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget root;
    root.resize(600, 400);
    quorvel::testing::fillWith(root, Qt::white);
    MentionAutocompleteLayer layer(QColor(26, 28, 33), &root);
    root.show();
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type = {MentionItemType::Asset{AssetModel::make(AssetModel{})}};
    item.displayName = QStringLiteral("intro.mov");
    item.iconName = QStringLiteral("film");
    layer.present({mentionAutocompleteRow(item)}, 0, nullptr, QPointF(40, 40));
    time.advance(std::chrono::milliseconds(200));
    return {root.grab().toImage(), QRectF(layer.geometry())};
}

// The backup-opening card over a white page, come at once.
Drawn drawRestoreCard()
{
    const quorvel::testing::ScopedEffects still(false);
    QWidget page;
    page.resize(800, 600);
    quorvel::testing::fillWith(page, Qt::white);
    page.show();
    auto *overlay = new RestoreProgressOverlay(QStringLiteral("Holiday Cut"), [] {}, &page);
    overlay->setGeometry(page.rect());
    overlay->show();
    const QWidget *card = overlay->card();
    return {page.grab().toImage(), QRectF(QRect(card->mapTo(&page, QPoint(0, 0)), card->size()))};
}

} // namespace

// A card's shadow is its shape blurred over the radius and moved by the offset: about half its
// opacity at the moved edge, fading smoothly to nothing a radius beyond, lower on the side it is
// moved away from; never the full opacity of a hard copy of the shape.
TEST(ChatCardShadows, fallSoftlyPastTheBodyAsBlurredAndMoved)
{
    struct Case {
        const char *name;
        std::function<Drawn()> draw;
        double opacity;
        double radius;
        double offsetY;
    };
    const Case cases[] = {
        {"composer dock",
         [] {
             QWidget page;
             page.resize(400, 200);
             auto *dock = new ChatComposerDockChrome(&page);
             dock->setGeometry(50, 50, 300, 80);
             makeDockShadow(dock);
             page.show();
             return drawOverWhite(page, QRectF(dock->geometry()));
         },
         0.09, 6, 2},
        {"chat rehydration card",
         [] {
             QWidget content;
             content.resize(400, 300);
             auto *overlay = new ChatRehydrationOverlay(&content);
             content.show();
             overlay->show();
             return drawOverWhite(content, overlay->cardRect());
         },
         0.24, 12, 4},
        {"mention list", drawMentionList, 0.15, 6, 3},
        {"backup-opening card", drawRestoreCard, 0.35, 22, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn drawn = c.draw();
        const QImage &image = drawn.image;
        const QRect body = drawn.body.toAlignedRect();
        const double ground = image.pixelColor(0, 0).lightnessF();
        ASSERT_GT(ground, 0.5);
        const int midX = body.center().x();
        const int midY = body.center().y();
        // Two pixels out from the edge the shadow has moved to: part of its opacity, not all.
        const int belowEdge = int(std::ceil(drawn.body.bottom() + c.offsetY));
        const double below = darkening(image, midX, belowEdge + 1, ground);
        const double beside = darkening(image, body.left() - 2, midY, ground);
        const double above = darkening(image, midX, body.top() - 2, ground);
        for (double seen : {below, beside}) {
            EXPECT_GT(seen, 0.08 * c.opacity);
            EXPECT_LT(seen, 0.65 * c.opacity) << "a hard copy of the shape would be at its full opacity";
        }
        EXPECT_LT(above, beside) << "the shadow is moved down, away from the top";
        // Below, it fades step by step to nothing a radius past the moved edge.
        double previous = darkening(image, midX, belowEdge, ground);
        for (int y = belowEdge + 1; y < belowEdge + int(c.radius); ++y) {
            const double now = darkening(image, midX, y, ground);
            EXPECT_LE(now, previous + 0.01) << "row " << y;
            EXPECT_LT(previous - now, 0.3 * c.opacity) << "no hard edge at row " << y;
            previous = now;
        }
        EXPECT_LT(previous, 0.15 * c.opacity);
    }
}
