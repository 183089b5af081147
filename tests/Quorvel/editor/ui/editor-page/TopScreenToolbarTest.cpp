/*
 * Drives the toolbar through real mouse clicks and checks the sheet it presents, the log lines it
 * writes, the pixels it draws and the tips it retires. The fixture hands the toolbar callbacks
 * that read its own fields, so a test changes a field, calls refresh() and looks at the result.
 * Time comes from a stepped clock, which lets the tests stand exactly on either side of the guard
 * that follows a dismissal. Log checks read the application's log file, which is cleared before
 * each test.
 */
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/VideoExportButton.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "Quorvel/editor/ui/editor-page/TopScreenToolbar.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ClearedLog.h"

#include <QDialog>
#include <QFrame>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using Sheet = TopScreenToolbar::PresentedSheet;

QStringList toolbarLines()
{
    // Log lines have to be drained to the file before it is read, or the latest ones could be
    // missing from the result.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    // A file that can't be opened yields an empty list, so callers check the size or emptiness
    // before they index into it. Each kept line is cut to start at the tag, which drops whatever
    // prefix the logger put before it.
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[TopToolbar]")))
                lines.append(line.mid(line.indexOf(QStringLiteral("[TopToolbar]"))));
    return lines;
}

class TopScreenToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare exact line counts, so lines left by an earlier test would break them.
        quorvel::testing::clearApplicationLog();
        tips = std::make_unique<TipStore>(QStringLiteral("toolbar.tips"), tipsFolder.path());
        TopScreenToolbar::Dependencies dependencies;
        dependencies.tipStore = tips.get();
        // The callbacks read the fixture's fields each time they are called, not a value fixed at
        // set-up. That is why a test can set exporting or projectName later and see it after
        // refresh().
        dependencies.isExportingVideo = [this] { return exporting; };
        dependencies.exportVideo = [this] { ++exportsStarted; };
        dependencies.currentProjectName = [this] { return projectName; };
        // The content carries a fixed object name, by which a test can find it inside the sheet's
        // window, and the sheet's log name as its text.
        dependencies.sheetContent = [this](Sheet sheet, QWidget *parent) {
            ++sheetsBuilt;
            auto *content = new QLabel(TopScreenToolbar::logName(sheet), parent);
            content->setObjectName(QStringLiteral("sheetContent"));
            return content;
        };
        // The parameter is a reference, so the captured value is the fixture's own bool. Taking it
        // by value would leave both lambdas pointing at a parameter that is gone once flag
        // returns.
        const auto flag = [](bool &value) { return Binding<bool>{[&value] { return value; }, [&value](bool v) { value = v; }}; };
        toolbar = std::make_unique<TopScreenToolbar>(flag(picker), flag(save), flag(newProject), flag(copy),
                                                     std::move(dependencies));
        toolbar->resize(900, 44);
        // The row stands on the editor's dark page, as in the application.
        toolbar->setPalette(Theme::darkPalette(QColor::fromRgbF(0.1f, 0.11f, 0.13f)));
        toolbar->setAutoFillBackground(true);
        toolbar->show();
    }

    // The pixels of the export tile's label: those that stand out from the tile's own fill.
    static QSet<QPoint> labelPixels(QWidget *button)
    {
        // A fixed 32-bit format makes the pixels of separate grabs comparable, whatever format the
        // platform's pixmap has.
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The sample is taken three pixels in from the left edge at mid-height, so it must lie on
        // the tile and clear of the label.
        const QRgb fill = image.pixel(3, image.height() / 2);
        QSet<QPoint> label;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The three channel differences are summed, so a pixel that is 8 off in each
                // channel gives 24 and still counts as fill, while 9 in each gives 27 and counts
                // as label.
                if (std::abs(qRed(pixel) - qRed(fill)) + std::abs(qGreen(pixel) - qGreen(fill))
                        + std::abs(qBlue(pixel) - qBlue(fill)) > 24)
                    label.insert(QPoint(x, y));
            }
        return label;
    }

    testing::SteppedClock clock;
    // Members are destroyed in reverse order: the toolbar goes first, then the state its callbacks
    // read, then the tip store, and last the folder the store was opened in. Moving the toolbar
    // further up would let it outlive what it points to.
    QTemporaryDir tipsFolder;
    std::unique_ptr<TipStore> tips;
    bool picker = false, save = false, newProject = false, copy = false;
    bool exporting = false;
    int exportsStarted = 0;
    int sheetsBuilt = 0;
    // No value and an empty string are different cases here: the label shows "Untitled" for the
    // first and "Untitled Draft" for the second.
    std::optional<QString> projectName;
    std::unique_ptr<TopScreenToolbar> toolbar;
};

