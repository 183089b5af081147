/*
 * Drives a real NewProjectSourceSheet over a scripted model, using simulated clicks, key presses,
 * picker results and closes. A typical test types a project name, starts an action, then pumps the
 * event loop until the sheet is dismissed or stops performing. It then compares what the model
 * recorded (names, imports, saves, discards) with the phase and status held by the upload tracker.
 * Layout tests grab the sheet as an image and measure label areas and pixel colours instead. The
 * application log and the user defaults outlive a single test, so tests that read the log clear it
 * first and the one that sets the Photos access removes it again.
 */
#include "ScriptedSheetsModel.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/shared/workspace-views/GrabbedPixels.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/WholeTexts.h"

#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringEnum.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SpinnerView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Phase = UploadProgressTracker::Phase;
using Item = NewProjectSourceSheet::PhotoPickerItem;

// Each test gets a shown sheet of 460 by 620 over a model that already has a project open. The
// sheet works on the model through a raw pointer, and tests steer the outcome by setting the
// model's fields before they start an action.
class NewProjectSourceSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A project is open before the sheet exists, and its id is kept in before, so a test can
        // tell a project the sheet made from the one that was already there.
        model.project = Project::newEmpty(QStringLiteral("Before"));
        before = model.project->id;
        sheet = std::make_unique<NewProjectSourceSheet>(&model);
        sheet->resize(460, 620);
        sheet->show();
        QObject::connect(sheet.get(), &NewProjectSourceSheet::dismissed, [this] { ++dismissals; });
    }
    // Looks a button up by object name, which for the options equals their English title and for
    // the close button is "closeSheet". A name that matches nothing gives null, so renaming an
    // object breaks the tests that click it.
    QPushButton *option(const char *title) const { return sheet->findChild<QPushButton *>(QString::fromLatin1(title)); }
    QLabel *labelNamed(const char *name) const { return sheet->findChild<QLabel *>(QString::fromLatin1(name)); }
    // Builds an item without a library identifier, so its bytes have to come from its loader. The
    // loader ignores the cancellation token and has no co_await, so it has finished by the time
    // the call returns and reads its captured bytes while the lambda still exists.
    static Item pickerItem(QByteArray data)
    {
        return {std::nullopt, [data](CancellationToken) -> QCoro::Task<QByteArray> { co_return data; }, {QStringLiteral("image/png")}};
    }

    // Declared before the sheet because members are destroyed in reverse order: the sheet, which
    // holds a pointer to the model, has to go first.
    ScriptedSheetsModel model;
    QUuid before;
    std::unique_ptr<NewProjectSourceSheet> sheet;
    // Counts dismissed signals. Tests wait for exactly 1, so a sheet that announced its closing
    // twice within one turn of the loop would not pass unnoticed.
    int dismissals = 0;
};

