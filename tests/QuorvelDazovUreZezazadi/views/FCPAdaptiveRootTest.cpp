/*
 * Resizes one adaptive root through many sizes and checks what it builds: a notice for widths 2 to
 * 159, then the mini, floor and full stages, with a scroll view once a measured height falls below
 * 560. The fixture supplies a bridge whose transcript label carries the stage it was built for,
 * and two bindings onto its own optional bools, so a test sees both what the root shows and what
 * it writes back. Each test makes the root inside a shown host window before resizing it, which
 * lets the new arrangement be read straight after the resize.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextCluster.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"
#include "QuorvelDazovUreZezazadi/views/FCPPaneTabSelector.h"
#include "QuorvelDazovUreZezazadi/views/FCPPlayheadPill.h"
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetChip.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

class FCPAdaptiveRootTest : public PanelModelTest {
protected:
    // Storage behind the two accordion bindings. Empty means the user has not chosen yet, and the
    // stage's own default then applies.
    std::optional<bool> chatsOverride;
    std::optional<bool> assetsOverride;

    // Both lambdas capture the storage by reference: a read sees the latest value and a write from
    // the root lands in the fixture. The storage must therefore outlive the binding.
    FCPBinding<std::optional<bool>> bind(std::optional<bool> &storage)
    {
        return {[&storage] { return storage; }, [&storage](std::optional<bool> value) { storage = value; }};
    }

    // A chat view's bridge whose transcript and composer name their stage.
    static FCPChromeBridge bridge()
    {
        FCPChromeBridge bridge;
        // The stage number in the text shows which stage the label was built for, so a transcript
        // left over from an earlier stage is noticed.
        bridge.transcript = [](FCPLayoutStage stage) -> QWidget * {
            auto *label = new QLabel(QStringLiteral("transcript %1").arg(int(stage)));
            label->setObjectName(QStringLiteral("transcript"));
            label->setTextFormat(Qt::PlainText);
            return label;
        };
        bridge.composer = [](FCPLayoutStage) -> QWidget * {
            auto *label = new QLabel(QStringLiteral("composer"));
            label->setTextFormat(Qt::PlainText);
            return label;
        };
        return bridge;
    }

    // A child of a shown window, so that resizing it lays it out at once.
    QWidget host;
    // The host owns the root. It is declared after the two overrides and so destroyed before them,
    // which keeps the references in the bindings valid for as long as the root lives.
    FCPAdaptiveRoot *makeRoot()
    {
        auto *root = new FCPAdaptiveRoot(model.get(), bridge(), bind(chatsOverride), bind(assetsOverride), &host);
        host.resize(1000, 1000);
        // The root already exists here and becomes visible together with its parent. A child
        // created after the show would stay hidden until shown itself.
        host.show();
        return root;
    }
};

// Two cases give nullopt: no choice made yet, and a choice that holds something other than a
// stage, as for the notice. A test that must tell them apart has to look at the arrangement's type
// as well.
std::optional<FCPLayoutStage> stageOf(const FCPAdaptiveRoot &root)
{
    const auto choice = root.choice();
    if (!choice || !std::holds_alternative<FCPLayoutStage>(*choice))
        return std::nullopt;
    return std::get<FCPLayoutStage>(*choice);
}

TEST_F(FCPAdaptiveRootTest, WidthPicksTheArrangementAndHeightTheScrolling)
{
    struct Case {
        int width;
        int height;
        std::optional<FCPLayoutStage> stage; // none: the notice
        bool scrolls;
        int contentHeight;
    };
    // The rows stand on both sides of each limit: 159/160, 399/400 and 620/621 in width, 560/559
    // in height. Height does not affect the stage: 621x300 is still full, laid out 560 high inside
    // a scroll view 300 high.
    const Case cases[] = {
        {159, 800, std::nullopt, false, 800},
        {160, 800, FCPLayoutStage::mini, false, 800}, {399, 800, FCPLayoutStage::mini, false, 800},
        {400, 800, FCPLayoutStage::floor, false, 800}, {620, 800, FCPLayoutStage::floor, false, 800},
        {621, 800, FCPLayoutStage::full, false, 800}, {621, 300, FCPLayoutStage::full, true, 560},
        {159, 300, std::nullopt, true, 560},          {500, 560, FCPLayoutStage::floor, false, 560},
        {500, 559, FCPLayoutStage::floor, true, 560},
    };
    // One root serves all rows, so each row also tests the change from the one before. The last
    // step, 560 to 559 high, keeps the floor stage and adds just the scrolling.
    auto root = makeRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        root->resize(c.width, c.height);
        EXPECT_EQ(stageOf(*root), c.stage);
        EXPECT_EQ(qobject_cast<FCPBelowFloorNotice *>(root->arrangement()) != nullptr, !c.stage.has_value());
        if (c.stage) {
            auto *body = root->arrangement()->findChild<FCPLayoutBody *>();
            ASSERT_NE(body, nullptr);
            // Exactly one of these three casts may succeed, so an arrangement of the wrong type
            // fails two checks: the one it matches and the one it should have matched.
            EXPECT_EQ(qobject_cast<FCPMiniLayout *>(root->arrangement()) != nullptr, *c.stage == FCPLayoutStage::mini);
            EXPECT_EQ(qobject_cast<FCPFloorLayout *>(root->arrangement()) != nullptr, *c.stage == FCPLayoutStage::floor);
            EXPECT_EQ(qobject_cast<FCPFullLayout *>(root->arrangement()) != nullptr, *c.stage == FCPLayoutStage::full);
            EXPECT_EQ(body->stage(), *c.stage);
            EXPECT_EQ(body->findChild<QLabel *>(QStringLiteral("transcript"))->text(),
                      QStringLiteral("transcript %1").arg(int(*c.stage)));
        }
        EXPECT_EQ(root->scrollView() != nullptr, c.scrolls);
        if (c.scrolls) {
            EXPECT_EQ(root->scrollView()->height(), c.height);
            EXPECT_EQ(root->scrollView()->width(), c.width);
            // The whole width of the arrangement shows beside the scroll bar; nothing hides under it.
            EXPECT_EQ(root->arrangement()->width(), root->scrollView()->viewport()->width());
            // A maximum of 0 means there is nothing to scroll sideways. The vertical bar takes its
            // room from the arrangement's width instead of pushing it out of view.
            EXPECT_EQ(root->scrollView()->horizontalScrollBar()->maximum(), 0);
        } else {
            EXPECT_EQ(root->arrangement()->width(), c.width);
        }
        EXPECT_EQ(root->arrangement()->height(), c.contentHeight);
    }
}

// A width of 0 or 1 counts as not measured yet and gives mini at width 1, while 2 is taken as a
// real width and gives the notice. A height of 0 brings no scroll view, unlike 300 in the test
// above: the arrangement is simply max(0, 560) = 560 high, and at 800 it keeps the 800.
TEST_F(FCPAdaptiveRootTest, AnUnmeasuredPanelShowsTheMiniStageAtTheMinimumHeight)
{
    struct Case {
        int width;
        int height;
        std::optional<FCPLayoutStage> stage; // none: the notice
        int contentWidth;
    };
    const Case cases[] = {
        {0, 0, FCPLayoutStage::mini, 1},
        {1, 0, FCPLayoutStage::mini, 1},
        {2, 0, std::nullopt, 2},
        {0, 800, FCPLayoutStage::mini, 1},
    };
    auto root = makeRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        root->resize(c.width, c.height);
        EXPECT_EQ(stageOf(*root), c.stage);
        EXPECT_EQ(root->scrollView(), nullptr);
        EXPECT_EQ(root->arrangement()->width(), c.contentWidth);
        EXPECT_EQ(root->arrangement()->height(), std::max(c.height, 560));
    }
}

// The notice's words stay on at most two lines, shrinking to no less than 0.7 of their 13 pixels
// before the second line is cut.
TEST_F(FCPAdaptiveRootTest, TheNarrowNoticeKeepsItsWordsOnTwoLines)
{
    struct Case {
        int width;
        // 0.7 of 13 is 9.1, and pixel sizes are whole numbers, so 10 is the smallest size that
        // stays within the limit.
        std::optional<int> pixelSize; // none: shrunk, but no further than 10
        bool whole;                   // every word shown
    };
    const Case cases[] = {
        {159, 13, true}, {120, std::nullopt, true}, {110, std::nullopt, true},
        {80, 10, false}, {40, 10, false},           {2, 10, false},
    };
    auto root = makeRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        root->resize(c.width, 600);
        auto *notice = qobject_cast<FCPBelowFloorNotice *>(root->arrangement());
        ASSERT_NE(notice, nullptr);
        auto *label = notice->findChild<QLabel *>(QStringLiteral("notice"));
        ASSERT_NE(label, nullptr);
        if (c.pixelSize) {
            EXPECT_EQ(label->font().pixelSize(), *c.pixelSize);
        } else {
            EXPECT_GE(label->font().pixelSize(), 10);
            EXPECT_LT(label->font().pixelSize(), 13);
        }
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2);
        // The label has to be tall enough for all its lines at the current font, or the second
        // would be cut off although the text itself is right.
        EXPECT_GE(label->height(), int(lines.size()) * label->fontMetrics().lineSpacing());
        // Each line is measured on its own, since the label's text carries its line breaks
        // already. The max keeps the limit at 1 when the label has no width left.
        for (const QString &line : lines)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), std::max(label->width(), 1)) << line.toStdString();
        // Joining the lines with a space gives back the sentence only if the break replaced a
        // space and no word was cut. A line ending in an ellipsis fails the comparison, which is
        // what whole = false expects.
        EXPECT_EQ(lines.join(QLatin1Char(' ')) == QStringLiteral("Please widen to chat"), c.whole);
        // At 80 wide even size 10 does not fit the sentence on two lines, so the cut shows as an
        // ellipsis at the end of the second.
        if (c.width == 80) {
            EXPECT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        }
    }
    root->resize(110, 600);
    EXPECT_TRUE(saveGrab(root, QStringLiteral("panel-below-floor-110")));
    // The words are drawn: lighter pixels inside the label's band of the grab.
    const QImage image = root->grab().toImage();
    auto *label = root->arrangement()->findChild<QLabel *>(QStringLiteral("notice"));
    const QRect band(label->mapTo(root, QPoint(0, 0)), label->size());
    // The checks above read text and geometry and would pass for a label that paints nothing.
    // Counting pixels with a grey value over 120 shows that the words reach the screen.
    int lit = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            lit += qGray(image.pixel(x, y)) > 120;
    EXPECT_GT(lit, 20);
}

// The value read is the user's choice if there is one, otherwise the stage's default. With no
// choice stored, 800 wide reads true and 500 reads false; after set(false) at 800, both read
// false.
TEST_F(FCPAdaptiveRootTest, AccordionChoicesHoldAcrossStages)
{
    auto root = makeRoot();
    root->resize(800, 700);
    EXPECT_TRUE(root->expansions().chatsExpanded->get()) << "full opens the chats accordion until the user chooses";
    EXPECT_FALSE(root->expansions().assetsExpanded->get());
    root->resize(500, 700);
    EXPECT_FALSE(root->expansions().chatsExpanded->get()) << "floor keeps both closed";

    root->resize(800, 700);
    root->expansions().chatsExpanded->set(false);
    EXPECT_EQ(chatsOverride, false);
    root->resize(300, 700);
    // On mini the binding itself is absent, so code must test has_value() before it calls get()
    // through it.
    EXPECT_FALSE(root->expansions().chatsExpanded.has_value()) << "mini has no accordions";
    root->resize(500, 700);
    EXPECT_FALSE(root->expansions().chatsExpanded->get());
    root->resize(800, 700);
    EXPECT_FALSE(root->expansions().chatsExpanded->get()) << "the choice survives narrowing and widening";
    // Reading a default does not store it. The assets accordion was read but never set, so its
    // override is still empty after all the resizes.
    EXPECT_FALSE(assetsOverride.has_value());
}

// The chrome pieces of this change in one header row over the working layout, grabbed at the
// three stage widths.
TEST_F(FCPAdaptiveRootTest, ScreenshotsAtThreeWidths)
{
    bindReadyWorkspace();
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("ana@example.com")));
    model->setCommittedContextKind(QStringLiteral("event"));
    // The markup in the name is deliberate input for the label check below: a label left on Qt's
    // automatic format would take it as rich text and hide the tags.
    model->setCommittedEventName(QStringLiteral("Day 1 <b>interviews</b>"));
    model->setPlayheadSummary(QStringLiteral("00:01:12:04"));
    // Builds the page for one stage. The lambda captures nothing, so the root can keep and call it
    // at any later resize.
    const auto stageLayout = [](QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, FCPLayoutStage stage,
                                const FCPStageExpansions &) -> QWidget * {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *header = new QHBoxLayout;
        header->addWidget(new FCPContextCluster(model,
                                                stage == FCPLayoutStage::full ? FCPContextPresentation::inlineRow
                                                                              : FCPContextPresentation::stacked,
                                                bridge.onPickLibrary, nullptr));
        header->addStretch();
        header->addWidget(new FCPPaneTabSelector(model, stage == FCPLayoutStage::mini));
        header->addWidget(new FCPAuthChip(model, stage == FCPLayoutStage::full));
        // The header had no parent widget while it was filled. Adding it to the page's layout
        // makes its widgets children of the page, so whoever owns the returned page owns them too.
        column->addLayout(header);
        auto *chips = new QHBoxLayout;
        chips->addWidget(new FCPPlayheadPill(model));
        chips->addWidget(new FCPProjectTargetChip(model, stage == FCPLayoutStage::mini));
        chips->addWidget(new FCPAgentMenuChip(model, stage != FCPLayoutStage::mini));
        chips->addStretch();
        column->addLayout(chips);
        // The stretch of 1 gives the body all the height that the two rows of chips leave.
        column->addWidget(new FCPLayoutBody(model, bridge, stage), 1);
        return page;
    };
    auto root = makeRoot();
    // Set before the loop, so that the pages for all three widths come from this factory.
    root->setStageLayoutFactory(stageLayout);
    for (const int width : {300, 500, 800}) {
        root->resize(width, 600);
        EXPECT_TRUE(saveGrab(root, QStringLiteral("panel-%1").arg(width)));
        for (const QLabel *label : root->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    // 150 is below the 160 at which mini begins, so this grab is of the notice.
    root->resize(150, 600);
    EXPECT_TRUE(saveGrab(root, QStringLiteral("panel-below-floor")));
}

} // namespace
