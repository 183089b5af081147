/*
 * Drives the copy, save, opening and feedback sheets as live widgets and checks both what they
 * draw and what they hand on. The copy and save sheets write into a ScriptedSheetsModel that
 * records each request, the opening sheet talks to a ScriptedOpeningHost, and the feedback form
 * posts through a real BackendAPIService to a fake backend. Results arrive through the Qt event
 * loop, so a test starts an action, pumps events until a condition holds, and only then inspects.
 * Scripted results, errors and holds must be set before the action that reads them. The form's
 * closing delay moves only when the test advances its ManualClock.
 */
#include "ScriptedSheetsModel.h"
#include "tests/fakes/FakeFeedbackBackend.h"
#include "tests/shared/workspace-views/GrabbedPixels.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"
#include "tests/testkit/TypedKeys.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"
#include "Quorvel/editor/ui/project-sheets/FeedbackReportView.h"
#include "Quorvel/editor/ui/project-sheets/ProjectOpeningSheet.h"
#include "Quorvel/editor/ui/project-sheets/SaveProjectSheet.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/ui-kit/SegmentedControl.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"
#include "platform/foundation/ManualClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The seed name is overwritten, so an empty argument gives a draft without a name, which the
// sheets show as "Untitled Draft". The default of 12.34 has one digit more than the sheet
// displays, so "Duration: 12.3s" proves the rounding to one decimal.
Project namedProject(const QString &name, double duration = 12.34)
{
    Project project = Project::newEmpty(QStringLiteral("seed"));
    project.draft.name = name;
    project.draft.duration = duration;
    project.draft.width = 1920;
    project.draft.height = 1080;
    project.draft.fps = 30;
    return project;
}

// Searches the whole child tree by object name and returns null when nothing matches. Callers
// dereference the result directly, so the object names used here are part of what the sheets must
// keep.
QLabel *labelIn(QWidget *widget, const char *name) { return widget->findChild<QLabel *>(QString::fromLatin1(name)); }