TEST_F(NewProjectSourceSheetTest, TheNameRuleKeepsCaseLettersAndDigits)
{
    const QString letters150(150, QLatin1Char('a'));
    // The slug of this input starts as 99 letters, a hyphen and "cdef". Cutting at 100 leaves the
    // hyphen last, and trimming it gives 99 letters, which shows that the trim has to follow the
    // cut.
    const QString hyphenAt100 = QString(99, QLatin1Char('b')) + QStringLiteral(" cdef");
    // "e" and a combining acute accent: one character a reader sees, two scalars.
    const auto accented = [](int count) { return QStringLiteral("e\u0301").repeated(count); };
    // The cap counts characters as a reader sees them. accented(60) is 120 UTF-16 units yet passes
    // whole, and accented(150) is cut to 100 characters, or 200 units; a cap on QString's own
    // length would cut both too early. Spaces turn into hyphens, while the tab and the newline in
    // "a_b\tc😀d\n" are dropped without leaving one.
    const struct {
        const char *name;
        QString input;
        QString slug;
    } cases[] = {
        {"punctuation dropped", QStringLiteral("My Cool Project!"), QStringLiteral("My-Cool-Project")},
        {"spaces collapse", QStringLiteral("  summer   trip -  day 2 "), QStringLiteral("summer-trip-day-2")},
        {"asterisks only", QStringLiteral("*****"), QString()},
        {"hyphen runs", QStringLiteral("a -- b"), QStringLiteral("a-b")},
        {"hyphens trimmed", QStringLiteral("--a--"), QStringLiteral("a")},
        {"already a slug", QStringLiteral("my-cool-project"), QStringLiteral("my-cool-project")},
        {"other scripts and marks", QStringLiteral("Café Ünïcode 東京"), QStringLiteral("Café-Ünïcode-東京")},
        {"underscores tabs emoji", QStringLiteral("a_b\tc😀d\n"), QStringLiteral("abcd")},
        {"capped at 100", letters150, QString(100, QLatin1Char('a'))},
        {"cap then trim", hyphenAt100, QString(99, QLatin1Char('b'))},
        {"accented letters count once", accented(60), accented(60)},
        {"accented letters capped at 100", accented(150), accented(100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NewProjectSourceSheet::sanitizedProjectName(c.input), c.slug);
    }
}

TEST_F(NewProjectSourceSheetTest, AnUnusableNameDisablesTheOptionsAndShowsWhy)
{
    const QColor red(255, 69, 58);
    struct Case {
        const char *name;
        QString input;
        QString caption; // empty: none shown
        bool usable;
    };
    // The caption appears only when it tells the user something: an empty field shows none, and a
    // name that is its own slug shows none. "My Project" differs from its slug, so the slug is
    // shown, and "***" leaves an empty slug, which is reported as invalid.
    const Case cases[] = {
        {"empty", QString(), QString(), false},
        {"asterisks", QStringLiteral("***"), QStringLiteral("Slug: (invalid)"), false},
        {"a slug already", QStringLiteral("my-cool-project"), QString(), true},
        {"spaces", QStringLiteral("My Project"), QStringLiteral("Slug: My-Project"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sheet->nameField()->setText(c.input);
        EXPECT_EQ(sheet->slugCaption(), c.caption);
        for (QPushButton *button : sheet->optionButtons()) {
            EXPECT_EQ(button->isEnabled(), c.usable);
            // The enabled flag alone would not prove that the option looks disabled, so the
            // opacity is checked too. The cast relies on each option button carrying a
            // QGraphicsOpacityEffect.
            EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(button->graphicsEffect())->opacity(), c.usable ? 1.0 : 0.5);
        }
        const QImage drawn = grabbedImage(sheet.get());
        // Counts the pixels close to the error red inside the caption's area. Asking for more than
        // 10 lets a few stray edge pixels pass without calling the caption red.
        const int redInk = pixelsNear(drawn, areaIn(sheet.get(), labelNamed("slugCaption")), red, 40);
        EXPECT_EQ(redInk > 10, c.caption == QStringLiteral("Slug: (invalid)")) << "only an unusable slug is drawn red";
    }
}

TEST_F(NewProjectSourceSheetTest, TheBlankProjectBeginsAndCompletesItsSessionThenCloses)
{
    sheet->nameField()->setText(QStringLiteral("My Cool Project!"));
    // Each change is stored as phase and status together, so the first report can be checked as
    // one state. Checking only at the end would miss it, because the session is complete by then.
    std::vector<std::pair<std::optional<Phase>, std::optional<QString>>> seen;
    QObject::connect(model.tracker.get(), &UploadProgressTracker::changed,
                     [&] { seen.emplace_back(model.tracker->phase(), model.tracker->statusText()); });
    EXPECT_EQ(sheet->closeButton()->font().pixelSize(), 16) << "the close symbol at 16";
    QTest::mouseClick(option("Start a blank project"), Qt::LeftButton);
    // The click handler marks the action as running before it returns, with no turn of the event
    // loop in between. The button therefore reads "Cancel" at once, while the dismissal below
    // arrives only once events are processed.
    EXPECT_TRUE(sheet->isPerformingAction());
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->closeButton()->font().pixelSize(), 11) << "\"Cancel\" in the subheadline style";
    ASSERT_TRUE(processEventsUntil([&] { return dismissals == 1; }));
    EXPECT_EQ(model.createdNames, QStringList{QStringLiteral("My-Cool-Project")});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::pair(std::optional(Phase::finalize), std::optional(QStringLiteral("Creating blank project…⏳"))));
    EXPECT_EQ(model.tracker->phase(), Phase::complete);
    EXPECT_EQ(model.tracker->statusText(), QStringLiteral("Project ready."));
    EXPECT_FALSE(model.skipSync);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(model.discarded.isEmpty()) << "a finished action keeps its project";
    EXPECT_EQ(model.project->draft.name, QStringLiteral("My-Cool-Project"));
}

