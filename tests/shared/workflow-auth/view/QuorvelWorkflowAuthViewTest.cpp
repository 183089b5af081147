/*
 * Checks the sign-in screen at three depths: the plain functions that choose its status and
 * layout, the geometry of the built widgets, and the pixels they paint. A test puts a model into a
 * state and builds a view on it, or changes the model under a live view, then reads the view's
 * accessors, finds children by type or object name, or samples a grabbed image. Tests that step
 * animations install their clock before building the view. Those that measure nested layouts first
 * let the event loop turn, since the geometry is not final straight after a resize or a state
 * change.
 */
#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"
#include "shared/ui-kit/AnimatedLogo.h"
#include "shared/ui-kit/GlowingSignInButton.h"
#include "shared/ui-kit/SpinnerView.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace quorvel;
using State = QuorvelWorkflowAuthModel::State;
using Area = WorkflowAuthStatusArea;

TEST(QuorvelWorkflowAuthViewTest, StatusAreas)
{
    struct Case {
        const char *name;
        State state;
        bool busy;
        Area area;
    };
    // Being busy outranks the state: a failed state with busy set gives a progress row carrying
    // "x", where the same kind of state at rest gives a red banner. An expired session with an
    // empty address gets the general sentence, not one with a hole where the address belongs.
    // Empty braces mean a default area, with nothing to show.
    const Case cases[] = {
        {"missing", State::missing(), false, {}},
        {"authenticated", State::authenticated("a@b.c"), false, {}},
        {"checking", State::checking(), false, {Area::Kind::progress, "Checking your Quorvel session.", Area::Tint::cyan, {}}},
        {"busy while failed", State::failed("x"), true, {Area::Kind::progress, "x", Area::Tint::cyan, {}}},
        {"signing in", State::signingIn("Google"), true, {Area::Kind::progress, "Opening Google sign-in.", Area::Tint::cyan, {}}},
        {"expired with e-mail", State::expired("ada@example.com"), false,
         {Area::Kind::banner, "Your Final Cut extension session for ada@example.com has expired.", Area::Tint::orange,
          "person.crop.circle.badge.exclamationmark"}},
        {"expired with an empty e-mail", State::expired(QString()), false,
         {Area::Kind::banner, "Your Quorvel workflow session has expired.", Area::Tint::orange,
          "person.crop.circle.badge.exclamationmark"}},
        {"failed", State::failed("Google sign-in failed: no"), false,
         {Area::Kind::banner, "Google sign-in failed: no", Area::Tint::red, "exclamationmark.triangle.fill"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Area::decide(c.state, c.busy), c.area);
    }
    // Checking locks the screen by its state alone, even with busy false, while an expired session
    // leaves it open for signing in again.
    EXPECT_TRUE(isWorkflowAuthLocked(State::checking(), false));
    EXPECT_FALSE(isWorkflowAuthLocked(State::expired(std::nullopt), false));

    // The two heights straddle the switch: 559 is still compact, 560 is already regular.
    const auto compact = WorkflowAuthScreenLayout::forHeight(559);
    const auto regular = WorkflowAuthScreenLayout::forHeight(560);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.logoSize, 130);
    EXPECT_EQ(compact.titleSize, 28);
    EXPECT_EQ(compact.centerOffsetY, -96);
    EXPECT_FALSE(regular.compact);
    EXPECT_EQ(regular.logoSize, 180);
    EXPECT_EQ(regular.centerOffsetY, -120);
}