TEST(CopyProjectSheet, ProposesANameAndCopiesItTrimmed)
{
    // The placeholder replaces an empty draft name before " Copy" is appended, so the proposal for
    // an unnamed draft is "Untitled Draft Copy" and never a bare " Copy".
    const struct {
        const char *name;
        QString draftName;
        QString proposed;
        QString subtitle;
    } cases[] = {
        {"named", QStringLiteral("Summer Trip"), QStringLiteral("Summer Trip Copy"),
         QStringLiteral("Create a copy of 'Summer Trip' with a new name.")},
        {"unnamed", QString(), QStringLiteral("Untitled Draft Copy"), QStringLiteral("Create a copy of 'Untitled Draft' with a new name.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSheetsModel model;
        // The sheet is not shown in this loop: the proposed name and the subtitle have to be in
        // place once the constructor returns.
        CopyProjectSheet sheet(&model, namedProject(c.draftName));
        EXPECT_EQ(sheet.nameField()->text(), c.proposed);
        EXPECT_EQ(labelIn(&sheet, "subtitle")->text(), c.subtitle);
    }

    ScriptedSheetsModel model;
    CopyProjectSheet sheet(&model, namedProject(QStringLiteral("Summer Trip")));
    sheet.resize(400, 260);
    sheet.show();
    EXPECT_EQ(labelIn(&sheet, "durationText")->text(), QStringLiteral("Duration: 12.3s"));
    EXPECT_EQ(labelIn(&sheet, "formatText")->text(), QStringLiteral("1920×1080 @ 30fps"));
    const QImage drawn = grabbedImage(&sheet);
    // A label can hold the right text and still be clipped or painted in the ground's colour, so
    // the drawn pixels are counted as well as the string compared.
    EXPECT_GT(inkPixels(drawn, areaIn(&sheet, labelIn(&sheet, "formatText"))), 30);
    // Spaces and a line feed trim down to nothing, which counts as no name and disables the
    // button.
    sheet.nameField()->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet.copyButton()->isEnabled());
    int dismissed = 0;
    QObject::connect(&sheet, &CopyProjectSheet::dismissed, [&] { ++dismissed; });
    sheet.nameField()->setText(QStringLiteral("  Summer Trip 2 "));
    // Set before the key press, because Return starts the copy that will take this result.
    model.copyResult = namedProject(QStringLiteral("Summer Trip 2"));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    // Dismissal follows a finished copy, so waiting for it also guarantees that the requested name
    // has been recorded.
    ASSERT_TRUE(processEventsUntil([&] { return dismissed == 1; }));
    EXPECT_EQ(model.copyNames, QStringList{QStringLiteral("Summer Trip 2")});
}

TEST(CopyProjectSheet, AFailedCopyShowsItsAlertOrNothingAndKeepsTheName)
{
    // The view model's own error is shown word for word. Any other error gets a general sentence
    // behind "Copy error: ", so its internal text, here the EACCES path, stays out of the alert.
    // The last case scripts neither an error nor a result: the copy ends without a project and
    // without an alert.
    const struct {
        const char *name;
        std::exception_ptr error;
        QString alert; // empty: no alert
    } cases[] = {
        {"the view model's own error", std::make_exception_ptr(ProjectActionError(ProjectActionError::Case::missingProject)),
         QStringLiteral("No active project is available.")},
        {"any other error", std::make_exception_ptr(std::runtime_error("EACCES on /projects")),
         QStringLiteral("Copy error: We couldn't copy that project.")},
        {"no error", nullptr, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSheetsModel model;
        model.copyError = c.error;
        CopyProjectSheet sheet(&model, namedProject(QStringLiteral("Trip")));
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("Typed"));
        sheet.copy();
        // No dismissal follows a failed copy, so the end of the copying state is what can be
        // waited for in all three cases.
        ASSERT_TRUE(processEventsUntil([&] { return !sheet.isCopying(); }));
        EXPECT_TRUE(sheet.copyButton()->isEnabled());
        // Comparing the two conditions makes an unexpected alert fail the case just as a missing
        // one does.
        EXPECT_EQ(sheet.errorAlert() != nullptr, !c.alert.isEmpty());
        if (sheet.errorAlert()) {
            EXPECT_EQ(sheet.errorAlert()->windowTitle(), QStringLiteral("Copy Error"));
            EXPECT_EQ(sheet.errorAlert()->text(), c.alert);
            // Answering the alert must close only the alert: the checks after it expect the sheet
            // still open with the typed name, ready for another attempt.
            sheet.errorAlert()->accept();
        }
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Typed"));
    }
}

// A name is refused only when it is blank: a tab or a line break inside it is the user's name,
// taken as typed with only its ends trimmed, by both sheets.
TEST(ProjectSheets, ANameWithATabOrALineBreakInsideIsTakenAsTyped)
{
    const SaveProjectSheet::DraftData data{{}, 1280, 720, 24, 8.25, {}};
    const QString names[] = {QStringLiteral("Trip\nTwo"), QStringLiteral("Trip\tTwo"), QStringLiteral("Trip\rTwo"),
                             QStringLiteral("Trip") + QChar(QChar::LineSeparator) + "Two"};
    for (const QString &name : names) {
        // The names differ only in a character that prints as nothing or breaks the line, so the
        // trace shows their bytes: the tab case reads 547269700954776f, with 09 between the two
        // words.
        SCOPED_TRACE(name.toUtf8().toHex().toStdString());
        ScriptedSheetsModel model;
        model.copyResult = namedProject(name);
        CopyProjectSheet copy(&model, namedProject(QStringLiteral("Trip")));
        SaveProjectSheet save(&model, std::nullopt, data);
        copy.show();
        save.show();
        // The two fields get different padding, spaces around the copy's name and a line feed
        // after the saved one. Both must go while the break inside the name stays.
        copy.nameField()->setText(QStringLiteral("  ") + name + QStringLiteral(" "));
        save.nameField()->setText(name + QStringLiteral("\n"));
        EXPECT_TRUE(copy.copyButton()->isEnabled());
        EXPECT_TRUE(save.confirmButton()->isEnabled());
        copy.copy();
        save.save();
        // Both writes are under way at once and may finish in either order, so the wait covers
        // both before either list is indexed.
        ASSERT_TRUE(processEventsUntil([&] { return model.copyNames.size() == 1 && model.stored.size() == 1; }));
        EXPECT_EQ(model.copyNames, QStringList{name});
        EXPECT_EQ(model.stored[0].draft.name, name);
    }
}

TEST(SaveProjectSheet, SavesANewProjectOrUpdatesTheOpenOneKeepingItsTracks)
{
    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.trackName = QStringLiteral("Titles");
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("Main");
    // The values are positional: segments first, then width, height, frame rate and duration.
    // Reordering the fields of DraftData would silently change what the tests here feed in. The
    // two segments carry different track names, which is why the saved draft is expected to have
    // two tracks.
    const SaveProjectSheet::DraftData data{{clip, title}, 1280, 720, 24, 8.25, {}};

    ScriptedSheetsModel model;
    SaveProjectSheet fresh(&model, std::nullopt, data);
    fresh.show();
    EXPECT_EQ(labelIn(&fresh, "title")->text(), QStringLiteral("Save Project"));
    EXPECT_EQ(fresh.confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_FALSE(fresh.confirmButton()->isEnabled());
    fresh.nameField()->setText(QStringLiteral("\n  Launch  \n"));
    fresh.save();
    ASSERT_TRUE(processEventsUntil([&] { return model.stored.size() == 1; }));
    const Project made = model.stored[0];
    EXPECT_EQ(made.draft.name, QStringLiteral("Launch"));
    EXPECT_EQ(made.draft.width, 1280);
    EXPECT_EQ(made.draft.fps, 24);
    EXPECT_EQ(made.draft.timeline.tracks.size(), 2);

    Project existing = namedProject(QString());
    // The new segments carry no z-index, so an update has to take it from the existing track of
    // the same name. 5 and 2 are deliberately uneven values that numbering the tracks afresh from
    // their order would be unlikely to produce.
    existing.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 5.0),
                                      TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2.0)};
    SaveProjectSheet update(&model, existing, data);
    update.show();
    EXPECT_EQ(labelIn(&update, "title")->text(), QStringLiteral("Update Project"));
    EXPECT_EQ(update.nameField()->text(), QStringLiteral("Untitled Draft"));
    // The field was filled with the placeholder, so Return is accepted without any typing.
    QTest::keyClick(update.nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return model.stored.size() == 2; }));
    const Project updated = model.stored[1];
    // An update must keep the project id, the draft id and the creation time. With new ids the
    // save would describe another project instead of replacing the open one.
    EXPECT_EQ(updated.id, existing.id);
    EXPECT_EQ(updated.draft.id, existing.draft.id);
    EXPECT_EQ(updated.draft.createdAt, existing.draft.createdAt);
    // Looking tracks up by name keeps the check independent of their order. A missing track yields
    // 0.0 from value(), which matches neither expected number, so it fails too.
    QHash<QString, double> zIndexByName;
    for (const TrackRowModel &track : updated.draft.timeline.tracks)
        zIndexByName.insert(track.trackName, track.zIndex);
    EXPECT_EQ(zIndexByName.value(QStringLiteral("Main")), 5.0) << "the video track stays above the titles";
    EXPECT_EQ(zIndexByName.value(QStringLiteral("Titles")), 2.0);
}

