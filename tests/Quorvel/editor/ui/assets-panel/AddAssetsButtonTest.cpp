/*
 * Drives the add-assets button against a real project view model whose save service is scripted.
 * Menu entries are triggered by hand and picker results are passed straight to the button's
 * handlers, while uploads are held open on a OneShot so that the states during and after them can
 * be checked. Much of the work finishes on later turns of the event loop, so the tests pump events
 * until a condition holds. Some also read the button's lines from the shared log or look for
 * dialogs among the application's top-level widgets.
 */
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The entries of the menu as it opens, each with the symbol it leads with.
QStringList openedMenu(AddAssetsButton &button)
{
    // Emitting the signal stands in for opening the menu: the button brings its entries up to date
    // in response, and no popup appears that would need closing.
    emit button.menu()->aboutToShow();
    QStringList shown;
    for (QAction *entry : button.menu()->actions())
        shown.append(entry->text());
    return shown;
}

// Builds an entry's expected text as glyph, space and label. The check inside is an EXPECT because
// gtest's fatal ASSERT needs a function that returns void.
QString withSymbol(const char *symbol, const char *label)
{
    // A name the glyph table lacks would draw the generic bullet.
    EXPECT_NE(symbolGlyph(QLatin1String(symbol)), symbolGlyph(QStringLiteral("no.such.symbol"))) << symbol;
    return symbolGlyph(QLatin1String(symbol)) + QLatin1Char(' ') + QLatin1String(label);
}