TEST_F(NewProjectSourceSheetTest, ThePhotosExportPathSkipsEmptyItemsAndRemovesItsFiles)
{
    sheet->nameField()->setText(QStringLiteral("Trip"));
    QList<double> step1;
    QObject::connect(model.tracker.get(), &UploadProgressTracker::changed, [&] {
        const double value = model.tracker->step1Progress();
        // The changed signal can fire with the progress where it was, so only a value that differs
        // from the last one is recorded. Values outside the export phase are left out, which keeps
        // the import's progress from mixing in.
        if (model.tracker->phase() == Phase::exportPhase && (step1.isEmpty() || step1.last() != value))
            step1.append(value);
    });
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'p');
    sheet->handlePhotoPickerSelection({pickerItem(png), pickerItem({}), pickerItem(png), pickerItem(png)});
    ASSERT_TRUE(processEventsUntil([&] { return dismissals == 1; }));
    // The export fills the first half of the bar, so each of the four items is worth 0.125. The
    // second item is empty and reports no step of its own: the value goes from 0.125 straight to
    // 0.375, without 0.25, and ends at 0.5, where the import's range begins.
    EXPECT_EQ(step1, (QList<double>{0.0, 0.125, 0.375, 0.5}));
    ASSERT_EQ(model.imports.size(), 1);
    const ScriptedSheetsModel::ImportCall &call = model.imports[0];
    EXPECT_EQ(call.files.size(), 3);
    EXPECT_EQ(call.method, AssetModel::ImportMethod::photoLibrary);
    EXPECT_EQ(call.rangeStart, 0.5);
    EXPECT_EQ(call.rangeEnd, 1.0);
    // The model noted existence and permissions while the import call was being made. They cannot
    // be read here, since the files are gone by the time the sheet has been dismissed.
    EXPECT_EQ(call.filesExisted, (QList<bool>{true, true, true}));
    // In QFile::Permissions the mask 0x0077 covers the read, write and execute bits of group and
    // others, such as ReadGroup at 0x0040. One of those bits being set fails the check.
    for (const QFile::Permissions permissions : call.filePermissions)
        EXPECT_TRUE(permissions.testFlag(QFile::ReadOwner) && !(permissions & 0x0077)) << "owner-only while they exist";
    for (const QUrl &file : call.files) {
        const QFileInfo info(file.toLocalFile());
        EXPECT_EQ(info.absolutePath(), QFileInfo(Paths::privateTemporaryRoot()).absoluteFilePath()) << "not the shared /tmp";
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("imported_")) && info.fileName().endsWith(QStringLiteral(".png")));
        EXPECT_FALSE(info.exists()) << "removed after the import";
    }
    EXPECT_EQ(model.saves, 1);
}