TEST(SaveProjectSheet, ReturnConfirmsWhereverTheFocusIsAndOnlyOnce)
{
    const SaveProjectSheet::DraftData data{{}, 1080, 1920, 30, 4, {}};
    ScriptedSheetsModel model;
    SaveProjectSheet sheet(&model, std::nullopt, data);
    sheet.show();
    QTest::keyClick(sheet.cancelButton(), Qt::Key_Return);
    // One pass of the event loop gives a wrongly started save the chance to reach the model before
    // the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.stored.isEmpty()) << "no name yet: nothing to save";
    sheet.nameField()->setText(QStringLiteral("Tabbed"));
    // Focus sits on Cancel on purpose: Return must still confirm the sheet and not press the
    // focused button.
    sheet.cancelButton()->setFocus();
    QTest::keyClick(sheet.cancelButton(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return model.stored.size() == 1; }));
    EXPECT_EQ(model.stored[0].draft.name, QStringLiteral("Tabbed"));

    SaveProjectSheet typed(&model, std::nullopt, data);
    typed.show();
    typed.nameField()->setText(QStringLiteral("Typed"));
    // The keypad's Enter is a key code of its own, apart from Return. A line edit emits
    // returnPressed for it and also lets the key travel on to its parent, so a sheet that listens
    // in both places could save twice for one press.
    QTest::keyClick(typed.nameField(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(processEventsUntil([&] { return model.stored.size() == 2; }));
    // The wait above ends at the second save, so a duplicate still in the queue would go unseen
    // without this extra pass.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.stored.size(), 2) << "one save for one press in the field";
}

TEST(ProjectSheets, ASheetDestroyedWhileItsWriteWaitsRunsNothingAfter)
{
    ScriptedSheetsModel model;
    // With a hold in place, project writes wait until it is resumed, which keeps both sheets
    // suspended in the middle of their work.
    model.holdProjectWrites = OneShot<>();
    model.copyResult = namedProject(QStringLiteral("Copy"));
    int dismissed = 0;
    auto copy = std::make_unique<CopyProjectSheet>(&model, namedProject(QStringLiteral("Trip")));
    QObject::connect(copy.get(), &CopyProjectSheet::dismissed, [&] { ++dismissed; });
    copy->copy();
    auto save = std::make_unique<SaveProjectSheet>(&model, std::nullopt, SaveProjectSheet::DraftData{});
    QObject::connect(save.get(), &SaveProjectSheet::dismissed, [&] { ++dismissed; });
    save->nameField()->setText(QStringLiteral("Saved"));
    save->save();
    // No events have been processed yet: the model records the name before it waits, so this shows
    // that the copy is under way when its sheet is destroyed.
    ASSERT_EQ(model.copyNames.size(), 1);
    const QPointer<QWidget> copyWatched(copy.get()), saveWatched(save.get());
    copy.reset();
    save.reset();
    EXPECT_TRUE(copyWatched.isNull() && saveWatched.isNull());
    // Resuming has to come after both sheets are gone. The released writes then try to continue,
    // and any continuation that still ran for a sheet would either touch a destroyed widget or
    // raise the dismissal count.
    model.holdProjectWrites->resume();
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 0);
}