TEST(AddAssetsButtonTest, EntriesTooltipAndEnablingFollowTheUploadAndCancelIsConfirmed)
{
    // Declared first, so the saver is destroyed after the model that was given its function.
    testing::ScriptedSaver saver;
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    // The false says that adding is not allowed. From here on the button can only be enabled by an
    // upload that may be cancelled.
    AddAssetsButton button(model, false, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
    button.show();
    EXPECT_FALSE(button.isEnabled()) << "no project open";

    model->setCurrentProject(Project::newEmpty(QStringLiteral("Button")));
    // Asks for the new state directly, so the checks below need no turn of the event loop.
    button.refreshState();
    EXPECT_FALSE(button.isEnabled()) << "the creator disabled adding";
    // The plain labels come from menuEntries; the actions of the opened menu carry a symbol in
    // front of the same words.
    EXPECT_EQ(button.menuEntries(), (QStringList{"Add from Photos", "Add Local Files", "Add Local Folder"}));
    EXPECT_EQ(openedMenu(button), (QStringList{withSymbol("applelogo", "Add from Photos"), withSymbol("doc", "Add Local Files"),
                                               withSymbol("folder", "Add Local Folder")}));
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Add assets"));
    button.handlePickedURLs({}, QStringLiteral("prefix"));
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "an empty pick starts nothing";

    // A Photos export held on its item keeps a user upload running.
    OneShot<QByteArray> held;
    // The item's loader waits on the OneShot, so the upload can end only by cancellation or by
    // resume. The lambda holds a copy, and that copy answers to a resume on the test's own object.
    button.handlePhotosPickerSelection(
        {{std::nullopt, [held](CancellationToken stop) -> QCoro::Task<QByteArray> { return held.wait(stop); }, {QStringLiteral("image/png")}}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    button.refreshState();
    EXPECT_TRUE(button.isEnabled()) << "cancelling stays reachable";
    EXPECT_EQ(button.menuEntries(), QStringList{"Cancel Upload"});
    EXPECT_EQ(openedMenu(button), QStringList{withSymbol("xmark.circle", "Cancel Upload")});
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Cancel upload"));

    // The question is put up without blocking, so control returns here while the box is open and
    // the test can look for it among the top-level widgets.
    button.requestCancelUpload();
    QMessageBox *alert = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
            alert = box;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Cancel Asset Upload?"));
    // The button is found by its text because the order of a message box's buttons differs between
    // platforms.
    for (QAbstractButton *choice : alert->buttons())
        if (choice->text() == QStringLiteral("Cancel Upload"))
            choice->click();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_FALSE(model->errors().toolbarErrorDescription()) << "a cancellation is no error";
    // The data arrives after the cancellation and must find nothing left to disturb.
    held.resume(QByteArray("late"));
}

// With its notification dismissed, an upload's start and end still reach the button by themselves.
TEST(AddAssetsButtonTest, StateFollowsAnUploadWhoseNotificationWasDismissed)
{
    testing::ScriptedSaver saver;
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Dismissed")));
    // Adding is disallowed again, so the enabled state mirrors the upload alone. No call to
    // refreshState follows: the button has to notice both changes itself.
    AddAssetsButton button(model, false, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
    button.show();

    OneShot<QByteArray> held;
    button.handlePhotosPickerSelection(
        {{std::nullopt, [held](CancellationToken stop) -> QCoro::Task<QByteArray> { return held.wait(stop); }, {QStringLiteral("image/png")}}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    // The model's flag and the button's own update may come on different turns of the event loop,
    // so this is a second wait and not a plain check.
    EXPECT_TRUE(testing::processEventsUntil([&] { return button.isEnabled(); }));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Cancel upload"));

    // Dismissing takes away the notification but leaves the upload running, so a button that
    // listened only to the notification would miss the end.
    model->assets().uploadNotifications().dismissUploadNotification();
    // Empty data is enough, as only the end of the upload matters here and not whether an asset
    // came of it.
    held.resume(QByteArray());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_TRUE(testing::processEventsUntil([&] { return !button.isEnabled(); })) << "the creator disabled adding";
    EXPECT_EQ(button.toolTip(), QStringLiteral("Add assets"));
}


// The button's lines in the log since `from` characters into it.
QStringList buttonLines(qsizetype from)
{
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    // The offset counts characters of the decoded text, not bytes, and matches logLength because
    // both decode the file the same way. Lines are cut at the tag, which drops whatever precedes
    // it, and a file that cannot be opened gives no lines.
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).mid(from).split(QLatin1Char('\n')))
            if (const qsizetype at = line.indexOf(QStringLiteral("[UserAssetUpload][AddAssetsButton] ")); at >= 0)
                lines.append(line.mid(at));
    return lines;
}

// Taken before an action so that buttonLines can skip what earlier tests wrote. With no log file
// yet it gives 0, and everything written later counts.
qsizetype logLength()
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).size() : 0;
}

// Each style's shape fills the button's whole diameter: at the middle of its left edge the fill is
// as strong as inside; the toolbar's outline shows there over its fill.
TEST(AddAssetsButtonTest, EachStylesShapeFillsTheWholeDiameter)
{
    auto model = std::make_shared<ProjectViewModel>(ProjectViewModel::Services{});
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Look")));
    struct Case {
        const char *name;
        AddAssetsButton::Style style;
        bool outlined;
    };
    for (const Case c : {Case{"prominent", AddAssetsButton::Style::prominent, false},
                         Case{"subtle", AddAssetsButton::Style::subtle, false},
                         Case{"toolbar", AddAssetsButton::Style::toolbar, true}}) {
        SCOPED_TRACE(c.name);
        AddAssetsButton button(model, true, 32, 14, QStringLiteral("Add assets"), c.style, {});
        // The image has the button's own diameter of 32, so column 0 is the outermost pixel of the
        // shape.
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // DrawChildren alone leaves out the window background, which would otherwise cover the
        // black and hide where the shape ends.
        button.render(&image, {}, {}, QWidget::DrawChildren);
        // Row 16 is mid-height, where the circle reaches furthest left. Column 4 lies inside the
        // fill and serves as the measure for the edge.
        const QColor edge = image.pixelColor(0, 16);
        const QColor inside = image.pixelColor(4, 16);
        // Without a visible fill the comparisons below would say nothing about the shape, so the
        // test stops here.
        ASSERT_GT(inside.lightness(), 5) << "the fill shows over the black ground";
        if (c.outlined) {
            EXPECT_GT(edge.lightness(), inside.lightness()) << "the outline at the edge";
        } else {
            // A circle's edge pixel is nearly all covered; one drawn half a point in, about half.
            EXPECT_GT(edge.red() + edge.green() + edge.blue(), 0.85 * (inside.red() + inside.green() + inside.blue()));
        }
    }
}

TEST(AddAssetsButtonTest, ItsDebugLinesAreWrittenAsTheyReadOnlyWhileAssetsDebugLoggingIsOn)
{
    for (const bool debugOn : {true, false}) {
        SCOPED_TRACE(debugOn);
        // The override lasts for one turn of the loop and is set up before the model and button,
        // so whatever reads the arguments sees them. The first entry is the program's name.
        const LaunchEnvironment::ScopedOverride arguments(
            debugOn ? QStringList{QStringLiteral("Quorvel"), QStringLiteral("--log-debug-assets")} : QStringList{QStringLiteral("Quorvel")},
            std::nullopt);
        // Measured anew on each turn, so the lines of the first pass are not counted in the
        // second, which expects none.
        const qsizetype from = logLength();
        testing::ScriptedSaver saver;
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        auto model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(Project::newEmpty(QStringLiteral("Lines")));
        AddAssetsButton button(model, true, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
        button.show();
        QMenu *menu = button.menu();
        ASSERT_TRUE(menu);
        emit menu->aboutToShow();
        // The entry's text begins with a glyph, so it is matched by its end.
        for (QAction *entry : menu->actions())
            if (entry->text().endsWith(u"Add from Photos"))
                entry->trigger();
        OneShot<QByteArray> held;
        // The selection is handed over directly, so no picker has to be answered to get an upload
        // going.
        button.handlePhotosPickerSelection(
            {{std::nullopt, [held](CancellationToken stop) -> QCoro::Task<QByteArray> { return held.wait(stop); }, {QStringLiteral("image/png")}}});
        ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
        button.refreshState();
        // The menu has to be opened again: the entries from the first time offer adding, and the
        // cancel entry comes with the update.
        emit menu->aboutToShow();
        for (QAction *entry : menu->actions())
            if (entry->text().endsWith(u"Cancel Upload"))
                entry->trigger();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                for (QAbstractButton *choice : box->buttons())
                    if (choice->text() == QStringLiteral("Cancel Upload"))
                        choice->click();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
        held.resume(QByteArray("late"));

        // The order follows the steps above, starting with the line written when the button is
        // shown. The lists are compared whole, so an extra or repeated line with this tag fails as
        // well.
        const QStringList expected{
            QStringLiteral("[UserAssetUpload][AddAssetsButton] appear isUserInitiatedAssetUploadInProgress=false"),
            QStringLiteral("[UserAssetUpload][AddAssetsButton] User tapped 'Add from Photos' menu item."),
            QStringLiteral("[UserAssetUpload][AddAssetsButton] isUserInitiatedAssetUploadInProgress changed => true"),
            QStringLiteral("[UserAssetUpload][AddAssetsButton] User tapped 'Cancel Upload' menu item."),
            QStringLiteral("[UserAssetUpload][AddAssetsButton] User CONFIRMED cancel upload."),
            QStringLiteral("[UserAssetUpload][AddAssetsButton] isUserInitiatedAssetUploadInProgress changed => false"),
        };
        EXPECT_EQ(buttonLines(from), debugOn ? expected : QStringList{});
    }
}

// A chosen folder is walked while the button goes on handling events; its supported files, from
// every depth, go on as picked files, hidden ones and others left out.
TEST(AddAssetsButtonTest, AChosenFolderIsWalkedOffTheEventLoopAndItsMediaAddedAsPickedFiles)
{
    // The folder picker's line is checked in the log further down, and it is written only with
    // this argument present.
    const LaunchEnvironment::ScopedOverride arguments({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-assets")},
                                                      std::nullopt);
    const qsizetype from = logLength();
    const testing::ScratchDir scratch;
    // One file should pass, though it lies two folders deep. The second has a supported ending but
    // a hidden name, and the third is visible but of an unsupported kind.
    for (const char *name : {"shoot/deeper/clip.mov", "shoot/.take2.mov", "shoot/notes.txt"}) {
        const QString path = scratch.filePath(QLatin1String(name));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no real movie, and the clip is still picked, so the walk does not depend
        // on the files being playable.
        file.write("media");
    }
    testing::ScriptedSaver saver;
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Folder")));
    AddAssetsButton button(model, true, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
    const QUrl shoot = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("shoot")));

    // Another project opened during the walk receives nothing.
    const std::optional<Project> chosenFor = model->currentProject();
    button.handleChosenFolder(shoot);
    // The project is replaced before any event is processed, so the result of the walk cannot
    // arrive while the old one is still open.
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Opened during the walk")));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    // The walk runs on the blocking executor. Event turns before the wait let it start, and those
    // after it let its result come back; without the second round the check that nothing was
    // uploaded could pass too early.
    ASSERT_TRUE(BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(60)));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress());

    // With the first project back, the same folder now has to lead to an upload, so the silence
    // before came from the change of project and not from the folder.
    model->setCurrentProject(chosenFor);
    button.handleChosenFolder(shoot);
    // No events have run since the call, so an upload already under way would mean the folder had
    // been read inside the handler.
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "the folder is walked off the event loop";
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    // The label is that of picked files: a folder's contents take the same way in.
    EXPECT_EQ(model->imports().userInitiatedAssetUploadLabel(), QStringLiteral("urls:file_picker"));
    EXPECT_TRUE(buttonLines(from).contains(QStringLiteral("[UserAssetUpload][AddAssetsButton] Folder picker returned urls=1 [clip.mov]")));
    // Cancelled so that no upload of the made-up clip is still running when the model and the
    // scratch folder go away.
    testing::runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
}

// "Add from Photos" lists the library's items; the ones picked are imported.
TEST(AddAssetsButtonTest, AddFromPhotosListsTheLibrarysItemsAndImportsThePickedOnes)
{
    testing::ScratchDir library;
    QDir().mkpath(library.filePath(QStringLiteral("originals")));
    // A real picture is written, as the import reads the file and not just its entry in the index.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(library.filePath(QStringLiteral("originals/IMG_0001.png"))));
    QFile index(library.filePath(PhotoLibrary::indexFileName));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The file path is relative to the library folder, while the original file name is what the
    // picker shows in its list.
    const QJsonObject item{{"localIdentifier", "A/1"},
                           {"mediaType", "image"},
                           {"resources", QJsonArray{QJsonObject{
                                             {"type", "photo"}, {"originalFilename", "IMG_0001.png"}, {"file", "originals/IMG_0001.png"}}}}};
    index.write(QJsonDocument(QJsonObject{{"assets", QJsonArray{item}}}).toJson());
    // Closing writes out the buffered index before the picker reads it from disk.
    index.close();
    // Folder and access are read from the user defaults, so setting both points the photo library
    // at the scratch folder with access already granted.
    UserDefaults::standard()->set(PhotoLibrary::folderSettingKey, library.path());
    UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("authorized"));

    testing::ScriptedSaver saver;
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Photos")));
    AddAssetsButton button(model, true, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
    button.show();
    emit button.menu()->aboutToShow();
    for (QAction *entry : button.menu()->actions())
        if (entry->text().endsWith(u"Add from Photos"))
            entry->trigger();
    // The dialog appears some turns after the entry is triggered. It is recognised by object name
    // and visibility, and a widget that is no QDialog leaves the pointer null, so the wait goes
    // on.
    QDialog *picker = nullptr;
    ASSERT_TRUE(testing::processEventsUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == u"photoLibraryPicker" && top->isVisible())
                picker = qobject_cast<QDialog *>(top);
        return picker != nullptr;
    }));
    auto *list = picker->findChild<QListWidget *>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("IMG_0001.png"));
    // Selecting the row and accepting the dialog is what a user's choice comes down to; the import
    // then runs on its own.
    list->item(0)->setSelected(true);
    picker->accept();
    // The import counts as done once an asset appears in the current project's timeline. Reading
    // the file and adding it take several steps, hence the limit of 20 seconds.
    EXPECT_TRUE(testing::processEventsUntil([&] {
        const std::optional<Project> project = model->currentProject();
        return project && !project->draft.timeline.assets.isEmpty();
    }, std::chrono::seconds(20))) << "the picked photo is imported";
    // The defaults are shared by the whole process, so the entries are removed to keep later tests
    // from using a folder that is gone.
    UserDefaults::standard()->remove(PhotoLibrary::folderSettingKey);
    UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
}

} // namespace
} // namespace quorvel
