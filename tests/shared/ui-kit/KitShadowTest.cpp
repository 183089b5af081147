#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/GlowingSignInButton.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/Toasts.h"
#include "shared/ui-kit/TooltipModifier.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Below this distance from the ground a blur's tail is a few levels of rounding, flat by nature.
constexpr int kBandFloor = 6;

// How far a pixel is from the ground, summed over its channels.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The shadow down the middle column below a widget, one entry per row until the ground shows.
QList<int> shadowBelow(const QImage &page, const QRect &widget, const QColor &ground)
{
    QList<int> rows;
    const int x = widget.center().x();
    for (int y = widget.bottom() + 1; y < page.height(); ++y) {
        const int d = distance(page.pixelColor(x, y), ground);
        if (d == 0)
            break;
        rows.append(d);
    }
    return rows;
}

// A hover tooltip's bubble drawn in the middle of a widget of its own.
class HoverBubbleHost : public QWidget {
public:
    explicit HoverBubbleHost(QWidget *parent) : QWidget(parent) { resize(200, 60); }
    QRect body() const
    {
        QRectF box(QPointF(0, 0), m_bubble.size());
        box.moveCenter(QRectF(rect()).center());
        return box.toAlignedRect().translated(pos());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_bubble.paint(painter, QRectF(rect()).center());
    }

private:
    TooltipBubble m_bubble{QStringLiteral("Copy the path"), std::nullopt};
};

} // namespace

// A widget's shadow falls on the page below it, blurred over its radius and moved by its offset: it
// reaches about radius + offset rows past the widget and fades row by row, without the flat steps
// of a few hard rings.
TEST(KitShadowTest, ShadowsReachTheirBlurAndOffsetAndFadeSmoothly)
{
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *)> make;
        QColor ground;
        int reach; // blur radius + y offset
        // Where the body that casts the shadow sits on the page, when it is not the whole widget.
        std::function<QRect(QWidget *)> body = {};
        // A faint wide blur changes by less than a level a row well above its last rows.
        int bandFloor = kBandFloor;
    };
    const auto card = [](bool raised) {
        return [raised](QWidget *page) -> QWidget * {
            auto *surface = new Surface(Theme::Spacing::xl, Theme::Radius::lg, Theme::Colors::surface, raised, page);
            surface->setFixedSize(240, 90);
            return surface;
        };
    };
    // Black shadows are read over a white page, where their faint tail still shows.
    const Case cases[] = {
        {"resting primary button",
         [](QWidget *page) -> QWidget * {
             auto *button = new AppButton("Continue", std::nullopt, AppButtonKind::primary, AppButtonSize::medium, false, {}, page);
             button->resize(button->sizeHint());
             return button;
         },
         QColor(Theme::Colors::background), 7 + 2},
        {"resting card", card(false), QColor(Qt::white), 14 + 4},
        {"raised card", card(true), QColor(Qt::white), 26 + 10},
        {"toast",
         [](QWidget *page) -> QWidget * {
             auto *toast = new ManagerToastView({QUuid::createUuid(), ToastKind::success, "Repaired", std::nullopt}, {}, page);
             toast->resize(toast->sizeHint());
             return toast;
         },
         QColor(Qt::white), 40 + 18, {}, kBandFloor + 1},
        {"tooltip bubble",
         [](QWidget *page) -> QWidget * {
             auto *bubble = new ManagerTooltipBubble("Copy", std::nullopt, QStringLiteral("C"), page);
             bubble->resize(bubble->sizeHint());
             return bubble;
         },
         QColor(Qt::white), 26 + 10,
         [](QWidget *widget) {
             const QMargins room = ManagerTooltipBubble::shadowMargins();
             return QRect(widget->pos() + QPoint(room.left(), room.top()),
                          static_cast<ManagerTooltipBubble *>(widget)->bodySize().toSize());
         }},
        {"hover tooltip bubble", [](QWidget *page) -> QWidget * { return new HoverBubbleHost(page); }, QColor(Qt::white), 3,
         [](QWidget *widget) { return static_cast<HoverBubbleHost *>(widget)->body(); }},
    };
    SteppedClock clock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        fillWith(page, c.ground);
        page.resize(400, 260);
        QWidget *widget = c.make(&page);
        widget->move(60, 60);
        page.show();
        clock.advance(std::chrono::seconds(1));
        const QImage image = page.grab().toImage();
        const QRect frame = c.body ? c.body(widget) : widget->geometry();
        const QList<int> rows = shadowBelow(image, frame, c.ground);
        ::testing::Test::RecordProperty(c.name, int(rows.size()));
        // The faintest tail of a blur rounds to the ground's own colour: the last fifth may not show.
        EXPECT_GE(rows.size(), c.reach * 4 / 5) << "rows below: " << rows.size();
        EXPECT_LE(rows.size(), c.reach + 2) << "rows below: " << rows.size();
        int flat = 1;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            EXPECT_LE(rows[i], rows[i - 1]) << "row " << i << " darker than the one above it";
            // The faint tail rounds to a few equal levels; above it no two rows in three match.
            flat = rows[i] == rows[i - 1] && rows[i] >= c.bandFloor ? flat + 1 : 1;
            EXPECT_LE(flat, 2) << "a flat band ends at row " << i;
        }
        // It also shows beside the widget, not only under it.
        EXPECT_GT(distance(image.pixelColor(frame.left() - 2, frame.center().y()), c.ground), 0);
    }
}