// The presenter's part of an open, as the picker keeps it.
struct ScriptedOpeningHost : ProjectOpeningHost {
    int taskCancels = 0;
    std::optional<QUuid> openingID;
    QSet<QUuid> openingIDs;
    int clears = 0;
    // When false, clearCurrentProject finishes without suspending. When true, it stays suspended
    // until clearAnswer is resumed, which leaves a cancel halfway through.
    bool holdClear = false;
    OneShot<> clearAnswer;
    int ends = 0;
    void cancelProjectOpenTask() override { ++taskCancels; }
    std::optional<QUuid> projectOpeningProjectID() const override { return openingID; }
    void removeOpeningProjectID(const QUuid &id) override { openingIDs.remove(id); }
    void clearProjectOpeningProjectID() override { openingID.reset(); }
    QCoro::Task<> clearCurrentProject() override
    {
        // Counted before the wait, so a test can see that a held clear has begun.
        ++clears;
        if (holdClear) {
            QCoro::Task<> waiting = clearAnswer.wait();
            co_await std::move(waiting);
        }
    }
    void endProjectOpening() override { ++ends; }
};

TEST(ProjectOpeningSheet, TheEstimateFollowsTheHalfLifeAndStopsAt99)
{
    // The expected share is 1 - 0.5^(seconds / 20), cut down to a whole percent and not rounded:
    // 60 seconds give 87.5 and show 87%. The entries 132.75 and 133 lie on either side of the last
    // step, at about 98.996 and 99.004 percent. 1000 seconds would come to practically 100, so
    // that entry proves the cap.
    const std::pair<double, const char *> cases[] = {{0, "0%"},   {1, "3%"},    {5, "15%"},   {10, "29%"},     {20, "50%"},
                                                     {40, "75%"}, {60, "87%"},  {80, "93%"},  {100, "96%"},   {120, "98%"},
                                                     {132.75, "98%"}, {133, "99%"}, {1000, "99%"}};
    for (const auto &[seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ProjectOpeningSheet::percentText(seconds), QString::fromLatin1(text));
        EXPECT_LE(ProjectOpeningSheet::barValue(seconds), 0.99);
    }

    ScriptedOpeningHost host;
    ProjectOpeningSheet sheet(&host, QStringLiteral("Summer Trip"));
    sheet.resize(440, 180);
    sheet.show();
    EXPECT_TRUE(sheet.isCounting());
    EXPECT_EQ(labelIn(&sheet, "openingName")->text(), QStringLiteral("Opening Summer Trip…"));
    EXPECT_EQ(sheet.cancelButton()->font().pixelSize(), 16) << "the cancel symbol at 16";
    ASSERT_TRUE(sheet.findChild<SpinnerView *>());
    EXPECT_EQ(sheet.findChild<SpinnerView *>()->size(), QSize(16, 16)) << "the small spinner";
    // Eighty ticks give the 50% that the table lists for 20 seconds, so one tick stands for a
    // quarter of a second. The bar counts in thousandths, hence 500 for one half.
    for (int firing = 0; firing < 80; ++firing)
        sheet.tick();
    EXPECT_EQ(sheet.shownPercentText(), QStringLiteral("50%"));
    EXPECT_EQ(sheet.progressBar()->value(), 500);
    // The bar's filled part ends about halfway along it.
    const QImage drawn = grabbedImage(&sheet);
    const QRect bar = areaIn(&sheet, sheet.progressBar());
    // The samples lie at a quarter and at three quarters of the width, well clear of the edge of
    // the filled part near the middle.
    const QColor filled = drawn.pixelColor(bar.left() + bar.width() / 4, bar.center().y());
    const QColor empty = drawn.pixelColor(bar.right() - bar.width() / 4, bar.center().y());
    EXPECT_FALSE(closeTo(filled, empty, 20)) << "the filled half is drawn apart from the empty one";
    EXPECT_TRUE(closeTo(filled, SystemColors::accent(), 12)) << "done in the accent colour";
    EXPECT_EQ(bar.height(), 6) << "a thin track";
    // Continues the count instead of restarting it: 532 ticks in total are 133 seconds, the first
    // tick at which the text reaches 99%.
    for (int firing = 80; firing < 532; ++firing)
        sheet.tick();
    EXPECT_EQ(sheet.shownPercentText(), QStringLiteral("99%"));
    EXPECT_EQ(sheet.progressBar()->value(), 990);

    sheet.hide();
    EXPECT_FALSE(sheet.isCounting());
    sheet.show();
    EXPECT_EQ(sheet.shownPercentText(), QStringLiteral("0%")) << "appearing again counts from 0";
}