// Each exported item is named with its content type's own extension, one the import takes: a
// Photos movie is "video/quicktime", whose file the importer would pass over under "qt".
TEST_F(NewProjectSourceSheetTest, EachExportedItemIsNamedWithItsTypesExtension)
{
    struct Case {
        QString type;
        QString extension;
    };
    // The last two rows cover the fallback: a type that is not known and an item that lists no
    // type at all both end in "dat".
    const QList<Case> cases{{QStringLiteral("video/quicktime"), QStringLiteral("mov")},
                            {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
                            {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
                            {QStringLiteral("image/heic"), QStringLiteral("heic")},
                            {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
                            {QStringLiteral("application/x-unknown-quorvel"), QStringLiteral("dat")},
                            {QString(), QStringLiteral("dat")}};
    QList<Item> items;
    for (const Case &row : cases) {
        // All items carry the same 64 bytes, so the contents cannot explain different extensions;
        // only the content type set on the next line can.
        Item item = pickerItem(QByteArray(64, 'm'));
        item.supportedContentTypes = row.type.isEmpty() ? QStringList{} : QStringList{row.type};
        items.append(item);
    }
    sheet->nameField()->setText(QStringLiteral("Trip"));
    sheet->handlePhotoPickerSelection(items);
    ASSERT_TRUE(processEventsUntil([&] { return dismissals == 1; }));
    ASSERT_EQ(model.imports.size(), 1);
    // Stops the test when the counts differ, because the loop below pairs files with rows by index
    // and relies on the files keeping the order in which they were picked.
    ASSERT_EQ(model.imports[0].files.size(), cases.size());
    for (qsizetype index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].type.toStdString());
        const QString name = model.imports[0].files[index].fileName();
        EXPECT_EQ(QFileInfo(name).suffix(), cases[index].extension) << name.toStdString();
        // The "dat" fallback is left out of this check. It says only that the known types get an
        // extension the classifier recognises as media.
        if (cases[index].extension != QStringLiteral("dat")) {
            EXPECT_TRUE(FileExtensionClassifier::assetKind(name).has_value()) << "the import takes it";
        }
    }
}

// Items picked by their identifiers: the library's records reach the import in the order they
// were picked, items without an identifier are dropped, and a refused access or identifiers that
// match nothing fail the session with their own words.
TEST_F(NewProjectSourceSheetTest, PickedIdentifiersImportInPickedOrderOrFailInTheirOwnWords)
{
    ScratchDir folder;
    {
        QJsonArray assets;
        // The library keeps a, b, c (by creation date): not the picker's order.
        const char *ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i)
            assets.append(QJsonObject{{"localIdentifier", ids[i]},
                                      {"mediaType", "image"},
                                      {"creationDate", QStringLiteral("2024-05-0%1T10:00:00Z").arg(i + 1)}});
        // The block ends the life of this QFile, which closes it and flushes its buffer. The
        // library created below can then read a complete index.
        QFile index(folder.filePath(PhotoLibrary::indexFileName));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QJsonDocument(QJsonObject{{"assets", assets}}).toJson());
    }
    model.library = std::make_shared<PhotoLibrary>(folder.path());
    const QString denied = QStringLiteral("Quorvel needs permission to read from your Photos library.");
    struct Case {
        const char *name;
        std::optional<QString> access; // absent: never asked
        QList<std::optional<QString>> picked;
        QStringList imported;          // empty: nothing imported
        std::optional<QString> error;
    };
    // In the second row the picks are b, an item without an identifier, and a. The middle one is
    // dropped and the import receives b, a, which is neither the picked list nor the library's a,
    // b order.
    const Case cases[] = {
        {"in the picked order", QStringLiteral("authorized"), {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}, std::nullopt},
        {"only the identified items", QStringLiteral("limited"), {QStringLiteral("b"), std::nullopt, QStringLiteral("a")},
         {QStringLiteral("b"), QStringLiteral("a")}, std::nullopt},
        {"access denied", QStringLiteral("denied"), {QStringLiteral("a")}, {}, denied},
        {"access never granted", std::nullopt, {QStringLiteral("a")}, {}, denied},
        {"nothing matches", QStringLiteral("authorized"), {QStringLiteral("gone")}, {},
         QStringLiteral("We couldn't load the selected photos. Please try again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The access setting lives in the user defaults and survives from row to row. The row for
        // access that was never granted has to remove it, or it would still see the "denied" of
        // the row before.
        if (c.access)
            UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, *c.access);
        else
            UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
        // The model is shared by all rows and keeps collecting calls, so its list is emptied to
        // make the comparison below cover this row alone.
        model.photoImports.clear();
        QStringList statuses;
        // The handle is kept so the connection can be cut before the row ends. The lambda refers
        // to this row's statuses, while the tracker lives on and keeps signalling in later rows.
        const QMetaObject::Connection watching = QObject::connect(model.tracker.get(), &UploadProgressTracker::changed, [&] {
            if (const std::optional<QString> status = model.tracker->statusText(); status && !statuses.contains(*status))
                statuses.append(*status);
        });
        // Every row opens a sheet of its own, so an error message left by one row cannot be taken
        // for the next row's result.
        NewProjectSourceSheet picking(&model);
        picking.show();
        picking.nameField()->setText(QStringLiteral("Trip"));
        QList<Item> items;
        for (const std::optional<QString> &id : c.picked)
            items.append({id, [](CancellationToken) -> QCoro::Task<QByteArray> { co_return QByteArray("data"); },
                          {QStringLiteral("image/png")}});
        picking.handlePhotoPickerSelection(items);
        ASSERT_TRUE(processEventsUntil([&] { return !picking.isPerformingAction(); }));
        QObject::disconnect(watching);
        EXPECT_TRUE(statuses.contains(QStringLiteral("Importing from Photos…⏳"))) << statuses.join(u'|').toStdString();
        // A failing row expects no import call at all, which is different from one call with an
        // empty list of identifiers. A successful row expects exactly one call holding all its
        // identifiers.
        EXPECT_EQ(model.photoImports, c.imported.isEmpty() ? QList<QStringList>{} : QList<QStringList>{c.imported});
        EXPECT_EQ(picking.errorMessage(), c.error);
        if (c.error)
            EXPECT_EQ(model.tracker->statusText(), QStringLiteral("Import failed."));
        else
            EXPECT_FALSE(picking.isVisible()) << "closed once imported";
        picking.closeSheet();
    }
    // Puts the defaults back to the state in which access was never asked for, so later tests do
    // not inherit the last row's setting.
    UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
}

