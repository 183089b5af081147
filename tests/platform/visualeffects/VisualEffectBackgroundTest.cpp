#include "platform/visualeffects/VisualEffectBackground.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using Blending = VisualEffectBackground::BlendingMode;

// The background drawn over a backdrop of one colour: as a rectangle over the left half, as a
// circle on the right.
QImage drawnOver(QColor backdrop, const VisualEffectBackground &background)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    QPainter painter(&image);
    background.paint(painter, QRectF(0, 0, 20, 20));
    QPainterPath circle;
    circle.addEllipse(QRectF(22, 2, 16, 16));
    background.paint(painter, circle);
    return image;
}

} // namespace

// The heads-up-display material is a dark translucent tint: what lies under it darkens but still
// shows through, denser behind the window than within it, and nothing outside the shape changes.
TEST(VisualEffectBackground, TheHUDMaterialTintsWhatLiesUnderItsShape)
{
    struct Case {
        const char *name;
        Blending blending;
        QColor backdrop;
        QRgb expected;
    };
    const Case cases[] = {
        {"behind the window, over black", Blending::behindWindow, Qt::black, qRgb(22, 22, 24)},
        {"behind the window, over white", Blending::behindWindow, Qt::white, qRgb(77, 77, 79)},
        {"within the window, over black", Blending::withinWindow, Qt::black, qRgb(29, 29, 32)},
        {"within the window, over white", Blending::withinWindow, Qt::white, qRgb(114, 114, 117)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VisualEffectBackground background{VisualEffectBackground::Material::hudWindow, c.blending};
        EXPECT_LT(background.tint().alpha(), 255);
        const QImage image = drawnOver(c.backdrop, background);
        EXPECT_EQ(image.pixel(10, 10), c.expected);
        EXPECT_EQ(image.pixel(30, 10), c.expected) << "inside the circle";
        EXPECT_EQ(image.pixel(23, 3), c.backdrop.rgb()) << "outside the circle";
    }
}