TEST(ProjectOpeningSheet, CancelRunsEveryStepAndNothingAfterTheSheetIsGone)
{
    const QUuid opening = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    ScriptedOpeningHost host;
    host.openingID = opening;
    // The second id belongs to another opening and must survive: cancelling removes only the id of
    // the project this host reports as opening.
    host.openingIDs = {opening, other};
    ProjectOpeningSheet sheet(&host, QStringLiteral("Trip"));
    sheet.show();
    int dismissed = 0;
    QObject::connect(&sheet, &ProjectOpeningSheet::dismissed, [&] { ++dismissed; });
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Dismissal is awaited first because the cancel passes through the asynchronous clear, and the
    // remaining steps are complete only after it.
    ASSERT_TRUE(processEventsUntil([&] { return dismissed == 1; }));
    EXPECT_EQ(host.taskCancels, 1);
    EXPECT_EQ(host.openingIDs, QSet<QUuid>{other});
    EXPECT_FALSE(host.openingID);
    EXPECT_EQ(host.clears, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(sheet.isCounting());

    // Without an opening id the rest still runs; a sheet gone while the clear waits ends nothing.
    ScriptedOpeningHost waiting;
    waiting.holdClear = true;
    auto held = std::make_unique<ProjectOpeningSheet>(&waiting, QStringLiteral("Held"));
    held->show();
    held->cancel();
    // Reached without processing events, so cancel() runs straight through to the clear before it
    // first waits.
    EXPECT_EQ(waiting.clears, 1);
    const QPointer<ProjectOpeningSheet> watched(held.get());
    held.reset();
    EXPECT_TRUE(watched.isNull());
    // The host outlives its sheet here, so the clear can still finish. The cancel that was waiting
    // for it must not go on to call endProjectOpening.
    waiting.clearAnswer.resume();
    QCoreApplication::processEvents();
    EXPECT_EQ(waiting.ends, 0);
}

// Each sheet sets its texts in the platform's text styles, sized in pixels (title 2 is 17, the
// headline a semibold 13, the subheadline 11, footnote and caption 10), in the Part's weights,
// secondary texts in the secondary label colour.
TEST(ProjectSheets, TextsAreInThePlatformsTextStyles)
{
    ScriptedSheetsModel model;
    ScriptedOpeningHost host;
    ProjectOpeningSheet opening(&host, QStringLiteral("Summer Trip"));
    CopyProjectSheet copy(&model, namedProject(QStringLiteral("Summer Trip")));
    SaveProjectSheet save(&model, std::nullopt, SaveProjectSheet::DraftData{{}, 1280, 720, 24, 8.25, {}});
    FeedbackReportView feedback(&model);
    const struct {
        QWidget *sheet;
        QString text;
        int pixelSize;
        QFont::Weight weight;
        bool secondary;
    } cases[] = {
        {&opening, QStringLiteral("Opening Project"), 17, QFont::Bold, false},
        {&opening, QStringLiteral("Loading your project files and assets."), 13, QFont::Normal, true},
        {&opening, QStringLiteral("Opening Summer Trip…"), 10, QFont::Normal, true},
        {&opening, QStringLiteral("0%"), 10, QFont::Normal, true},
        {&copy, QStringLiteral("Copy Project"), 13, QFont::DemiBold, false},
        {&copy, QStringLiteral("Create a copy of 'Summer Trip' with a new name."), 11, QFont::Normal, true},
        {&copy, QStringLiteral("Duration: 12.3s"), 10, QFont::Normal, true},
        {&save, QStringLiteral("Save Project"), 13, QFont::DemiBold, false},
        {&save, QStringLiteral("1280×720 @ 24fps"), 10, QFont::Normal, true},
        {&feedback, QStringLiteral("Send Feedback"), 17, QFont::DemiBold, false},
        {&feedback, QStringLiteral("Your feedback"), 11, QFont::Normal, true},
        {&feedback, QStringLiteral("Thank you for your feedback!"), 13, QFont::DemiBold, false},
        {&feedback, QStringLiteral("We'll review it shortly."), 11, QFont::Normal, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLabel *found = nullptr;
        // The search is by text and includes hidden children, so the thank-you labels are found
        // although nothing was submitted and no sheet is shown. They must therefore exist from
        // construction on.
        for (QLabel *label : c.sheet->findChildren<QLabel *>()) {
            if (label->text() == c.text)
                found = label;
        }
        ASSERT_NE(found, nullptr);
        // A font sized in points reports a pixel size of -1, so this also requires that the size
        // was set in pixels.
        EXPECT_EQ(found->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(found->font().weight(), c.weight);
        EXPECT_EQ(found->palette().color(QPalette::WindowText),
                  c.secondary ? SystemColors::secondaryText() : SystemColors::primaryText());
    }
}

// Gives each test a form wired to a fake backend, with a bearer token and an unnamed open project.
// The model is declared after the server and so is destroyed before it. Tests change the status,
// the project or the whole backend before they submit.
class FeedbackReportViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QUrl base(fake.baseURL());
        model.backend = std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional(QStringLiteral("tok-123")); });
        model.project = namedProject(QString());
    }
    // A body that is not a JSON object comes back as an empty object, so checks on a value fail,
    // while a check that a key is absent would pass by itself.
    static QJsonObject bodyOf(const FakeFeedbackBackend::Request &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // Read anew for each request, so a test sets it before submitting. A status of 300 or more is
    // answered with a JSON error body, the default 204 with an empty one.
    int status = 204;
    FakeFeedbackBackend fake{[this](const FakeFeedbackBackend::Request &, int) {
        return FakeFeedbackBackend::Reply{status, status >= 300 ? QByteArray("{\"error\":\"boom\"}") : QByteArray()};
    }};
    ScriptedSheetsModel model;
};