TEST_F(NewProjectSourceSheetTest, ClosingDuringThePhotosExportLeavesNoExportedFile)
{
    const auto exported = [] {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("imported_*")}, QDir::Files);
    };
    // The temporary folder may already hold exported files from elsewhere, so the test compares
    // against this listing instead of expecting an empty folder.
    const QStringList earlier = exported();
    sheet->nameField()->setText(QStringLiteral("Halfway"));
    OneShot<QByteArray> never; // the library never delivers the second item
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'p');
    Item stuck{std::nullopt, [never](CancellationToken stop) -> QCoro::Task<QByteArray> {
                   // The wait is moved into a local of the coroutine before it suspends. After
                   // that the coroutine uses only its own frame and no longer needs the lambda's
                   // captured value.
                   QCoro::Task<QByteArray> waiting = never.wait(stop);
                   co_return co_await std::move(waiting);
               },
               {QStringLiteral("image/png")}};
    sheet->handlePhotoPickerSelection({pickerItem(png), stuck});
    // One extra file means the first item is written while the second is still being waited for.
    // Closing at this point hits the export halfway, with something on disk to clean up.
    ASSERT_TRUE(processEventsUntil([&] { return exported().size() == earlier.size() + 1; }));
    sheet->closeSheet();
    EXPECT_TRUE(processEventsUntil([&] { return exported() == earlier; })) << "the written file went with the cancelled export";
    EXPECT_TRUE(model.imports.isEmpty());
}

TEST_F(NewProjectSourceSheetTest, LeavingAfterAFailedImportDeletesOnlyTheProjectItMade)
{
    model.importFailure = std::make_exception_ptr(std::runtime_error("disk on fire"));
    sheet->nameField()->setText(QStringLiteral("Doomed"));
    clearApplicationLog();
    sheet->handleFolderSelection({QStringLiteral("/media/clip.mov")});
    // A file whose attributes cannot be read is told why in the application log and still
    // handed on.
    LoggingService::drain();
    // No events have been processed since the folder selection, so a warning found here was logged
    // inside handleFolderSelection itself. The path must not exist on the machine, as the message
    // is expected to carry the text for ENOENT.
    QStringList warnings;
    {
        QFile log(LoggingService::logFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n'))
            if (line.contains(QLatin1String("[WARN] [NewProject] ")))
                warnings.append(line);
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("attributesOfItem failed: ")) &&
                warnings[0].contains(QStringLiteral("/media/clip.mov")) &&
                warnings[0].contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << warnings[0].toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !sheet->isPerformingAction(); }));
    ASSERT_EQ(model.imports.size(), 1);
    EXPECT_EQ(model.imports[0].files, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/clip.mov"))});
    EXPECT_EQ(model.tracker->phase(), Phase::failed);
    EXPECT_EQ(model.tracker->statusText(), QStringLiteral("Import failed."));
    // Two texts are kept apart: errorMessage() holds the exception's own words, and
    // shownErrorText() holds the wording the user reads.
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("disk on fire"));
    EXPECT_EQ(sheet->shownErrorText(), QStringLiteral("Import error: That file couldn't be imported."));
    const QImage drawn = grabbedImage(sheet.get());
    EXPECT_GT(pixelsNear(drawn, areaIn(sheet.get(), labelNamed("errorLine")), QColor(255, 69, 58), 40), 20);
    // The id is taken now because closing the sheet clears model.project. Comparing it with before
    // proves that the sheet made a new project rather than importing into the open one.
    const QUuid created = model.project->id;
    ASSERT_NE(created, before);

    sheet->closeSheet();
    EXPECT_EQ(model.discarded, QList<QUuid>{created});
    EXPECT_FALSE(model.project) << "the abandoned project went";

    // Another run: a project the user opened meanwhile is never the one deleted.
    sheet->show();
    sheet->handleFolderSelection({QStringLiteral("/media/clip.mov")});
    ASSERT_TRUE(processEventsUntil([&] { return !sheet->isPerformingAction(); }));
    const QUuid second = model.project->id;
    // The open project is swapped before closing. The sheet has to discard by the id it remembered
    // from its own run; discarding whatever is open would delete this one.
    model.project = Project::newEmpty(QStringLiteral("Opened meanwhile"));
    sheet->closeSheet();
    EXPECT_EQ(model.discarded.last(), second);
    ASSERT_TRUE(model.project);
    EXPECT_EQ(model.project->draft.name, QStringLiteral("Opened meanwhile"));
}

