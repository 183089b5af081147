// Colours as the panel draws them: sampled from grabs, under the application's own dark theme.
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPMessageFeedbackControls.h"
#include "QuorvelDazovUreZezazadi/views/FCPPaneTabSelector.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include "shared/ui-kit/SystemColors.h"

#include <QLabel>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The most saturated colour drawn inside a widget's area of a grab.
QColor mostSaturated(const QImage &image, QRect area)
{
    // Black scores zero, so any tinted pixel replaces it. If the area holds no colour at all,
    // black comes back and the saturation checks in the tests fail.
    QColor best(Qt::black);
    // Clipping to the image keeps pixelColor() within range when a widget reaches past the grab.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Saturation is weighted by brightness because almost black pixels can be fully
            // saturated. For example, (3, 0, 0) scores 255 * 3 = 765, while (50, 200, 80) scores
            // 191 * 200 = 38200 and wins.
            if (pixel.hsvSaturation() * pixel.value() > best.hsvSaturation() * best.value())
                best = pixel;
        }
    }
    return best;
}

// The brightest grey level drawn inside an area: the colour of its text at full coverage.
int brightest(const QImage &image, QRect area)
{
    // An empty area gives 0. Taking the maximum skips the blended edge pixels of light text on a
    // dark ground.
    int level = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            level = qMax(level, qGray(image.pixel(x, y)));
    return level;
}

// Translates a child's rectangle into the coordinates of the widget that was grabbed. The second
// argument must be a parent of the first, directly or further up, as mapTo() requires.
QRect areaIn(const QWidget *child, const QWidget *ancestor)
{
    return QRect(child->mapTo(ancestor, QPoint()), child->size());
}

class DrawnColoursTest : public PanelModelTest {};

} // namespace

TEST_F(DrawnColoursTest, TheAccountDotIsGreenWhenSignedInAndOrangeOtherwise)
{
    using State = QuorvelWorkflowAuthModel::State;
    // The expected hues are read from SystemColors and not written as numbers, so the test follows
    // a change of the palette.
    const struct {
        const char *name;
        State state;
        int hue; // degrees
    } cases[] = {
        {"signed in", State::authenticated(QStringLiteral("ada@example.com")), SystemColors::green().hsvHue()},
        {"needs attention", State::failed(QStringLiteral("boom")), SystemColors::orange().hsvHue()},
        {"signed out", State::missing(), SystemColors::orange().hsvHue()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The state is set before the chip is built, so the grab shows how a new chip draws it,
        // not how an existing one updates.
        model->workflowAuth().setState(c.state);
        for (const bool labelled : {true, false}) {
            FCPAuthChip chip(model.get(), labelled);
            const QImage grab = chip.grab().toImage();
            // Relies on the dot being the first label among the chip's children, with or without
            // the text label. A label placed ahead of it would be sampled instead.
            const QLabel *dot = chip.findChildren<QLabel *>().first();
            const QColor drawn = mostSaturated(grab, areaIn(dot, &chip));
            // Saturation is checked before hue because the hue of a nearly grey pixel says little.
            // The 4 degrees of play on the hue absorb small rounding differences.
            EXPECT_GT(drawn.hsvSaturation(), 150) << drawn.name().toStdString();
            EXPECT_NEAR(drawn.hsvHue(), c.hue, 4) << drawn.name().toStdString();
        }
    }
}

// The asset rows' state symbols and the copy button's confirmation are in the system's green and
// orange, not in pure primaries.
TEST_F(DrawnColoursTest, AssetStatesAndTheCopyCheckAreInTheSystemColours)
{
    // Builds a row for the same clip in either state, so the two asset cases differ in the status
    // label and the analysed flag alone.
    const auto asset = [](bool analyzed) {
        QuorvelFinalCutAssetAnalysisReply::Item item;
        item.id = QStringLiteral("a1");
        item.displayName = QStringLiteral("Clip.mov");
        item.relativePath = QStringLiteral("media/clip.mov");
        item.statusLabel = analyzed ? QStringLiteral("Analyzed") : QStringLiteral("Pending");
        item.isAnalyzed = analyzed;
        return std::make_unique<FCPAssetRow>(item, std::nullopt, nullptr);
    };
    const struct {
        const char *name;
        // The cases build different widget types, so each hides its own behind a factory that
        // returns a plain QWidget. Building happens inside the loop, under the trace for that
        // case.
        std::function<std::unique_ptr<QWidget>()> make;
        QColor expected;
    } cases[] = {
        {"analysed asset", [&] { return asset(true); }, SystemColors::green()},
        {"pending asset", [&] { return asset(false); }, SystemColors::orange()},
        {"copied message",
         [] {
             auto copy = std::make_unique<FCPClipboardFeedbackButton>(QStringLiteral("text"), QStringLiteral("Copy"),
                                                                      QStringLiteral("Copied"), 22, 11, QFont::Medium);
             // The click switches the button to its confirmation, and the grab follows without
             // running the event loop in between.
             copy->click();
             return copy;
         },
         SystemColors::green()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> widget = c.make();
        // The widget is never shown, so it gets its size here. The 22 by 22 minimum also covers an
        // invalid size hint, which would otherwise leave nothing to draw.
        widget->resize(widget->sizeHint().expandedTo(QSize(22, 22)));
        const QImage grab = widget->grab().toImage();
        // The whole grab is searched, so the state symbol has to be the most strongly coloured
        // thing in the widget.
        const QColor drawn = mostSaturated(grab, grab.rect());
        EXPECT_GT(drawn.hsvSaturation(), 150) << drawn.name().toStdString();
        EXPECT_NEAR(drawn.hsvHue(), c.expected.hsvHue(), 4) << drawn.name().toStdString();
    }
}

TEST_F(DrawnColoursTest, TheSelectedPaneTabIsBrighterThanTheOther)
{
    FCPPaneTabSelector tabs(model.get(), false);
    const QImage grab = tabs.grab().toImage();
    const auto *chat = tabs.findChild<FCPStyledButton *>(QStringLiteral("Chat"));
    const auto *files = tabs.findChild<FCPStyledButton *>(QStringLiteral("Files"));
    // Both pointers are dereferenced below, so a renamed tab has to stop the test here.
    ASSERT_TRUE(chat && files);
    const auto textLevel = [&](const FCPStyledButton *tab) {
        // Takes the last label of the tab as its title, so the order of the tab's children
        // matters.
        const QList<QLabel *> labels = tab->findChildren<QLabel *>();
        return brightest(grab, areaIn(labels.last(), &tabs));
    };
    // Chat is the selected tab because nothing was chosen on this model. The second check is
    // relative: if chat measures 230, files must stay below 190.
    EXPECT_GE(textLevel(chat), 215) << "the selected tab's title is in the primary colour";
    EXPECT_LT(textLevel(files), textLevel(chat) - 40) << "the other tab's title is in the secondary colour";
}