// The category picker is one segmented control: the three segments on one rounded track, the
// chosen one on the lighter plate, which moves with a click; the message is in the body style.
TEST_F(FeedbackReportViewTest, TheCategoriesAreOneSegmentedControl)
{
    FeedbackReportView view(&model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    using Category = FeedbackReportView::FeedbackCategory;
    // Grabs the view again on each call, so the count reflects the selection at that moment. Only
    // pixels within 6 of the plate's colour inside that segment are counted.
    const auto plateIn = [&](Category category) {
        const QImage drawn = grabbedImage(&view);
        QPushButton *segment = view.categoryButton(category);
        const QRect area = areaIn(&view, segment);
        return pixelsNear(drawn, area, SegmentedControl::selectionColour(), 6);
    };
    QPushButton *bug = view.categoryButton(Category::bug);
    QPushButton *feature = view.categoryButton(Category::featureRequest);
    QPushButton *general = view.categoryButton(Category::general);
    EXPECT_EQ(bug->parentWidget(), general->parentWidget()) << "one control";
    EXPECT_EQ(bug->parentWidget()->height(), bug->height() + 2 * SegmentedControl::inset) << "as tall as its segments";
    // QRect::right() is the last column inside the rectangle: a segment at 10 with a width of 60
    // ends at 69, and its neighbour must start at 70.
    EXPECT_EQ(areaIn(&view, bug).right() + 1, areaIn(&view, feature).left()) << "side by side, no gap";
    const QRect segmentArea = areaIn(&view, general);
    EXPECT_GT(plateIn(Category::general), segmentArea.width() * segmentArea.height() / 2) << "the chosen segment's plate";
    // For a segment of 100 by 20 pixels the chosen one needs more than 1000 plate pixels and the
    // others fewer than 200. After the click the new one needs more than 800, which leaves room
    // for its text.
    const int few = segmentArea.width() * segmentArea.height() / 10; // a few edge pixels of the text
    EXPECT_LT(plateIn(Category::bug), few);
    // The track runs under the segments: its faint white lifts the sheet's ground there.
    const QImage drawn = grabbedImage(&view);
    const QRect bugArea = areaIn(&view, bug);
    // Taken just inside the segment's corner, away from its text, and compared with a point 8
    // pixels above the segment on the sheet itself.
    const QColor onTrack = drawn.pixelColor(bugArea.left() + 3, bugArea.top() + 2);
    const QColor ground = drawn.pixelColor(bugArea.left() + 3, bugArea.top() - 8);
    EXPECT_GT(onTrack.lightness(), ground.lightness() + 3);
    QTest::mouseClick(bug, Qt::LeftButton);
    EXPECT_GT(plateIn(Category::bug), few * 4) << "the plate moves to the clicked segment";
    EXPECT_LT(plateIn(Category::general), few);
    EXPECT_EQ(view.messageEditor()->font().pixelSize(), 13);
    // Submit is the prominent button: on the accent once there is a message.
    view.messageEditor()->setPlainText(QStringLiteral("The export stalls."));
    const QImage ready = grabbedImage(&view);
    const QRect submit = areaIn(&view, view.submitButton());
    EXPECT_TRUE(closeTo(ready.pixelColor(submit.left() + 4, submit.center().y()), SystemColors::accent(), 8));
}

TEST_F(FeedbackReportViewTest, A204ThanksTheUserAndClosesASecondLater)
{
    const auto clock = std::make_shared<ManualClock>();
    // The clock has to be in place before the form starts its closing delay, otherwise the
    // advances below would not move that delay.
    const ScopedSharedClock onTheTestsClock(clock);
    FeedbackReportView view(&model);
    view.show();
    EXPECT_TRUE(view.categoryButton(FeedbackReportView::FeedbackCategory::general)->isChecked());
    view.messageEditor()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(view.submitButton()->isEnabled());
    view.messageEditor()->setPlainText(QStringLiteral("\n\n  The export stalls at 90%.  \n"));
    int dismissed = 0;
    QObject::connect(&view, &FeedbackReportView::dismissed, [&] { ++dismissed; });
    view.submit();
    ASSERT_TRUE(processEventsUntil([&] { return view.didSubmit(); }));
    const QImage thanked = grabbedImage(&view);
    EXPECT_GT(inkPixels(thanked, QRect(0, 120, 440, 200)), 200) << "the thank-you page is drawn";
    EXPECT_EQ(dismissed, 0);
    // Stopping at 999 milliseconds and then adding one pins the delay to exactly 1000. The event
    // pass in between lets a form that closes too early show it.
    clock->advance(std::chrono::milliseconds(999));
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 0) << "closed before its second";
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return dismissed == 1; }));

    ASSERT_EQ(fake.requests().size(), 1);
    const FakeFeedbackBackend::Request request = fake.requests()[0];
    EXPECT_TRUE(request.path.endsWith(QStringLiteral("/feedback/report")));
    EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok-123"));
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("The export stalls at 90%."));
    EXPECT_EQ(body.value(QStringLiteral("category")).toString(), QStringLiteral("general"));
    EXPECT_EQ(body.value(QStringLiteral("active_project_name")).toString(), QStringLiteral("Untitled Draft"));
    // Qt writes a QUuid in lower case with braces by default, so the form has to drop the braces
    // and convert to upper case to match this.
    EXPECT_EQ(body.value(QStringLiteral("active_thread_id")).toString(),
              model.project->chatThread.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(request.body.contains("tok-123")) << "the token travels in the header only";
}