TEST_F(NewProjectSourceSheetTest, ClosingARunningImportCancelsItAndKeepsTheProject)
{
    // The scripted import stays pending, which keeps the sheet in the middle of its action for as
    // long as the test needs to look at it.
    model.holdImports = true;
    sheet->nameField()->setText(QStringLiteral("Kept"));
    sheet->handleFolderSelection({QStringLiteral("/media/clip.mov")});
    ASSERT_TRUE(processEventsUntil([&] { return model.imports.size() == 1; }));
    EXPECT_TRUE(sheet->isTrackingActiveSession());
    const QImage drawn = grabbedImage(sheet.get());
    EXPECT_EQ(labelNamed("statusMessage")->text(), QStringLiteral("This could take a few minutes. Importing from folder…⏳"));
    EXPECT_GT(inkPixels(drawn, areaIn(sheet.get(), labelNamed("statusMessage"))), 40);
    ASSERT_TRUE(labelNamed("statusMessage")->parentWidget()->findChild<SpinnerView *>());
    EXPECT_EQ(labelNamed("statusMessage")->parentWidget()->findChild<SpinnerView *>()->size(), QSize(16, 16))
        << "the small spinner before the status";
    EXPECT_EQ(model.imports[0].method, AssetModel::ImportMethod::filePicker);

    // Escape dismisses the sheet within the key event, while the cancelled import ends its session
    // only on a later turn of the loop. That is why the dismissal is checked at once and the phase
    // is waited for.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 1);
    ASSERT_TRUE(processEventsUntil([&] { return model.tracker->phase() == Phase::failed; }));
    // A cancelled import also ends in the failed phase and is told apart by its status. Unlike a
    // failed import, it leaves no error message and its project is not discarded.
    EXPECT_EQ(model.tracker->statusText(), QStringLiteral("Cancelled"));
    EXPECT_EQ(model.notificationDismissals, 1);
    EXPECT_TRUE(model.discarded.isEmpty());
    EXPECT_EQ(model.project->draft.name, QStringLiteral("Kept"));
    EXPECT_FALSE(sheet->errorMessage());
}

TEST_F(NewProjectSourceSheetTest, ASheetDestroyedMidImportRunsNothingAfter)
{
    model.holdImports = true;
    sheet->nameField()->setText(QStringLiteral("Gone"));
    sheet->handleFolderSelection({QStringLiteral("/media/clip.mov")});
    ASSERT_TRUE(processEventsUntil([&] { return model.imports.size() == 1; }));
    const QPointer<NewProjectSourceSheet> watched(sheet.get());
    // Remembered before the sheet goes, so that the check at the end can show the phase did not
    // move afterwards.
    const std::optional<Phase> phase = model.tracker->phase();
    sheet.reset();
    EXPECT_TRUE(watched.isNull());
    // Lets the held import finish with its sheet already destroyed, then runs the pending events.
    // A handler still attached would now end the session, save the project or signal a dismissal.
    model.importAnswer.resume();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.tracker->phase(), phase) << "no handler ended the session";
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(model.saves, 0);
}