TEST_F(TopScreenToolbarTest, ARequestWithinTheGuardAfterADismissalIsSuppressedAndLogged)
{
    // The first request of a toolbar is never suppressed: its last dismissal is the distant past.
    QTest::mouseClick(toolbar->settingsButton(), Qt::LeftButton);
    ASSERT_EQ(toolbar->presentedSheet(), Sheet::settings);
    ASSERT_TRUE(toolbar->sheetWindow());
    EXPECT_TRUE(toolbar->sheetWindow()->findChild<QLabel *>(QStringLiteral("sheetContent")));
    toolbar->sheetWindow()->reject(); // the user closes it
    EXPECT_FALSE(toolbar->presentedSheet());

    // At 149 ms the request is refused and neither a sheet nor a window appears.
    clock.advance(std::chrono::milliseconds(149));
    QTest::mouseClick(toolbar->feedbackButton(), Qt::LeftButton);
    EXPECT_FALSE(toolbar->presentedSheet());
    EXPECT_FALSE(toolbar->sheetWindow());

    // One more millisecond makes 150 since the dismissal, and the request passes. The refused
    // click at 149 ms therefore doesn't restart the wait: the interval is counted from the
    // dismissal alone, as the 0.150s in the last log line confirms.
    clock.advance(std::chrono::milliseconds(1));
    QTest::mouseClick(toolbar->feedbackButton(), Qt::LeftButton);
    EXPECT_EQ(toolbar->presentedSheet(), Sheet::feedback);

    const QStringList lines = toolbarLines();
    // Two sheets shown, one dismissal and one refusal make four lines. The assertion stops the
    // test before the indexing below could run past the end.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[TopToolbar] presentedSheet: nil → settings from settings-button "
                                       "(dtSinceDismiss=63113904000.000s)"));
    EXPECT_EQ(lines[1], QStringLiteral("[TopToolbar] sheet dismissed (onDismiss fired)"));
    EXPECT_EQ(lines[2], QStringLiteral("[TopToolbar] SUPPRESSED rapid re-present nil → feedback from feedback-button — "
                                       "only 0.149s after last dismiss (possible SwiftUI feedback loop)"));
    EXPECT_EQ(lines[3], QStringLiteral("[TopToolbar] presentedSheet: nil → feedback from feedback-button "
                                       "(dtSinceDismiss=0.150s)"));
}

TEST_F(TopScreenToolbarTest, TheElapsedTimeIsWrittenAsThreeDecimalsRoundingAnExactHalfToEven)
{
    QTest::mouseClick(toolbar->settingsButton(), Qt::LeftButton);
    toolbar->sheetWindow()->reject();
    // 0.0625 is 1/16 and exact in binary, so this is a true tie: rounding half to even gives
    // 0.062, where rounding half up would give 0.063.
    clock.clock().advance(std::chrono::microseconds(62500)); // 0.0625 s, a half at the fourth decimal
    QCoreApplication::processEvents();
    QTest::mouseClick(toolbar->feedbackButton(), Qt::LeftButton);
    const QStringList lines = toolbarLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("[TopToolbar] SUPPRESSED rapid re-present nil → feedback from feedback-button — "
                                       "only 0.062s after last dismiss (possible SwiftUI feedback loop)"));
}