// A no-break space and a line separator in the message reach the backend as they were typed, and
// Shift-Return is a line feed there.
TEST_F(FeedbackReportViewTest, TheMessageReachesTheBackendAsTyped)
{
    FeedbackReportView view(&model);
    view.show();
    // QPlainTextEdit's toPlainText() turns a no-break space into a plain space and U+2028 into a
    // line feed, so a message read that way would fail here.
    typeCharacters(view.messageEditor(), QStringLiteral("10\u00a0km\u2028cut"));
    // The editor's own handling of Shift-Return inserts U+2028, the same character that was just
    // typed, yet only this one may arrive as a line feed. The form therefore has to tell the two
    // apart.
    pressShiftReturn(view.messageEditor());
    typeCharacters(view.messageEditor(), QStringLiteral("early"));
    view.submit();
    ASSERT_TRUE(processEventsUntil([&] { return view.didSubmit(); }));
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(bodyOf(fake.requests()[0]).value(QStringLiteral("message")).toString(),
              QStringLiteral("10\u00a0km\u2028cut\nearly"));
}

TEST_F(FeedbackReportViewTest, A500KeepsTheFormTheTextAndTheErrorLine)
{
    status = 500;
    // Without an open project the report must leave out the project name and the thread id
    // altogether, as checked on the body below.
    model.project.reset();
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock onTheTestsClock(clock);
    FeedbackReportView view(&model);
    view.show();
    QPushButton *bug = view.categoryButton(FeedbackReportView::FeedbackCategory::bug);
    QTest::mouseClick(bug, Qt::LeftButton);
    bug->setFocus();
    QTest::keyClick(bug, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isSubmitting()) << "Return does nothing while the message is blank";
    view.messageEditor()->setPlainText(QStringLiteral("It crashed"));
    QTest::keyClick(bug, Qt::Key_Return);
    // Checked straight after the key press with no events processed, so the submitting state is
    // set within the key handling itself.
    EXPECT_TRUE(view.isSubmitting()) << "Return sends the report";
    auto *spinner = view.submitButton()->findChild<SpinnerView *>();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisibleTo(&view)) << "the small spinner in place of \"Submit\"";
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    ASSERT_TRUE(processEventsUntil([&] { return !view.isSubmitting(); }));
    EXPECT_FALSE(view.didSubmit());
    EXPECT_EQ(view.messageEditor()->toPlainText(), QStringLiteral("It crashed"));
    EXPECT_TRUE(view.submitButton()->isEnabled());
    // Two texts are kept: submissionError() starts with a fixed prefix followed by the cause,
    // while the line the user sees is a general sentence without that detail.
    EXPECT_TRUE(view.submissionError()->startsWith(QStringLiteral("Failed to submit: ")));
    EXPECT_EQ(view.shownErrorText(), QStringLiteral("We couldn't submit your feedback. Please try again."));
    QLabel *line = labelIn(&view, "submissionError");
    EXPECT_GT(pixelsNear(grabbedImage(&view), areaIn(&view, line), QColor(255, 69, 58), 40), 20) << "drawn in red";
    const QJsonObject body = bodyOf(fake.requests().last());
    // This value also proves that the body was parsed, which gives the two checks for absent keys
    // their meaning.
    EXPECT_EQ(body.value(QStringLiteral("category")).toString(), QStringLiteral("bug"));
    EXPECT_FALSE(body.contains(QStringLiteral("active_project_name")));
    EXPECT_FALSE(body.contains(QStringLiteral("active_thread_id")));
    // Longer than the 1000 milliseconds after which a successful report closes the form, so a
    // closing delay started by mistake would have run out by now.
    clock->advance(std::chrono::milliseconds(1200));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isVisible()) << "a failure never closes the form";
}