// A folder chosen in the folder dialog: its supported media at any depth (not its hidden or
// unsupported files) are imported from the picker; an import that brings no asset still saves the
// project, and the sheet closes.
TEST_F(NewProjectSourceSheetTest, AChosenFolderImportsItsMediaAndSavesEvenWithNoAssets)
{
    const ScratchDir scratch;
    // Creates a file together with its parent folders and returns its path. The contents are the
    // same few bytes for every name, so whether a file is imported can depend only on its name and
    // place.
    const auto put = [&](const QString &name) {
        const QString path = scratch.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
        return path;
    };
    // The upper-case extension shows that matching ignores case. Of the four files only this clip
    // and the song are wanted: notes.txt is not media, and .take2.mp4 has a supported extension
    // but is hidden.
    const QString clip = put(QStringLiteral("shoot/clip.MOV"));
    put(QStringLiteral("shoot/notes.txt"));
    const QString song = put(QStringLiteral("shoot/sub/song.mp3"));
    put(QStringLiteral("shoot/sub/.take2.mp4"));
    clearApplicationLog();
    std::vector<std::pair<std::optional<Phase>, std::optional<QString>>> seen;
    QObject::connect(model.tracker.get(), &UploadProgressTracker::changed,
                     [&] { seen.emplace_back(model.tracker->phase(), model.tracker->statusText()); });

    sheet->nameField()->setText(QStringLiteral("Shoot"));
    QTest::mouseClick(option("Start from local directory"), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    // The click returns with the dialog still open, so the test has to find it itself among the
    // visible top-level widgets.
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                dialog = found;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(model.createdNames.isEmpty()) << "nothing is made before a folder is chosen";
    dialog->selectFile(scratch.filePath(QStringLiteral("shoot")));
    // accept() is protected in QFileDialog, so it is invoked by name through the meta-object,
    // which does not check C++ access.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(processEventsUntil([&] { return dismissals == 1; }));

    EXPECT_EQ(model.createdNames, QStringList{QStringLiteral("Shoot")});
    ASSERT_EQ(model.imports.size(), 1);
    const ScriptedSheetsModel::ImportCall &call = model.imports[0];
    EXPECT_EQ(call.files, (QList<QUrl>{QUrl::fromLocalFile(clip), QUrl::fromLocalFile(song)}));
    EXPECT_EQ(call.method, AssetModel::ImportMethod::filePicker);
    // A folder import has no export step before it and so fills the whole bar from 0 to 1, whereas
    // a Photos import gets only the second half.
    EXPECT_EQ(call.rangeStart, 0.0);
    EXPECT_EQ(call.rangeEnd, 1.0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::pair(std::optional(Phase::ingest), std::optional(QStringLiteral("Importing from folder…⏳"))));
    EXPECT_EQ(call.session, model.tracker->sessionId()) << "reported into the session the action began";
    EXPECT_EQ(model.saves, 1) << "saved with no asset imported";
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("Folder picker returned 2 url(s).")));
    EXPECT_TRUE(written.contains(QStringLiteral("Project saved after ingesting 0 asset(s)")));
    EXPECT_FALSE(written.contains(QStringLiteral("attributesOfItem failed")));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(NewProjectSourceSheetTest, UnderTestsTheFolderOptionCreatesNothing)
{
    // For the rest of this scope the launch arguments contain --run-tests. The same click opens a
    // folder dialog without them; here it must leave the sheet idle, with no project and no
    // session.
    const LaunchEnvironment::ScopedOverride underTests({QStringLiteral("quorvel"), QStringLiteral("--run-tests")}, std::nullopt);
    sheet->nameField()->setText(QStringLiteral("Folder"));
    QTest::mouseClick(option("Start from local directory"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.createdNames.isEmpty());
    EXPECT_FALSE(model.tracker->sessionId());
    EXPECT_FALSE(sheet->isPerformingAction());
}

TEST_F(NewProjectSourceSheetTest, EveryOptionShowsItsWholeTextAtTheSheetsWidths)
{
    const QStringList subtitles = {QStringLiteral("Pick from your Apple Photos library."),
                                   QStringLiteral("Choose a folder and import any supported media found."),
                                   QStringLiteral("Begin with an empty asset library and add assets later.")};
    for (const int width : {420, 460, 520}) {
        SCOPED_TRACE(width);
        sheet->resize(width, 620);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        // Wrapped labels may need a few turns of the loop to settle after a resize. The result of
        // the wait is not used, because the check that follows lists the texts that are still cut.
        processEventsUntil([&] { return cutTexts(sheet.get()).isEmpty(); }, std::chrono::seconds(5));
        EXPECT_EQ(cutTexts(sheet.get()), QStringList());
        const QImage grab = sheet->grab().toImage();
        for (const QString &text : subtitles) {
            QLabel *label = nullptr;
            for (QLabel *candidate : sheet->findChildren<QLabel *>())
                if (candidate->text() == text)
                    label = candidate;
            ASSERT_NE(label, nullptr) << text.toStdString();
            const QRect rect = areaIn(sheet.get(), label);
            EXPECT_TRUE(sheet->rect().contains(rect)) << text.toStdString();
            // Drawn: the secondary text is dim on the option's dark face.
            const QColor face = grab.pixelColor(rect.topRight());
            // The top right pixel of the label stands for the bare background. Subtracting the
            // pixels near that colour from the label's area leaves the drawn ones: an area of 4000
            // with 3900 near it gives 100, well over 30.
            EXPECT_GT(rect.width() * rect.height() - pixelsNear(grab, rect, face, 8), 30) << text.toStdString();
        }
    }
}

// Each option is as tall as its face: 12 above the title, 4 between the title and its subtitle
// however many lines they wrap to, 12 below; its symbol stands on a faint accent disc.
TEST_F(NewProjectSourceSheetTest, EachOptionIsAsTallAsItsTextsWithItsSymbolOnADisc)
{
    // A usable name enables the options. Without it they would be drawn at half opacity, and the
    // disc's colour sums below would not hold.
    sheet->findChild<QLineEdit *>()->setText(QStringLiteral("Trip"));
    for (const int width : {420, 460, 520}) {
        SCOPED_TRACE(width);
        sheet->resize(width, 620);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        processEventsUntil([&] { return cutTexts(sheet.get()).isEmpty(); }, std::chrono::seconds(5));
        const QImage grab = sheet->grab().toImage();
        for (QPushButton *button : sheet->optionButtons()) {
            SCOPED_TRACE(button->objectName().toStdString());
            QList<QLabel *> texts;
            // Only the title and the subtitle wrap, so word wrap separates them from the symbol
            // and the chevron. Sorting by y then puts the title first, whatever order the children
            // were created in.
            for (QLabel *label : button->findChildren<QLabel *>())
                if (label->wordWrap())
                    texts.append(label);
            ASSERT_EQ(texts.size(), 2);
            std::sort(texts.begin(), texts.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
            const QRect title = areaIn(sheet.get(), texts[0]);
            const QRect subtitle = areaIn(sheet.get(), texts[1]);
            const QRect row = areaIn(sheet.get(), button);
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A title at
            // 12 with height 20 ends at 31, and a subtitle at 36 then gives 36 - 31 - 1 = 4.
            EXPECT_EQ(subtitle.top() - title.bottom() - 1, 4);
            EXPECT_EQ(title.top() - row.top(), 12);
            EXPECT_EQ(row.bottom() - subtitle.bottom(), 12);
            QLabel *chevron = button->findChild<QLabel *>(QStringLiteral("optionChevron"));
            ASSERT_TRUE(chevron);
            EXPECT_GE(areaIn(sheet.get(), chevron).left() - (subtitle.right() + 1), 12 + 12)
                << "12 on either side of the flexible space before the chevron";
            EXPECT_EQ(row.right() - areaIn(sheet.get(), chevron).right(), 12);

            QLabel *symbol = button->findChild<QLabel *>(QStringLiteral("optionSymbol"));
            ASSERT_TRUE(symbol);
            const QRect disc = areaIn(sheet.get(), symbol);
            // Both samples lie at the disc's mid-height, 4 pixels to either side of its left edge:
            // one on the tint clear of the symbol, the other on the bare row.
            const QColor inDisc = grab.pixelColor(disc.left() + 4, disc.center().y());
            const QColor outside = grab.pixelColor(disc.left() - 4, disc.center().y());
            EXPECT_GT(inDisc.blue() - inDisc.red(), outside.blue() - outside.red() + 2) << "tinted by the accent";
            // The system accent (10, 132, 255) at a tenth over the row's ground.
            EXPECT_NEAR(inDisc.red(), outside.red() + 0.1 * (10 - outside.red()), 3);
            // With 40 outside, the expected green is 40 + 0.1 * (132 - 40) = 49.2; the tolerance
            // of 3 absorbs rounding in the drawing.
            EXPECT_NEAR(inDisc.green(), outside.green() + 0.1 * (132 - outside.green()), 3);
            EXPECT_NEAR(inDisc.blue(), outside.blue() + 0.1 * (255 - outside.blue()), 3);
            EXPECT_EQ(grab.pixelColor(disc.topLeft() + QPoint(1, 1)), outside) << "round, not square";
        }
    }
}

// The close button is as wide as its symbol, so the subtitle keeps one line at the narrowest
// width instead of wrapping beside an empty button face.
TEST_F(NewProjectSourceSheetTest, TheCloseButtonLeavesTheSubtitleItsLine)
{
    // 420 is the narrowest of the widths the layout tests use, so the subtitle has the least room
    // here and would be the first to wrap.
    sheet->resize(420, 620);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    QLabel *subtitle = nullptr;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Choose a starting point for your new project."))
            subtitle = label;
    ASSERT_TRUE(subtitle);
    processEventsUntil([&] { return cutTexts(sheet.get()).isEmpty(); }, std::chrono::seconds(5));
    // Two lines would need about twice the line spacing, so a slack of 2 pixels still tells one
    // line from two.
    EXPECT_LE(subtitle->height(), subtitle->fontMetrics().lineSpacing() + 2) << "one line";
    EXPECT_LT(option("closeSheet")->width(), 40);
}

} // namespace