// The status area as drawn: a turning cyan indicator 10 points before the words of a progress
// row, centred under the buttons; a banner's symbol at the top of its message on a 340-point panel.
TEST(QuorvelWorkflowAuthViewTest, StatusAreaAsDrawn)
{
    // The model is used as constructed, and it starts out checking, so the progress row is
    // expected without any setState.
    QuorvelWorkflowAuthModel model;
    QuorvelWorkflowAuthView view(&model, false, {});
    view.resize(520, 720);
    view.show();
    ASSERT_EQ(view.statusArea().kind, Area::Kind::progress);
    auto *row = view.findChild<QWidget *>(QStringLiteral("WorkflowAuthProgress"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    auto *spinner = row->findChild<SpinnerView *>();
    auto *words = row->findChild<QLabel *>();
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(words->text(), QStringLiteral("Checking your Quorvel session."));
    EXPECT_FALSE(words->text().contains(QChar(0x25CC))) << "no glyph stands for the indicator";
    // QRect::right() is the last column inside the rectangle, hence the extra -1: with the spinner
    // ending at column 15 and the words starting at 26, columns 16 to 25 are the 10 between.
    EXPECT_EQ(words->geometry().left() - spinner->geometry().right() - 1, 10);
    // The row sits inside nested layouts, so its centre has to be mapped into the view before it
    // can be compared with the view's width.
    const int middle = row->mapTo(&view, row->rect().center()).x();
    EXPECT_NEAR(middle, view.width() / 2, 2) << "the row is centred";
    const QImage mark = spinner->grab().toImage();
    int cyan = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QColor c = mark.pixelColor(x, y);
            // White and grey have equal channels, so asking for blue well above red counts only
            // coloured pixels; the alpha limit drops the faint edges.
            cyan += c.alpha() > 100 && c.blue() > c.red() + 60 ? 1 : 0;
        }
    EXPECT_GT(cyan, 4) << "the indicator is cyan";

    // The view is already on screen, so this also checks that it swaps the row for the banner when
    // the model changes. The message is long enough to need more than one line in the panel.
    model.setState(State::failed(QStringLiteral("Google sign-in failed: the browser window was closed before it finished.")));
    for (int turn = 0; turn < 4; ++turn) // the nested layouts settle over the event loop's next turns
        QApplication::processEvents();
    EXPECT_FALSE(row->isVisible());
    auto *panel = view.findChild<QFrame *>(QStringLiteral("WorkflowAuthBanner"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 340);
    // The checks below rely on the order of the children: the symbol's label first, the message's
    // second.
    const QList<QLabel *> labels = panel->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->size(), QSize(16, 16)) << "the symbol's frame";
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Google sign-in failed: the browser window was closed before it finished."));
    EXPECT_EQ(labels[0]->geometry().top(), labels[1]->geometry().top()) << "top-aligned";
    EXPECT_EQ(labels[1]->geometry().left() - labels[0]->geometry().right() - 1, 8);
    EXPECT_GE(labels[1]->height(), 2 * labels[1]->fontMetrics().lineSpacing()) << "a long message wraps";
    // 22 is the padding above and below the message taken together; a panel sized for a single
    // line would fail here.
    EXPECT_GE(panel->height(), labels[1]->height() + 22) << "its padding stays around all its lines";
    const QImage page = view.grab().toImage();
    EXPECT_TRUE(page.save(quorvel::testing::binaryDir() + "/tests/shared/workflow-auth/view/sign-in-failed.png"));

    // Continuous corners of radius 10: the outline bends away from the top edge over about 15
    // points, so 11 points in its second row still carries it; a circular corner's outline has
    // left that row by 8, and the fill lies there.
    const QPoint origin = panel->mapTo(&view, QPoint());
    // Takes coordinates relative to the panel's top left corner, so y = -1 reads the backdrop just
    // outside it.
    const auto red = [&](int x, int y) { return page.pixelColor(origin + QPoint(x, y)).red(); };
    // At x = 24 the corner's curve is over, so row 0 is plain outline and the row above it plain
    // backdrop.
    EXPECT_GT(red(24, 0) - red(24, -1), 30) << "the red outline along the top edge";
    // Column 24 of the second row shows only the fill; column 11 must be redder than that, because
    // the outline is still crossing the row there.
    EXPECT_GE(red(11, 1) - red(24, 1), 5) << "the outline still bends away from the edge";
}

// The terms line stands 18 points (compact) or 32 above the bottom, the logo keeps at least 12
// or 24 points above it, and the provider buttons' faces stand 12 or 16 apart.
TEST(QuorvelWorkflowAuthViewTest, RoomAroundTheContentFollowsTheLayout)
{
    struct Case {
        const char *name;
        int height;
        int termsGap;
        int roomAboveLogo;
        int faceGap;
    };
    const Case cases[] = {{"compact", 559, 18, 12, 12}, {"regular", 860, 32, 24, 16}};
    // Both cases share this clock, and it is installed before either view exists, so the hover
    // animation can be advanced by hand.
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuorvelWorkflowAuthModel model;
        // Without a session and without work under way the screen is unlocked, so the buttons can
        // take the hover and the clicks below.
        model.setState(State::missing());
        QuorvelWorkflowAuthView view(&model, false, {});
        view.resize(520, c.height);
        view.show();
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
        auto *terms = view.findChild<QLabel *>(QStringLiteral("WorkflowAuthTerms"));
        ASSERT_NE(terms, nullptr);
        // QRect::bottom() is the last row inside the label: in a view 559 high, a label ending at
        // row 540 leaves 559 - 540 - 1 = 18.
        EXPECT_EQ(view.height() - terms->geometry().bottom() - 1, c.termsGap);
        auto *logo = view.findChild<AnimatedLogoHeroView *>();
        ASSERT_NE(logo, nullptr);
        EXPECT_GE(logo->geometry().top(), c.roomAboveLogo);
        const auto buttons = view.providerButtons();
        ASSERT_EQ(buttons.size(), 3);
        // A button's widget is larger than the face it paints, by the same room on each side. Half
        // the surplus height is that room, so a widget 24 higher than buttonHeight would have its
        // face 12 in from every edge.
        const auto faceOf = [](GlowingSignInButton *button) {
            const double room = (button->height() - GlowingSignInButton::buttonHeight) / 2;
            return QRectF(button->geometry()).adjusted(room, room, -room, -room);
        };
        for (int i = 1; i < 3; ++i)
            EXPECT_NEAR(faceOf(buttons[i]).top() - faceOf(buttons[i - 1]).bottom(), c.faceGap, 0.5) << i;

        // A hovered button's glow reaches beyond its own widget into the gap, drawn under it.
        const QRect gap = QRectF(faceOf(buttons[0]).left() + 40, faceOf(buttons[0]).bottom() + 1,
                                 GlowingSignInButton::buttonWidth - 80, c.faceGap - 2)
                              .toRect();
        // The mean of the blue channel over the gap. Averaging makes the comparison depend on the
        // glow as a whole and not on one pixel of the backdrop.
        const auto brightness = [&] {
            const QImage image = view.grab(gap).toImage();
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += qBlue(image.pixel(x, y));
            return sum / (image.width() * image.height());
        };
        // Has to be measured before the hover begins, as it is the level the glow is compared
        // with.
        const double resting = brightness();
        buttons[0]->setHovered(true);
        clock->advance(std::chrono::seconds(1));
        EXPECT_GT(brightness(), resting + 20) << "the glow shows in the gap";
        // A click in the gap is nobody's: the faces alone take clicks.
        int clicks = 0;
        for (auto *button : buttons)
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        // sendEvent does no hit testing, so the widget under the point is looked up here. childAt
        // returns null where only the view itself lies, and then the view gets the click. Where a
        // button's glow room covers the gap, that button receives the events and must turn them
        // down itself.
        QWidget *target = view.childAt(gap.center()) ? view.childAt(gap.center()) : &view;
        const QPointF at = target->mapFrom(&view, gap.center());
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The second button argument is what is still held after the event, which is none once the
        // left button is released.
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        EXPECT_EQ(clicks, 0);
        // A click on a face is its button's.
        const QPointF onFace = buttons[1]->mapFrom(&view, faceOf(buttons[1]).center().toPoint());
        QMouseEvent facePress(QEvent::MouseButtonPress, onFace, buttons[1]->mapToGlobal(onFace), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
        QMouseEvent faceRelease(QEvent::MouseButtonRelease, onFace, buttons[1]->mapToGlobal(onFace), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(buttons[1], &facePress);
        QApplication::sendEvent(buttons[1], &faceRelease);
        // The count runs on from the gap's click, so exactly 1 also confirms that the gap added
        // nothing.
        EXPECT_EQ(clicks, 1);
    }
}

// With the desktop's interface effects off (less motion) the logo stands still and the particle
// field behind the screen draws nothing; with them on both move.
TEST(QuorvelWorkflowAuthViewTest, LessMotionStillsTheLogoAndItsField)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool effects : {false, true}) {
        SCOPED_TRACE(effects ? "effects on" : "less motion");
        // Set before the view is built, so that the view is created and shown under the setting
        // being tested.
        const quorvel::testing::ScopedEffects scopedEffects(effects);
        QuorvelWorkflowAuthModel model;
        model.setState(State::missing());
        QuorvelWorkflowAuthView view(&model, false, {});
        view.resize(520, 720);
        view.show();
        clock->advance(std::chrono::seconds(2));
        auto *logo = view.findChild<AnimatedLogoHeroView *>();
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->isAnimating(), effects);
        auto *field = view.findChild<AnimatedLogoAmbientView *>();
        ASSERT_NE(field, nullptr);
        // The field is rendered alone onto a transparent image, and DrawChildren without
        // DrawWindowBackground leaves the window's background out. Any alpha found is therefore
        // something the field painted.
        QImage image(field->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        field->render(&image, {}, {}, QWidget::DrawChildren);
        int drawn = 0;
        // Sampling every third pixel both ways reads about a ninth of the image, which is enough
        // because a single hit decides the result.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                drawn += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        // One comparison serves both rounds: nothing drawn with effects off, something drawn with
        // them on.
        EXPECT_EQ(drawn > 0, effects);
    }
}