TEST_F(TopScreenToolbarTest, ASheetShownIsReplacedAndClosingIsNeverSuppressed)
{
    QTest::mouseClick(toolbar->feedbackButton(), Qt::LeftButton);
    // A QPointer turns null when the dialog is deleted, so it can be tested after the sheet has
    // been replaced.
    QPointer<QDialog> feedback = toolbar->sheetWindow();
    QTest::mouseClick(toolbar->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(toolbar->presentedSheet(), Sheet::settings);
    // Deferred deletions wait for the event loop; sending them here settles the old dialog's fate
    // before it is checked. Either outcome is accepted, deleted or merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!feedback || !feedback->isVisible());
    // A replacement is not a dismissal: a request right after it passes.
    toolbar->present(Sheet::tiktok, QStringLiteral("tiktok-binding"));
    EXPECT_EQ(toolbar->presentedSheet(), Sheet::tiktok);
    // An empty request closes the sheet. The clock hasn't moved since the sheet was shown, which
    // proves that the guard doesn't apply to closing.
    toolbar->present(std::nullopt, QStringLiteral("tiktok-binding"));
    EXPECT_FALSE(toolbar->presentedSheet());
    const QStringList lines = toolbarLines();
    ASSERT_FALSE(lines.isEmpty());
    // Only the start of the line is compared, which leaves the elapsed time out of the check.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("[TopToolbar] presentedSheet: tiktok → nil from tiktok-binding")));
    EXPECT_TRUE(lines.filter(QStringLiteral("feedback → settings from settings-button")).size() == 1);
    EXPECT_EQ(TopScreenToolbar::sheetFromRaw(QStringLiteral("skills")), Sheet::skills);
    // Raw names are matched with their case, so a capital letter yields no sheet.
    EXPECT_FALSE(TopScreenToolbar::sheetFromRaw(QStringLiteral("Skills")));
}

// Between the groups stand the platform's dividers, 20 points tall.
TEST_F(TopScreenToolbarTest, TheGroupsAreSeparatedByThePlatformsDividers)
{
    const QImage grab = toolbar->grab().toImage();
    const QColor ground = toolbar->palette().color(QPalette::Window);
    const QColor ink = SystemColors::separator();
    // The separator colour may be translucent, so the expected pixel is its blend with the ground.
    // At alpha 0.25, a channel of 200 over 40 gives 50 + 30 = 80.
    const auto mixed = [&](int top, int below) { return int(std::lround(top * ink.alphaF() + below * (1 - ink.alphaF()))); };
    int dividers = 0;
    for (QFrame *frame : toolbar->findChildren<QFrame *>()) {
        if (frame->frameShape() != QFrame::VLine || !frame->isVisible())
            continue;
        ++dividers;
        EXPECT_EQ(frame->size(), QSize(1, 20));
        // The sample is taken halfway down the 20-point line, away from its ends.
        const QColor shown = grab.pixelColor(frame->mapTo(toolbar.get(), QPoint(0, 10)));
        EXPECT_LE(std::abs(shown.red() - mixed(ink.red(), ground.red())) + std::abs(shown.green() - mixed(ink.green(), ground.green()))
                      + std::abs(shown.blue() - mixed(ink.blue(), ground.blue())),
                  4)
            << qPrintable(shown.name());
    }
    // The count also keeps the loop honest: with no visible divider none of its checks would run.
    EXPECT_EQ(dividers, 3) << "without a project model or sign-in: around skills, export and the name";
}

TEST_F(TopScreenToolbarTest, ExportButtonAndProjectName)
{
    EXPECT_EQ(toolbar->projectNameLabel()->text(), QStringLiteral("Untitled"));
    {
        // The name is drawn in the secondary label colour: its fullest ink is that colour over the row.
        QLabel *name = toolbar->projectNameLabel();
        const QImage grab = toolbar->grab().toImage();
        const QRect area(name->mapTo(toolbar.get(), QPoint(0, 0)), name->size());
        const QColor ground = grab.pixelColor(area.topLeft());
        // Glyph edges are blends of ink and ground, so the search keeps the brightest pixel as the
        // nearest to pure ink. This relies on the text being lighter than the row; with no text
        // drawn, the ground itself would be compared and fail.
        QColor fullest = ground;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(grab.pixel(x, y)) > qGray(fullest.rgb()))
                    fullest = grab.pixelColor(x, y);
        const QColor ink = SystemColors::secondaryText();
        const auto mixed = [&](int top, int below) { return int(std::lround(top * ink.alphaF() + below * (1 - ink.alphaF()))); };
        EXPECT_LE(std::abs(fullest.red() - mixed(ink.red(), ground.red()))
                      + std::abs(fullest.blue() - mixed(ink.blue(), ground.blue())),
                  6)
            << qPrintable(fullest.name());
    }
    projectName = QString();
    toolbar->refresh();
    EXPECT_EQ(toolbar->projectNameLabel()->text(), QStringLiteral("Untitled Draft"));
    // 200 letters don't fit the label, so its text ends in an ellipsis while the hover help keeps
    // the full name.
    projectName = QString(200, QLatin1Char('n'));
    toolbar->refresh();
    EXPECT_TRUE(toolbar->projectNameLabel()->text().endsWith(QChar(0x2026)));
    const QList<HoverTooltipModifier *> nameHelp = toolbar->projectNameLabel()->findChildren<HoverTooltipModifier *>();
    ASSERT_EQ(nameHelp.size(), 1);
    EXPECT_EQ(nameHelp.first()->text(), QStringLiteral("Current project: ") + *projectName);

    // The tile's hover help: one bubble's text per state, and no system tooltip beside it.
    const auto exportHelp = [&] {
        QStringList texts;
        for (const HoverTooltipModifier *help : toolbar->exportButton()->findChildren<HoverTooltipModifier *>())
            texts.append(help->text());
        EXPECT_TRUE(toolbar->exportButton()->toolTip().isEmpty());
        return texts;
    };
    EXPECT_EQ(exportHelp(), QStringList{QStringLiteral("Export Video")});
    QTest::mouseClick(toolbar->exportButton(), Qt::LeftButton);
    EXPECT_EQ(exportsStarted, 1);
    // The idle label is recorded before the export flag changes, as the reference for the spinner
    // and for the restored tile at the end.
    const QSet<QPoint> clapper = labelPixels(toolbar->exportButton());
    exporting = true;
    toolbar->refresh();
    EXPECT_FALSE(toolbar->exportButton()->isEnabled());
    EXPECT_EQ(exportHelp(), QStringList{QStringLiteral("Exporting video…")});
    EXPECT_EQ(toolbar->exportButton()->accessibleName(), QStringLiteral("Exporting video"));
    // While exporting the tile shows a spinner instead of the clapper: a ring of spokes round an
    // empty centre, within the 12-point square it is drawn in.
    const QSet<QPoint> spinner = labelPixels(toolbar->exportButton());
    ASSERT_FALSE(spinner.isEmpty());
    EXPECT_NE(spinner, clapper);
    const QPointF centre = QRectF(toolbar->exportButton()->rect()).center();
    for (const QPoint &pixel : spinner) {
        // Adding 0.5 measures from the middle of the pixel instead of its corner. With a side of
        // 12 the outer limit is 6 + 1.5 = 7.5, the extra 1.5 leaving room for smoothed edges.
        const double distance = std::hypot(pixel.x() + 0.5 - centre.x(), pixel.y() + 0.5 - centre.y());
        EXPECT_GT(distance, 1.5) << pixel.x() << "," << pixel.y();
        EXPECT_LT(distance, VideoExportButton::spinnerSide / 2 + 1.5) << pixel.x() << "," << pixel.y();
    }
    // The button is disabled while exporting, so this click must leave the count at 1.
    QTest::mouseClick(toolbar->exportButton(), Qt::LeftButton);
    EXPECT_EQ(exportsStarted, 1);
    exporting = false;
    toolbar->refresh();
    EXPECT_TRUE(toolbar->exportButton()->isEnabled());
    EXPECT_EQ(exportHelp(), QStringList{QStringLiteral("Export Video")});
    EXPECT_EQ(toolbar->exportButton()->accessibleName(), QStringLiteral("Export video"));
    EXPECT_EQ(labelPixels(toolbar->exportButton()), clapper);
}

