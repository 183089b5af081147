/*
 * Puts the pointer on one control at a time, hides and shows the control again, and compares
 * pictures from before and after. The table supplies a builder for each control; the loop gives it
 * a fresh page and moves the stepped clock 400 ms after each change, so that eased looks can
 * settle. mostDifferent reduces two pictures to one number: above 6 the hover look has appeared,
 * at 1 or less it is gone. The resting picture has to be taken before the pointer enters, since
 * both comparisons use it.
 */
#include "Quorvel/editor/ui/chat-view/ChatModeOpener.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"
#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QImage>

#include <functional>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// The largest difference in lightness between two grabs of the same size.
int mostDifferent(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, std::abs(a.pixelColor(x, y).lightness() - b.pixelColor(x, y).lightness()));
    return most;
}

// A control hidden while the pointer is on it comes back drawn at rest: hidden, it never hears the
// pointer leave.
TEST(HoverClearsOnHide, AControlHiddenUnderThePointerComesBackAtRest)
{
    const ScopedEffects motion(true);
    SteppedClock clock;
    ScratchDir scratch;
    struct Case {
        const char *name;
        // Returns the control to hover, which can sit inside a bar; the page owns what is built
        // and frees it when the case ends.
        std::function<QWidget *(QWidget *page)> make;
    };
    const Case cases[] = {
        {"toolbar icon tile",
         [](QWidget *page) { return new ToolbarIconButton(QStringLiteral("folder"), {}, page); }},
        {"transport button",
         [](QWidget *page) {
             return new TimelineIconHoverButton(QStringLiteral("gobackward"),
                                                {QColor(110, 110, 110), Qt::white, Qt::white}, 13, page);
         }},
        {"chat-mode suggestion",
         [](QWidget *page) {
             auto *row = new ChatModePromptStarterRow(ChatModeOpenerRules::promptStarters().at(0), page);
             row->setFixedWidth(420);
             return row;
         }},
        {"attachment chip, its preview open",
         [&scratch](QWidget *page) {
             auto *bar = new AttachedAssetsBar({}, nullptr, page);
             bar->setAttachedAssets({assetInWorkspace(scratch.path(), QStringLiteral("song.m4a"), AssetModelType::audio)});
             bar->resize(400, 100);
             return static_cast<QWidget *>(bar->chips().at(0));
         }},
        {"assets toggle",
         [&scratch](QWidget *page) {
             auto *bar = new AttachedAssetsBar({}, nullptr, page);
             bar->setAttachedAssets({assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video)});
             bar->resize(400, 100);
             return static_cast<QWidget *>(bar->toggle());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        fillWith(page, QColor(26, 27, 32));
        page.resize(500, 120);
        QWidget *control = c.make(&page);
        control->adjustSize();
        control->move(60, 30); // away from where the pointer starts
        page.show();
        clock.advance(400ms);
        // mapTo is needed because a chip or toggle is positioned inside its bar, not directly in
        // the page.
        const auto drawn = [&] { return page.grab(QRect(control->mapTo(&page, QPoint(0, 0)), control->size())).toImage(); };
        const QImage rest = drawn();
        pointerEnters(control);
        clock.advance(400ms);
        // Guards the last check: a control without a visible hover look would match its resting
        // picture even if its hover state had stuck.
        ASSERT_GT(mostDifferent(drawn(), rest), 6) << "the hover look shows";
        control->hide();
        clock.advance(400ms);
        control->show();
        clock.advance(400ms);
        EXPECT_LE(mostDifferent(drawn(), rest), 1) << "back at rest";
    }
}

} // namespace
} // namespace quorvel::testing