TEST_F(FeedbackReportViewTest, AFormClosedWhileItsReportIsInFlightRunsNothingAfter)
{
    // The report is answered only once the form has gone; the form's dismissal waits on this clock.
    ThreadGate formGone;
    // The handler blocks until the gate opens, which keeps the report unanswered for as long as
    // the test needs. The gate is declared before the server because the handler holds a reference
    // to it.
    FakeFeedbackBackend slow([&formGone](const FakeFeedbackBackend::Request &, int) {
        formGone.waitOpen();
        return FakeFeedbackBackend::Reply{204, {}};
    });
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock onTheTestsClock(clock);
    const QUrl base(slow.baseURL());
    model.backend = std::make_shared<BackendAPIService>(base, base, base);
    int dismissed = 0;
    auto view = std::make_unique<FeedbackReportView>(&model);
    QObject::connect(view.get(), &FeedbackReportView::dismissed, [&] { ++dismissed; });
    view->show();
    view->messageEditor()->setPlainText(QStringLiteral("Slow"));
    view->submit();
    // Waits until the backend has the request, so the form is destroyed while its report is really
    // in flight and not before it was sent.
    ASSERT_TRUE(processEventsUntil([&] { return slow.requests().size() == 1; }));
    // While the report travels the button's label is a turning indicator, not a word or a glyph.
    QPushButton *submit = view->submitButton();
    EXPECT_TRUE(submit->text().isEmpty());
    EXPECT_FALSE(submit->isEnabled());
    ASSERT_TRUE(view->submitSpinner()->isVisible());
    const QRect spinnerArea = areaIn(view.get(), view->submitSpinner());
    // Centres rounded to whole pixels may differ by one on each axis, which adds up to 2 and still
    // passes.
    EXPECT_LT((spinnerArea.center() - areaIn(view.get(), submit).center()).manhattanLength(), 3) << "centred in the button";
    EXPECT_GT(pixelsNear(grabbedImage(view.get()), spinnerArea, QColor(Qt::white), 90), 6) << "the indicator is drawn";
    const QPointer<FeedbackReportView> watched(view.get());
    view.reset();
    EXPECT_TRUE(watched.isNull());
    formGone = true;
    // The handed-on report is answered, then the clock passes the dismissal's moment.
    ASSERT_TRUE(backgroundWorkSettled());
    // The answer must be handled before the clock moves, because a dismissal delay started by it
    // would count from that moment. 1600 milliseconds then exceed the one-second delay, so a
    // leftover dismissal would show in the count.
    clock->advance(std::chrono::milliseconds(1600));
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(dismissed, 0);
}

} // namespace

namespace {

// The view model behind the sheets deletes a discarded project only while it is still open.
TEST(ProjectSheetsModel, TheViewModelDiscardsOnlyTheProjectStillOpen)
{
    const auto viewModel = std::make_shared<ProjectViewModel>();
    const Project opened = Project::newEmpty(QStringLiteral("Opened"));
    viewModel->setCurrentProject(opened);
    auto sheets = ProjectSheetsModel::forProjectViewModel(viewModel);
    // A fresh id matches no open project, so the request must be ignored. The event pass after it
    // would let a wrongly started deletion finish before the check.
    sheets->discardProjectIfCurrent(QUuid::createUuid());
    QCoreApplication::processEvents();
    ASSERT_TRUE(viewModel->project());
    EXPECT_EQ(viewModel->project()->id, opened.id) << "another project is never deleted for it";
    sheets->discardProjectIfCurrent(opened.id);
    sheets.reset(); // the adapter may go first: the deletion is the view model's
    ASSERT_TRUE(processEventsUntil([&] { return !viewModel->project(); }));
    // The deletion's end reaches its abandoned waiter on the next turn, as the event loop would.
    QCoreApplication::processEvents();
}

} // namespace