// A card's frame is its visible edge: laid out in a column it lines up with what sits above it.
TEST(KitShadowTest, ACardsVisibleEdgeIsItsFrame)
{
    QWidget page;
    fillWith(page, QColor(Theme::Colors::background));
    page.resize(400, 300);
    Card card(QStringLiteral("Status"), std::nullopt, std::nullopt, QColor(Theme::Colors::accent), Theme::Spacing::xl, true,
              new QLabel("body"), nullptr, &page);
    card.setGeometry(40, 40, 300, 120);
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    const int y = card.geometry().center().y();
    // The card's own fill starts at its frame's left edge (the border's pixel), not inside it.
    EXPECT_EQ(image.pixelColor(41, y), QColor(Theme::Colors::surface));
    EXPECT_NE(image.pixelColor(40, y), image.pixelColor(39, y));
}

// A hovered sign-in button's glow (blur 12) fades out above its face row by row, without bands.
TEST(KitShadowTest, TheSignInGlowFallsOffWithoutBanding)
{
    SteppedClock clock;
    QWidget page;
    const QColor ground(Theme::Colors::background);
    fillWith(page, ground);
    page.resize(400, 160);
    auto *button = new GlowingSignInButton("Continue", QColor(66, 133, 244), Qt::white, {}, false, QIcon(), {}, &page);
    button->move(30, 30);
    page.show();
    pointerEnters(button);
    clock.advance(std::chrono::seconds(1));
    const QImage image = page.grab().toImage();
    // Up the middle column from just above the lifted face to the top of the page.
    const QRect frame = button->geometry();
    const int faceTop = frame.top() + (frame.height() - int(GlowingSignInButton::buttonHeight)) / 2;
    const int x = frame.center().x();
    QList<int> rows;
    for (int y = faceTop - 5; y >= 0; --y)
        rows.append(distance(image.pixelColor(x, y), ground));
    ASSERT_GT(rows.value(0), 0) << "the glow shows above the face";
    int flat = 1;
    for (qsizetype i = 1; i < rows.size() && rows[i] > 0; ++i) {
        EXPECT_LE(rows[i], rows[i - 1]) << "row " << i;
        flat = rows[i] == rows[i - 1] && rows[i] >= kBandFloor ? flat + 1 : 1;
        EXPECT_LE(flat, 2) << "a flat band ends at row " << i;
    }
}