TEST(QuorvelWorkflowAuthViewTest, ButtonsFollowTheModel)
{
    // Left in its initial checking state, which the lock checks in the first half depend on.
    QuorvelWorkflowAuthModel model;
    int opened = 0;
    QuorvelWorkflowAuthView view(&model, false, [&] { ++opened; });
    view.resize(520, 720);
    view.show();
    ASSERT_EQ(view.providerButtons().size(), 3);
    EXPECT_EQ(view.providerButtons()[1]->text(), "Continue with Apple");
    // Each provider's mark is drawn: a good part of its icon is covered, and not by a lone dot.
    for (auto *button : view.providerButtons()) {
        SCOPED_TRACE(button->text().toStdString());
        const QImage mark = button->icon().pixmap(40, 40).toImage();
        int covered = 0;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                covered += qAlpha(mark.pixel(x, y)) > 128;
        // A tenth of the icon: for a 40 by 40 image more than 160 pixels must be over half opaque.
        EXPECT_GT(covered, mark.width() * mark.height() / 10);
    }
    EXPECT_TRUE(view.providerButtons()[0]->isDisabled()) << "locked while checking";
    ASSERT_NE(view.openAppButton(), nullptr);
    EXPECT_TRUE(view.openAppButton()->isLocked());
    // The open-app button is asked for isLocked() and not for isDisabled(), so the click is tried
    // as well, to see that the lock really holds back the callback.
    view.openAppButton()->click();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(view.statusArea().kind, Area::Kind::progress);
    EXPECT_TRUE(view.grab().toImage().save(quorvel::testing::binaryDir() + "/tests/shared/workflow-auth/view/sign-in.png"));

    // A press that locking ends (a session check starting) leaves no pressed look and opens nothing.
    model.setState(State::missing());
    OpenAppButton *openApp = view.openAppButton();
    ASSERT_FALSE(openApp->isLocked());
    const QPointF centre = QRectF(openApp->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, openApp->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Only the press is sent, so the button is still held down when the state changes.
    QApplication::sendEvent(openApp, &press);
    ASSERT_TRUE(openApp->isPressedLook());
    // No event loop turn follows before the checks: the lock and the end of the pressed look must
    // come about within setState itself.
    model.setState(State::checking());
    EXPECT_TRUE(openApp->isLocked());
    EXPECT_FALSE(openApp->isPressedLook());
    EXPECT_EQ(opened, 0);

    // An empty callback means no button at all, not a locked one; the first view, on the same
    // model, has one because it was given a function.
    QuorvelWorkflowAuthView account(&model, false, {});
    EXPECT_EQ(account.openAppButton(), nullptr) << "no open-app button without openManager";
}

// The open-app button as drawn: its symbol 8 before its text, and a soft white shadow under the
// capsule that deepens and falls further while the pointer is over it.
TEST(QuorvelWorkflowAuthViewTest, TheOpenAppButtonsLabelAndShadow)
{
    // In place before the view, so the hover's shadow change moves only when the test steps the
    // time.
    quorvel::testing::SteppedClock steps;
    QuorvelWorkflowAuthModel model;
    model.setState(State::missing());
    QuorvelWorkflowAuthView view(&model, false, [] {});
    view.resize(520, 760);
    view.show();
    QCoreApplication::processEvents();
    OpenAppButton *openApp = view.openAppButton();
    ASSERT_TRUE(openApp && !openApp->isLocked());
    // The widget keeps 4 of room round its capsule. geometry() is in the parent's coordinates and
    // is used on the view's image as it stands, so the parent has to share the view's origin.
    const QRect capsule = openApp->geometry().adjusted(4, 4, -4, -4);
    EXPECT_EQ(capsule.height(), 34);

    // Ink columns of the label in the capsule's middle rows: the symbol, a gap, the text.
    const QImage button = openApp->grab().toImage();
    // One entry per column, index 0 standing for x = 4. A column is inked if any of its seven
    // middle rows is nearly white.
    QList<bool> inked;
    for (int x = 4; x < button.width() - 4; ++x) {
        bool ink = false;
        for (int y = button.height() / 2 - 3; y <= button.height() / 2 + 3 && !ink; ++y)
            ink = button.pixelColor(x, y).lightness() > 200;
        inked.append(ink);
    }
    // The first blank column after the symbol opens the gap and the next inked one closes it: a
    // blank at 22 and ink again at 30 make 8. This needs a symbol without a blank column of its
    // own in these rows.
    const qsizetype symbolStart = inked.indexOf(true);
    ASSERT_GE(symbolStart, 0);
    const qsizetype symbolEnd = inked.indexOf(false, symbolStart);
    const qsizetype textStart = inked.indexOf(true, symbolEnd);
    ASSERT_GT(textStart, symbolEnd);
    EXPECT_GE(textStart - symbolEnd, 8);
    // The 4 extra leave space for blank columns at the edges of the symbol and of the first
    // letter.
    EXPECT_LE(textStart - symbolEnd, 8 + 4);

    // Below the capsule's middle, 6 under its bottom edge, against the backdrop 60 to its side.
    const auto lift = [&] {
        // Each call grabs the view afresh, so the same function serves for rest, hover and the
        // time after. Both pixels lie in the same row, which cancels any change of the backdrop
        // from top to bottom.
        const QImage page = view.grab().toImage();
        const QPoint below(capsule.center().x(), capsule.bottom() + 6);
        return page.pixelColor(below).lightness() - page.pixelColor(capsule.left() - 60, below.y()).lightness();
    };
    const int resting = lift();
    EXPECT_LE(std::abs(resting), 4) << "the resting shadow reaches only a few points";
    quorvel::testing::pointerEnters(openApp);
    // Gives the hover change time to finish, so the shadow is measured at full depth.
    steps.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    EXPECT_GT(lift(), resting + 8) << "the hovered shadow, 18 % white, falls 4 below with radius 12";
    {
        // Blurred, it reaches about radius + offset (16) rows below the capsule and fades row by
        // row, in no flat bands.
        const QImage page = view.grab().toImage();
        // Rows are counted from 1 but stored from 0, so at(11) is the twelfth row under the
        // capsule.
        QList<int> column;
        for (int row = 1; row <= 24; ++row) {
            const int y = capsule.bottom() + row;
            column.append(page.pixelColor(capsule.center().x(), y).lightness() - page.pixelColor(capsule.left() - 60, y).lightness());
        }
        QStringList shown;
        for (int value : column)
            shown.append(QString::number(value));
        // Printed only if a check fails, so that the whole fall of the shadow can be read from the
        // message.
        SCOPED_TRACE(shown.join(' ').toStdString());
        // Row 24 lies well past the 16 the shadow reaches, so its value is the level with no
        // shadow.
        const int ground = column.last(); // the backdrop's own difference, past the shadow
        EXPECT_GT(column.at(11), ground) << "12 rows down";
        for (qsizetype row = 2; row < column.size(); ++row) {
            // Rows within 1 of the ground are skipped, since the backdrop may rightly be flat
            // there. Above it, three equal rows in a row count as a band: 9, 9, 9 fails while 9,
            // 9, 8 passes.
            if (column.at(row) > ground + 1) {
                EXPECT_FALSE(column.at(row) == column.at(row - 1) && column.at(row - 1) == column.at(row - 2)) << "row " << row + 1;
            }
        }
    }
    quorvel::testing::pointerLeaves(openApp);
    steps.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    // Leaving must bring the shadow back to where it started, not merely make it weaker.
    EXPECT_NEAR(lift(), resting, 1);
}

// The open-app button's press look shrinks all it draws about the capsule's centre, its label too,
// and only the capsule takes clicks.
TEST(QuorvelWorkflowAuthViewTest, TheOpenAppButtonsPressShrinksItsLabelAndOnlyItsCapsuleClicks)
{
    quorvel::testing::SteppedClock steps;
    QuorvelWorkflowAuthModel model;
    model.setState(State::missing());
    int opened = 0;
    QuorvelWorkflowAuthView view(&model, false, [&] { ++opened; });
    view.resize(520, 760);
    view.show();
    QCoreApplication::processEvents();
    OpenAppButton *openApp = view.openAppButton();
    ASSERT_TRUE(openApp && !openApp->isLocked());
    // The width of the label's white ink, symbol and text, in the capsule's middle rows.
    const auto labelWidth = [&] {
        // Starts from an impossible span, left at the full width and right at -1, which the first
        // white pixel replaces. The result runs from the symbol's first column to the text's last,
        // the gap included.
        const QImage button = openApp->grab().toImage();
        int left = button.width();
        int right = -1;
        for (int y = button.height() / 2 - 6; y <= button.height() / 2 + 6; ++y)
            for (int x = 0; x < button.width(); ++x)
                if (button.pixelColor(x, y).lightness() > 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    // Goes straight to the button whatever the point, so telling the capsule from the room round
    // it is left to the button's own code.
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, openApp->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(openApp, &event);
    };
    const int resting = labelWidth();
    const QPointF centre = QRectF(openApp->rect()).center();
    send(QEvent::MouseButtonPress, centre);
    steps.advance(std::chrono::milliseconds(400));
    // A label 120 wide should come to 116.4, give or take 1.5, so one that kept its full width
    // would fail.
    EXPECT_NEAR(labelWidth(), resting * 0.97, 1.5) << "at rest " << resting;
    send(QEvent::MouseButtonRelease, centre);
    // Lets the press look run back before the next press.
    steps.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(opened, 1);

    // (1, 1) is inside the widget but within the 4 of room outside the capsule.
    send(QEvent::MouseButtonPress, QPointF(1, 1));
    EXPECT_FALSE(openApp->isPressedLook());
    send(QEvent::MouseButtonRelease, QPointF(1, 1));
    EXPECT_EQ(opened, 1) << "the room round the capsule takes no clicks";
}

// In the narrowest screen the banner stays inside it, every line of its message shown.
TEST(QuorvelWorkflowAuthViewTest, ANarrowScreenKeepsTheBannerInside)
{
    QuorvelWorkflowAuthModel model;
    // The failure is set before the view exists, so the banner has to come up from the model's
    // present state, without a change to announce it.
    model.setState(State::failed(QStringLiteral("Google sign-in failed: the browser window was closed before it finished.")));
    QuorvelWorkflowAuthView view(&model, false, [] {});
    // The view's own minimum gives the narrowest case, so the test follows if that minimum
    // changes.
    view.resize(view.minimumSize().width(), 720);
    view.show();
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    auto *panel = view.findChild<QFrame *>(QStringLiteral("WorkflowAuthBanner"));
    ASSERT_TRUE(panel && panel->isVisible());
    // The panel's position is relative to its parent, so it is mapped into the view before being
    // compared with the view's edges.
    const QRect banner(panel->mapTo(&view, QPoint()), panel->size());
    EXPECT_TRUE(view.rect().contains(banner)) << banner.x() << "+" << banner.width() << " in " << view.width();
    EXPECT_GE(banner.left(), 24);
    EXPECT_LE(banner.right(), view.width() - 24);
    // value(1) gives null when there are fewer than two labels, which the next line turns into a
    // clean failure; indexing would go out of range.
    const QLabel *message = panel->findChildren<QLabel *>().value(1);
    ASSERT_TRUE(message);
    // Keeps the panel's side padding of 14 clear to the right of the message.
    EXPECT_LE(QRect(message->mapTo(&view, QPoint()), message->size()).right(), banner.right() - 14);
    // heightForWidth gives the height the wrapped text needs at the width it really got; anything
    // less would cut lines off.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "every line shown";
    EXPECT_GE(panel->height(), message->height() + 22);
}