// The skills and export buttons do what their tips ask for, so the tips are retired for good: the
// skills tip even when the sheet is then held back, the export tip before the export starts.
TEST_F(TopScreenToolbarTest, TheSkillsAndExportButtonsRetireTheirTips)
{
    // Opening and closing a sheet starts the guard; the 100 ms that follow are under its 150, so
    // the skills request will be refused.
    QTest::mouseClick(toolbar->settingsButton(), Qt::LeftButton);
    toolbar->sheetWindow()->reject();
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(tips->invalidationReason(BrowseSkillsTip::tip().id));
    QTest::mouseClick(toolbar->skillsButton(), Qt::LeftButton);
    EXPECT_FALSE(toolbar->presentedSheet()); // held back by the guard
    EXPECT_EQ(tips->invalidationReason(BrowseSkillsTip::tip().id), TipInvalidationReason::actionPerformed);

    EXPECT_FALSE(ExportReadyTip::hasExportedOnce.value(*tips));
    EXPECT_FALSE(tips->invalidationReason(ExportReadyTip::tip().id));
    QTest::mouseClick(toolbar->exportButton(), Qt::LeftButton);
    EXPECT_EQ(exportsStarted, 1);

    // The next launch finds both tips retired and the export remembered.
    tips.reset();
    // A second store with the same name and folder knows only what the first one saved, so this
    // checks persistence and not memory. The import tip, which no button here touched, shows that
    // reopening doesn't retire tips wholesale.
    TipStore reopened(QStringLiteral("toolbar.tips"), tipsFolder.path());
    EXPECT_TRUE(ExportReadyTip::hasExportedOnce.value(reopened));
    EXPECT_EQ(reopened.invalidationReason(ExportReadyTip::tip().id), TipInvalidationReason::actionPerformed);
    EXPECT_EQ(reopened.invalidationReason(BrowseSkillsTip::tip().id), TipInvalidationReason::actionPerformed);
    EXPECT_FALSE(reopened.invalidationReason(ImportMediaTip::tip().id));
}

} // namespace
} // namespace quorvel
