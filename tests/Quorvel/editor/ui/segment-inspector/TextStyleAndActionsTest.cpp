/*
 * Exercises the title's style sections, the image to video conversion and the hover help through
 * real inspector views over a real store. Edits enter either as user input on a control or as an
 * outside edit of the stored segment; the tests then count the named commits with performs and
 * read the result back with stored. Some commits land at once and others on the next turn of the
 * event loop, so many checks stand deliberately before or after processEvents. The fixture adds an
 * image segment backed by a file on disk and points the upload and preprocessing services at a
 * local fake backend. Conversions therefore run the real pipeline and are awaited with a long
 * limit.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/Quorvel/editor/services/upload/UploadTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/sections/ActionsSection.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSections.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"
#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/TypedKeys.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "shared/ui-kit/HoverTooltip.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = TextStyleSection::Kind;

// The titles of the project, and a real JPEG picture on a track of its own for the conversion.
class TextStyleAndActionsTest : public SectionStoreFixture {
protected:
    // Writes the picture to the path its asset already names, then places a segment for it on a
    // new track. The asset and the segment's id are kept in members so that tests can find them in
    // the store.
    void extendProject(Project &project) override
    {
        beach = mediaAsset(project, AssetModelType::image, QStringLiteral("beach.jpg"), 0);
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(30, 144, 255));
        ASSERT_TRUE(picture.save(beach.fileURL.toLocalFile(), "JPEG"));
        project.draft.timeline.assets.append(beach);
        SegmentModel fields = clipOf(AssetModelType::image, QStringLiteral("Beach"), 0, 3, beach.assetKey);
        // Clears the source end before the segment is made, so the still picture carries no end
        // point within a source.
        fields.sourceEnd.reset();
        const SegmentModel segment = SegmentModel::make(fields);
        // The id is taken from the finished segment, the same object that goes into the track
        // below.
        beachID = segment.id;
        project.draft.timeline.tracks.append(
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("Beach"), 6, std::nullopt, {segment}));
    }

    // New assets go through the real upload and preprocessing pipeline over the loopback backend
    // fake, the storage answering with a cloud copy named after each file's content.
    void configure(ProjectViewModel::Services &services) override
    {
        // The responder is installed before any service is given the backend's address, so even a
        // first request finds an answer.
        backend.setResponder(preprocessingAnswer);
        const QUrl base(backend.baseURL());
        auto describe = std::make_shared<VideoChunkDescribeClient>(base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        // The three addresses of the backend service all point to the same fake, so one responder
        // answers for each of them.
        services.preprocessingService = std::make_shared<AssetPreprocessingService>(
            std::make_shared<BackendAPIService>(base, base, base),
            std::make_shared<ClientVideoPreprocessingOrchestrator>(
                ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(describe)));
        // The transfer itself is replaced by a coroutine that returns a stored copy derived from
        // the upload key. The request is taken by value, so it lives in the coroutine's own frame
        // and not in the caller's.
        services.uploadService = GCSFileUploadService::create(
            QUrl(backend.baseURL()), std::make_shared<FIFOPermitLimiter>(4),
            [](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
                co_return testing::storedCopyOf(request.uploadKey);
            });
    }

    // The style sections share one class and differ by kind. A missing kind is recorded as a
    // failure that does not stop the test, and the first section found is returned so that the
    // caller still has a valid reference.
    static TextStyleSection &styleSection(SegmentInspectorView &view, Kind kind)
    {
        for (TextStyleSection *section : view.findChildren<TextStyleSection *>())
            if (section->kind() == kind)
                return *section;
        ADD_FAILURE() << "no such section";
        return *view.findChild<TextStyleSection *>();
    }

    // Answers the backend, describe and upload addresses that configure hands out.
    FakeMediaBackend backend;
    AssetModel beach;
    // Identifies the picture's segment; tests pass it to stored to get the current version,
    // because a SegmentModel is a copy that does not follow later edits.
    QUuid beachID;
};

// Calls the rules directly, without a project or a view, so each limit is checked apart from the
// controls that use it.
TEST(TextStyleRulesTest, CommitsClampWhatTheyWrite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The pad scale is held between 1 and 2, so 2.3 becomes 2 and 0.7 becomes 1. A value is
    // written only when the first flag is true and the second false; otherwise the result is
    // empty, which leaves the field absent from the segment.
    EXPECT_EQ(TextStyleRules::committedPadScale(2.3, true, false), 2.0);
    EXPECT_EQ(TextStyleRules::committedPadScale(0.7, true, false), 1.0);
    // Comparisons with NaN are false, so it can slip through an ordinary clamp; here it must end
    // at the lower bound.
    EXPECT_EQ(TextStyleRules::committedPadScale(nan, true, false), 1.0);
    EXPECT_EQ(TextStyleRules::committedPadScale(1.5, true, true), std::nullopt);
    EXPECT_EQ(TextStyleRules::committedPadScale(1.5, false, false), std::nullopt);
    EXPECT_EQ(TextStyleRules::committedBorderWidth(-2), 0);
    EXPECT_EQ(TextStyleRules::committedBorderWidth(nan), 0);
    // The width has a floor of 0, but 35 passes unchanged, so there is no ceiling at or below that
    // value.
    EXPECT_EQ(TextStyleRules::committedBorderWidth(35), 35);
    EXPECT_EQ(TextStyleRules::committedOpacity(1.5), 1);
    EXPECT_EQ(TextStyleRules::committedOpacity(-0.1), 0);
    EXPECT_EQ(TextStyleRules::committedGlowRadius(120), 80);
    // With the flag false, a code that cannot be read is returned untouched, and with it true the
    // colour replaces it. A readable code gives way to the colour even without the flag, as the
    // last line shows: #123456 becomes #FF0000, and the colour's alpha of 40 is dropped.
    EXPECT_EQ(TextStyleRules::committedColorHex(Qt::white, QStringLiteral("#GG0000"), false), QStringLiteral("#GG0000"));
    EXPECT_EQ(TextStyleRules::committedColorHex(Qt::green, QStringLiteral("#GG0000"), true), QStringLiteral("#00FF00"));
    EXPECT_EQ(TextStyleRules::committedColorHex(QColor(255, 0, 0, 40), QStringLiteral("#123456"), false),
              QStringLiteral("#FF0000"));
}

// Each case stores one unusual value and then types into a different row of the same section. A
// commit writes the section's fields together, so the untouched value is written too, clamped or
// filled in on its way.
TEST_F(TextStyleAndActionsTest, ValuesFromTheProjectAreWrittenBackClampedByTheNextCommitOfTheirSection)
{
    // The typed row is named by its label and differs from the field that project sets up. The
    // other label is the name of the commit, which performs uses for counting.
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> project;
        Kind section;
        QString typedRow;
        QString typed;
        QString label;
        std::function<void(const SegmentModel &)> check;
    };
    const Case cases[] = {
        {"glow opacity 1.5", [](SegmentModel &s) { s.glowAlpha = 1.5; }, Kind::glow, QStringLiteral("Radius"),
         QStringLiteral("10"), QStringLiteral("Update Text Glow"),
         [](const SegmentModel &s) {
             EXPECT_EQ(s.glowAlpha, 1.0);
             // Both fields of the section are checked: the 1.5 that nobody touched is limited to
             // 1, and the typed 10 arrives as it is.
             EXPECT_EQ(s.glowRadius, 10.0);
         }},
        {"glow radius 120", [](SegmentModel &s) { s.glowRadius = 120; }, Kind::glow, QStringLiteral("Opacity"),
         QStringLiteral("50"), QStringLiteral("Update Text Glow"),
         [](const SegmentModel &s) {
             EXPECT_EQ(s.glowRadius, 80.0);
             // Opacity is typed in percent and stored as a fraction, so 50 becomes 0.5.
             EXPECT_EQ(s.glowAlpha, 0.5);
         }},
        {"border width -2", [](SegmentModel &s) { s.borderWidth = -2; }, Kind::border, QStringLiteral("Opacity"),
         QStringLiteral("50"), QStringLiteral("Update Text Border"),
         [](const SegmentModel &s) { EXPECT_EQ(s.borderWidth, 0.0); }},
        {"pad scale 2.3", [](SegmentModel &s) { s.backgroundBoxPadScale = 2.3; }, Kind::background,
         QStringLiteral("Opacity"), QStringLiteral("50"), QStringLiteral("Update Text Background"),
         [](const SegmentModel &s) {
             EXPECT_EQ(s.backgroundBoxPadScale, 2.0);
             EXPECT_EQ(s.backgroundAlpha, 0.5);
         }},
        {"border colour from the font colour", [](SegmentModel &s) { s.fontColorHex = QStringLiteral("#FF0000"); },
         Kind::border, QStringLiteral("Width"), QStringLiteral("2"), QStringLiteral("Update Text Border"),
         [](const SegmentModel &s) { EXPECT_EQ(s.borderColorHex, QStringLiteral("#FF0000")); }},
    };
    // Each case takes its own title, so one case's values cannot reach the next. The five cases
    // use 0 to 4, which leaves index 5 for the colour check after the loop.
    qsizetype index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel title = segmentOf(AssetModelType::text, index++);
        edit(title.id, c.project);
        auto view = open(stored(title.id));
        TextStyleSection &section = styleSection(*view, c.section);
        InspectorSliderRow *row = section.sliderRow(c.typedRow);
        ASSERT_NE(row, nullptr);
        // Two cases commit under the same glow label in one store, so the count is compared with
        // its value just before typing, not with a fixed number.
        const qsizetype before = performs(c.label);
        type(*view, row->field(), c.typed);
        EXPECT_EQ(performs(c.label), before + 1);
        c.check(stored(title.id));
    }
    // The background's own opacity is never clamped by a colour change.
    const SegmentModel title = segmentOf(AssetModelType::text, index);
    edit(title.id, [](SegmentModel &s) { s.backgroundAlpha = 1.5; });
    auto view = open(stored(title.id));
    styleSection(*view, Kind::background).pickColor(TextStyleSection::ColorRole::background, QColor(0, 0, 255));
    // This 1 is the commit of the pad scale case in the loop above, so the pick has written
    // nothing yet. Its own commit arrives with the events processed next and brings the count to
    // 2.
    EXPECT_EQ(performs(QStringLiteral("Update Text Background")), 1);
    QApplication::processEvents();
    EXPECT_EQ(performs(QStringLiteral("Update Text Background")), 2);
    EXPECT_EQ(stored(title.id).backgroundAlpha, 1.5);
    EXPECT_EQ(stored(title.id).backgroundColorHex, QStringLiteral("#0000FF"));
    saveAndSettle();
    // Reading a reopened project shows that the colour reached the saved data and not just the
    // store in memory.
    EXPECT_EQ(segmentIn(reopened(), title.id)->backgroundColorHex, QStringLiteral("#0000FF"));
}

TEST_F(TextStyleAndActionsTest, TheColourRowDrawsTheStoredColourAndKeepsAnUnreadableCodeUntilAPick)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 1);
    edit(title.id, [](SegmentModel &s) { s.fontColorHex = QStringLiteral("#FF8800"); });
    {
        // The inner block closes this view before the code is changed again. An inspector still
        // open would receive that edit as a change from outside and could write it back.
        auto view = open(stored(title.id));
        TextStyleSection &font = styleSection(*view, Kind::font);
        // Delivers the pending layout requests alone, so widgets have their final places before
        // the grab while other posted work stays queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage grab = view->grab().toImage();
        const QImage swatch = regionOf(grab, *view, *font.colorSwatch());
        EXPECT_EQ(swatch.pixelColor(swatch.rect().center()), QColor(0xFF, 0x88, 0x00));
        EXPECT_EQ(font.colorBadge()->text(), QStringLiteral("#FF8800"));
        // More than 20 inked pixels show that the badge's text is painted, which comparing its
        // string alone would not.
        EXPECT_GT(inkPixels(grab, QRect(font.colorBadge()->mapTo(view.get(), QPoint(0, 0)), font.colorBadge()->size()),
                            font.colorBadge()->mapTo(view.get(), QPoint(1, 1))),
                  20);
        EXPECT_LT(font.colorBadge()->palette().color(QPalette::WindowText).alphaF(), 0.7) << "in the secondary colour";
    }
    edit(title.id, [](SegmentModel &s) { s.fontColorHex = QStringLiteral("#GG0000"); });
    auto view = open(stored(title.id));
    TextStyleSection &font = styleSection(*view, Kind::font);
    // The size box keeps to the row's range 1 ... 200.
    for (const auto &[typed, kept] : {std::pair{"250", 200.0}, std::pair{"0", 1.0}, std::pair{"72", 72.0}}) {
        SCOPED_TRACE(typed);
        type(*view, font.sliderRow(QStringLiteral("Size"))->field(), QString::fromLatin1(typed));
        EXPECT_EQ(stored(title.id).fontSize, kept);
    }
    // Three size commits of the same section have gone by, and the code that cannot be read is
    // still stored as it was.
    EXPECT_EQ(stored(title.id).fontColorHex, QStringLiteral("#GG0000"));
    font.pickColor(TextStyleSection::ColorRole::font, QColor(0, 255, 0));
    EXPECT_EQ(stored(title.id).fontColorHex, QStringLiteral("#GG0000")) << "a colour commits on the next turn";
    QApplication::processEvents();
    EXPECT_EQ(stored(title.id).fontColorHex, QStringLiteral("#00FF00"));
    EXPECT_EQ(font.colorBadge()->text(), QStringLiteral("#00FF00"));
}

// The glow section of a title ends with its colour row; a caption's goes on past a divider to
// the caption effect box.
TEST_F(TextStyleAndActionsTest, TheGlowSectionEndsWithTheColourRowOrTheCaptionEffectBox)
{
    for (const AssetModelType type : {AssetModelType::text, AssetModelType::caption}) {
        SCOPED_TRACE(toRaw(type).toStdString());
        auto view = open(stored(segmentOf(type, 1).id));
        TextStyleSection &glow = styleSection(*view, Kind::glow);
        // The test reads the section's layout from its end, where titles and captions differ, so
        // rows added higher up do not disturb it.
        QLayout *rows = glow.layout();
        // Counts from the end, starting at 1: with six rows, rowAt(1) is item 5 and rowAt(2) is
        // item 4. The rows asked for must be widgets, as a nested layout would give null.
        const auto rowAt = [&](int fromEnd) { return rows->itemAt(rows->count() - fromEnd)->widget(); };
        if (type == AssetModelType::caption) {
            EXPECT_NE(qobject_cast<CaptionEffectsBlock *>(rowAt(1)), nullptr);
            EXPECT_EQ(rowAt(2)->objectName(), QStringLiteral("divider"));
            EXPECT_EQ(rowAt(2)->height(), 1);
        } else {
            EXPECT_TRUE(rowAt(1)->isAncestorOf(glow.colorBadge()));
        }
    }
}

// The default pad scale's note is a sentence for the user: its number as the user's locale writes it.
TEST_F(TextStyleAndActionsTest, TheDefaultPadScaleNoteWritesItsNumberInTheUsersLocale)
{
    struct Case {
        const char *name;
        const char *locale;
        QString note;
    };
    const Case cases[] = {
        {"English", "en_US.UTF-8", QStringLiteral("Using default pad scale (1.200000).")},
        {"German decimal comma", "de_DE.UTF-8", QStringLiteral("Using default pad scale (1,200000).")},
    };
    const SegmentModel free = segmentOf(AssetModelType::text, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the view opens and declared ahead of it. Locals are destroyed in reverse
        // order, so the view is gone before the previous locale returns.
        const ScopedLocale locale(c.locale);
        auto view = open(stored(free.id));
        EXPECT_EQ(styleSection(*view, Kind::background).padScaleNote()->text(), c.note);
    }
}

// Uses two titles: a free one, where the switch decides whether a pad scale is stored, and one
// with a box width, where the pad scale controls are disabled.
TEST_F(TextStyleAndActionsTest, PadScaleFollowsTheSwitchAndIsOffWhileABoxSizeIsSet)
{
    const SegmentModel free = segmentOf(AssetModelType::text, 2);
    auto view = open(stored(free.id));
    TextStyleSection &background = styleSection(*view, Kind::background);
    EXPECT_TRUE(background.padScaleNote()->isVisible());
    EXPECT_EQ(background.padScaleNote()->text(), QStringLiteral("Using default pad scale (1.200000)."));
    EXPECT_FALSE(background.sliderRow(QStringLiteral("Scale"))->isVisible());
    // "Custom" is a switch whose row label names it: the track alone, the accent once on.
    QCheckBox *custom = background.customPadScaleSwitch();
    EXPECT_EQ(custom->width(), InspectorSwitch::trackWidth);
    QTest::mouseClick(custom, Qt::LeftButton);
    EXPECT_TRUE(background.sliderRow(QStringLiteral("Scale"))->isVisible());
    const QImage track = custom->grab().toImage();
    // Samples the track 4 pixels from its left end at half height. The comparison allows a total
    // difference of 30 over the three channels, because the painted colour need not match the
    // accent exactly.
    const QColor on = track.pixelColor(4, track.height() / 2);
    EXPECT_LE(std::abs(on.red() - SystemColors::accent().red()) + std::abs(on.green() - SystemColors::accent().green())
                  + std::abs(on.blue() - SystemColors::accent().blue()),
              30);
    QApplication::processEvents();
    // Switching to custom turns the default of 1.2, so far only shown in the note, into a stored
    // value; switching it off again removes the field instead of storing 1.2.
    EXPECT_EQ(stored(free.id).backgroundBoxPadScale, 1.2);
    background.customPadScaleSwitch()->click();
    QApplication::processEvents();
    EXPECT_EQ(stored(free.id).backgroundBoxPadScale, std::nullopt);

    const SegmentModel boxed = segmentOf(AssetModelType::text, 3);
    edit(boxed.id, [](SegmentModel &s) {
        // Stores a pad scale together with a box width, a pair in which the box width takes
        // precedence.
        s.boxWidth = 400;
        s.backgroundBoxPadScale = 1.6;
    });
    auto boxedView = open(stored(boxed.id));
    TextStyleSection &boxedBackground = styleSection(*boxedView, Kind::background);
    EXPECT_FALSE(boxedBackground.customPadScaleSwitch()->isEnabled());
    EXPECT_FALSE(boxedBackground.sliderRow(QStringLiteral("Scale"))->isEnabled());
    EXPECT_TRUE(boxedBackground.padScaleDisabledNote()->isVisible());
    EXPECT_FALSE(boxedBackground.padScaleNote()->isVisible());
    // Typing an opacity commits the whole background, and with a box width set that commit also
    // drops the stored pad scale of 1.6.
    type(*boxedView, boxedBackground.sliderRow(QStringLiteral("Opacity"))->field(), QStringLiteral("150"));
    EXPECT_EQ(stored(boxed.id).backgroundBoxPadScale, std::nullopt);
    EXPECT_EQ(stored(boxed.id).backgroundAlpha, 1.0) << "the box takes at most 100";
}

TEST_F(TextStyleAndActionsTest, TextAlignmentAndFamilyCommitAsTheUserLeavesThem)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &text = styleSection(*view, Kind::text);
    // The text commits when the editor loses the focus, so the editor must really have had it.
    // That needs an active window, and the focus may arrive later, hence the wait.
    QApplication::setActiveWindow(view.get());
    text.textEditor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.textEditor()->hasFocus(); }));
    text.textEditor()->selectAll();
    QTest::keyClicks(text.textEditor(), QStringLiteral("Sunset"));
    EXPECT_EQ(performs(QStringLiteral("Update Text")), 0) << "nothing per keystroke";
    text.textEditor()->clearFocus();
    // Losing the focus merely queues the commit; the count rises once events are processed. Code
    // that reads the store straight after a focus change still sees the old text.
    EXPECT_EQ(performs(QStringLiteral("Update Text")), 0);
    QApplication::processEvents();
    EXPECT_EQ(performs(QStringLiteral("Update Text")), 1);
    EXPECT_EQ(stored(title.id).text, QStringLiteral("Sunset"));

    QTest::mouseClick(text.alignmentSegments()[2], Qt::LeftButton);
    // No events are processed between the click and this check, because the alignment commits
    // within the click itself, unlike the text and the font.
    EXPECT_EQ(stored(title.id).textAlignment, SegmentTextAlignment::right);

    TextStyleSection &font = styleSection(*view, Kind::font);
    // Each family is offered in its own face at 13, the size of the text editor's words.
    ASSERT_EQ(QFontInfo(text.textEditor()->font()).pixelSize(), 13);
    // Starts at 1 because entry 0 is the system default, which stands for no stored family and has
    // no face of its own to check.
    for (int index = 1; index < font.familyPicker()->count(); ++index) {
        const QString name = font.familyPicker()->itemData(index).toString();
        SCOPED_TRACE(name.toStdString());
        const QFont face = font.familyPicker()->itemData(index, Qt::FontRole).value<QFont>();
        EXPECT_EQ(face.family(), name);
        EXPECT_EQ(QFontInfo(face).pixelSize(), 13);
    }
    const int helvetica = font.familyPicker()->findData(QStringLiteral("Helvetica"));
    // findData returns -1 for a missing family and 0 is the default entry, so an index above 0
    // proves a real one was found.
    ASSERT_GT(helvetica, 0);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // emits it directly to act as the user.
    emit font.familyPicker()->activated(helvetica);
    QApplication::processEvents();
    EXPECT_EQ(stored(title.id).fontName, QStringLiteral("Helvetica"));
    emit font.familyPicker()->activated(0);
    QApplication::processEvents();
    EXPECT_EQ(stored(title.id).fontName, std::nullopt) << "System Default removes the name";
}

// The title's characters stay what they are through an edit in its text editor: a stored no-break
// space is not rewritten, typed ones and a typed line separator arrive as typed, and Shift-Return
// is a line feed.
TEST_F(TextStyleAndActionsTest, TheTitleKeepsItsCharactersThroughAnEdit)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    edit(title.id, [](SegmentModel &segment) { segment.text = QStringLiteral("Chapter\u00a01"); });
    auto view = open(stored(title.id));
    QPlainTextEdit *editor = styleSection(*view, Kind::text).textEditor();
    QApplication::setActiveWindow(view.get());
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    // The new characters must follow the stored ones, or the expected text would come out in
    // another order.
    editor->moveCursor(QTextCursor::End);
    // Qt's toPlainText turns no-break spaces into plain spaces and line separators into line
    // feeds. Reading the editor that way would lose both characters typed here, as well as the
    // no-break space already stored.
    typeCharacters(editor, QStringLiteral("\u2028Part\u00a02"));
    // Qt's text editors insert a line separator for this key, so the break has to be told apart
    // from the separator typed above: this one is stored as a line feed, the other as U+2028.
    pressShiftReturn(editor);
    typeCharacters(editor, QStringLiteral("The end"));
    editor->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return performs(QStringLiteral("Update Text")) == 1; }));
    EXPECT_EQ(stored(title.id).text, QStringLiteral("Chapter\u00a01\u2028Part\u00a02\nThe end"));
}

// The alignment is three segments 220 points wide, the one of the stored alignment checked; a
// click commits at once and the inspector shows it before any sync. The editor is a faint rounded
// box, its words 8 points in, its edge the accent colour only while it has the keyboard.
TEST_F(TextStyleAndActionsTest, TheAlignmentSegmentsAndTheRoundedEditorBoxAsDrawn)
{
    // The fixture's title stores no alignment of its own, which is why the middle segment is the
    // one expected to be checked.
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &text = styleSection(*view, Kind::text);
    const QList<QPushButton *> segments = text.alignmentSegments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(text.alignmentPicker()->width(), 220);
    EXPECT_EQ(text.alignmentPicker()->accessibleName(), QStringLiteral("Text Alignment"));
    const QString labels[] = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(segments[index]->text(), labels[index]);
        EXPECT_EQ(segments[index]->isChecked(), index == 1) << "a title is centred unless it says otherwise";
        EXPECT_EQ(segments[index]->y(), segments[0]->y()) << "side by side";
    }
    QTest::mouseClick(segments[2], Qt::LeftButton);
    EXPECT_EQ(performs(QStringLiteral("Update Text Alignment")), 1);
    EXPECT_EQ(stored(title.id).textAlignment, SegmentTextAlignment::right);
    // The view's state is compared without processing events, so the click must have updated the
    // store and the state before it returned.
    EXPECT_EQ(view->state().segment.textAlignment, SegmentTextAlignment::right);
    EXPECT_TRUE(segments[2]->isChecked());
    EXPECT_FALSE(segments[1]->isChecked());

    QPlainTextEdit *editor = text.textEditor();
    {
        // Keeps the new words from being announced as an edit, so nothing is committed while the
        // drawing is examined.
        const QSignalBlocker quiet(editor);
        // Wide letters put ink close to the start of the line, which lets the scan below measure
        // the padding.
        editor->setPlainText(QStringLiteral("WWWW"));
    }
    const int middle = editor->height() / 2;
    // Takes coordinates within the editor and maps them to the view, because the grab covers the
    // whole view. Negative values therefore reach the pane beside the editor.
    const auto at = [&](const QImage &grab, int x, int y) {
        return grab.pixelColor(editor->mapTo(view.get(), QPoint(x, y)));
    };
    const QImage idle = view->grab().toImage();
    const QColor outside = at(idle, -3, middle);
    // What a colour of `alpha` laid over `under` gives.
    const auto over = [](const QColor &under, const QColor &colour, double alpha) {
        const auto mix = [&](int a, int b) { return int(std::lround(a * (1 - alpha) + b * alpha)); };
        return QColor(mix(under.red(), colour.red()), mix(under.green(), colour.green()), mix(under.blue(), colour.blue()));
    };
    // Allows 3 steps per channel, since each blend rounds to whole values and the edge is the
    // result of two blends.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    const QColor fill = at(idle, 4, middle);
    // An opacity of 0.08 is 20.4 in 8 bits, hence 20 of 255.
    const QColor expectedFill = over(outside, Qt::white, 20 / 255.0);
    EXPECT_TRUE(near(fill, expectedFill)) << "white at 0.08 over the pane: " << fill.name().toStdString();
    const QColor edge = at(idle, 0, middle);
    // The edge lies over the fill, not over the bare pane, so the expected fill is its base. Its
    // 38 of 255 is about 0.15 and not 0.25, because the secondary colour is itself translucent.
    const QColor expectedEdge = over(expectedFill, QColor(235, 235, 245), 38 / 255.0);
    EXPECT_TRUE(near(edge, expectedEdge)) << "the secondary colour at 0.25: " << edge.name().toStdString();
    EXPECT_EQ(at(idle, 0, 0), outside) << "the corner is rounded off";
    int firstInk = -1;
    // Searches column by column from the left for the first pixel whose red differs from the fill
    // by more than 60. Column 0 and the two outer rows at top and bottom are left out so that the
    // edge is not taken for ink. If nothing is found the result stays -1 and fails the check
    // below.
    for (int x = 1; x < 30 && firstInk < 0; ++x)
        for (int y = 2; y < editor->height() - 2; ++y)
            if (const QColor c = at(idle, x, y); std::abs(c.red() - fill.red()) > 60) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 8) << "8 points of padding";
    // The 3 extra pixels leave room for the space a glyph keeps on its left side.
    EXPECT_LE(firstInk, 11);

    QApplication::setActiveWindow(view.get());
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    const QColor focusedEdge = at(view->grab().toImage(), 0, middle);
    EXPECT_TRUE(near(focusedEdge, QColor(10, 132, 255))) << "the accent edge while typing: " << focusedEdge.name().toStdString();
    // Compared exactly with the idle fill: the focus changes the edge and leaves the inside alone.
    EXPECT_EQ(at(view->grab().toImage(), 4, middle), fill);
}

// An alignment, family or colour that another edit brings into a shown inspector is written back
// the way the control writes it: the alignment at once, the font on the next turn; a value that
// came back unchanged writes nothing. The write-backs of the store's own values record no edit,
// so an undo keeps its redo.
TEST_F(TextStyleAndActionsTest, ValuesAnotherEditBringsAreCommittedBackOnce)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &text = styleSection(*view, Kind::text);
    // Both values change in one edit while the view is open, yet they come back as two commits
    // with different names, one for the alignment and one for the font.
    edit(title.id, [](SegmentModel &segment) {
        segment.textAlignment = SegmentTextAlignment::left;
        segment.fontName = QStringLiteral("Georgia");
    });
    // Waiting for the later of the two commits means the alignment's, which is made at once, can
    // be counted right after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return performs(QStringLiteral("Update Text Appearance")) == 1; }));
    EXPECT_EQ(performs(QStringLiteral("Update Text Alignment")), 1);
    EXPECT_TRUE(text.alignmentSegments()[0]->isChecked());
    EXPECT_EQ(stored(title.id).fontName, QStringLiteral("Georgia"));
    EXPECT_TRUE(store.history().canUndo());

    edit(title.id, [](SegmentModel &segment) { segment.fontColorHex = QStringLiteral("#00ff00"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return performs(QStringLiteral("Update Text Appearance")) == 2; }));
    // The outside edit used lower case. The write-back puts it in upper case, so the store really
    // changes here, whereas the alignment is merely confirmed.
    EXPECT_EQ(stored(title.id).fontColorHex, QStringLiteral("#00FF00")) << "written as the picker writes it";
    EXPECT_EQ(stored(title.id).textAlignment, SegmentTextAlignment::left);

    edit(title.id, [](SegmentModel &segment) { segment.text = QStringLiteral("Only the words"); });
    // A commit that should not happen gives no signal to wait for, so the test leaves 50 ms in
    // which one could appear and then checks that the counts stand still.
    QTest::qWait(50);
    EXPECT_EQ(performs(QStringLiteral("Update Text Alignment")), 1);
    EXPECT_EQ(performs(QStringLiteral("Update Text Appearance")), 2);

    store.history().undo();
    // The undo must first reach the view, because it is the view's reaction that could record
    // something.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().text != QStringLiteral("Only the words"); }));
    QTest::qWait(50);
    // A newly recorded edit would discard the redo steps, so being able to redo proves that the
    // write-backs after the undo recorded none.
    EXPECT_TRUE(store.history().canRedo()) << "nothing the undo brought back was recorded as a new edit";
}

// The line right under the text editor drags it taller: each change sets the title's 28 points
// less the pointer's whole movement on the screen since the press, up to at most 200, and the
// editor takes each height at once with the line staying under it.
// A pad scale another edit brings turns "Custom" on, and the background goes back clamped as a
// click on the switch would write it; a pad scale another edit removes turns it off again.
TEST_F(TextStyleAndActionsTest, APadScaleAnotherEditBringsIsCommittedBackClamped)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &background = styleSection(*view, Kind::background);
    ASSERT_FALSE(background.customPadScaleSwitch()->isChecked());
    // 2.3 lies above the limit of 2, so the write-back can be told from the edit itself by its
    // value.
    edit(title.id, [](SegmentModel &segment) { segment.backgroundBoxPadScale = 2.3; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return performs(QStringLiteral("Update Text Background")) == 1; }));
    EXPECT_TRUE(background.customPadScaleSwitch()->isChecked());
    EXPECT_EQ(stored(title.id).backgroundBoxPadScale, 2.0);
    EXPECT_EQ(view->state().backgroundBoxPadScale, 2.0);

    edit(title.id, [](SegmentModel &segment) { segment.backgroundBoxPadScale.reset(); });
    // Removing the value also leads to one commit, the second under this label, and that commit
    // must leave the field absent instead of storing the default.
    ASSERT_TRUE(QTest::qWaitFor([&] { return performs(QStringLiteral("Update Text Background")) == 2; }));
    EXPECT_FALSE(background.customPadScaleSwitch()->isChecked());
    EXPECT_EQ(stored(title.id).backgroundBoxPadScale, std::nullopt);

    // Another field alone writes no background.
    edit(title.id, [](SegmentModel &segment) { segment.text = QStringLiteral("Only the words"); });
    ASSERT_TRUE(runEventsPostedSoFar());
    // The second round runs whatever the handlers of the first round posted, so a commit delayed
    // by one more turn would still be counted.
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(performs(QStringLiteral("Update Text Background")), 2);
}

TEST_F(TextStyleAndActionsTest, TheLineUnderTheTextEditorDragsItTallerUpToItsLimit)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &text = styleSection(*view, Kind::text);
    QPlainTextEdit *editor = text.textEditor();
    ResizableSeparator *line = text.textEditorSeparator();
    ASSERT_NE(line, nullptr);
    // Measures the gap from the editor's bottom to the line in the view's coordinates. It waits,
    // because the layout moves the line later than the editor changes height. A gap of 0 to 8 is
    // accepted.
    const auto expectLineUnderEditor = [&] {
        const auto gap = [&] {
            const int editorBottom = editor->mapTo(view.get(), QPoint(0, editor->height())).y();
            return line->mapTo(view.get(), QPoint(0, 0)).y() - editorBottom;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return gap() >= 0 && gap() <= 8; })) << gap(); // once laid out
        EXPECT_EQ(line->height(), 8);
        EXPECT_GE(line->width(), editor->width());
    };
    // The widget is 16 taller than the height kept in the state, so 28 in the state is 44 on
    // screen; the same 16 returns in each step below.
    EXPECT_EQ(editor->height(), 28 + 16);
    expectLineUnderEditor();
    const QPoint press(line->width() / 2, 4);
    // Fixed before the drag. The line travels with the editor's bottom, so a position relative to
    // the line would shift during the drag, while the screen position does not.
    const QPoint pressOnScreen = line->mapToGlobal(press);
    QTest::mousePress(line, Qt::LeftButton, {}, press);
    // The held height is 28 minus the movement, at most 200: -12 gives 40, -90 gives 118, and -250
    // would give 278 but stops at 200. A movement of -5 is too small to start the drag and leaves
    // 28, yet once started the whole distance counts. The repeated -90 shows that a step is
    // measured from the press and not added to the one before.
    const struct {
        int moved;   // from the press, on the screen; up is negative
        double held; // the height then held
    } moves[] = {{-5, 28}, {-12, 40}, {-20, 48}, {-90, 118}, {-90, 118}, {-250, 200}};
    for (const auto &move : moves) {
        SCOPED_TRACE(move.moved);
        // The target is mapped from the screen again for each move, because the line may have
        // shifted since the last one.
        QTest::mouseMove(line, line->mapFromGlobal(pressOnScreen + QPoint(0, move.moved)));
        EXPECT_EQ(view->state().textEditorHeight, move.held);
        EXPECT_EQ(editor->height(), int(move.held) + 16);
    }
    QTest::mouseRelease(line, Qt::LeftButton, {}, line->mapFromGlobal(pressOnScreen + QPoint(0, -250)));
    expectLineUnderEditor();
    EXPECT_EQ(line->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(TextStyleAndActionsTest, ConvertToVideoAddsTheVideoAndLeavesTheSegmentAsItWas)
{
    // Kept as a copy to be compared with the stored segment after the conversion, which must not
    // change any of its fields.
    const SegmentModel before = stored(beachID);
    auto view = open(before);
    auto *actions = view->findChild<ActionsSection *>();
    ASSERT_NE(actions, nullptr);
    // The label: the film symbol before the text while idle, a spinner 6 before it while converting.
    const auto expectLabel = [&](const QString &text, bool converting) {
        QApplication::processEvents();
        EXPECT_EQ(actions->convertButtonText()->text(), text);
        EXPECT_EQ(actions->convertButtonSymbol()->isVisible(), !converting);
        EXPECT_EQ(actions->convertButtonSpinner()->isVisible(), converting);
        const QWidget *lead = converting ? actions->convertButtonSpinner() : actions->convertButtonSymbol();
        // QRect::right is the last column inside the rectangle, hence the extra 1: a symbol at x
        // 10 and 12 wide ends at 21, and text at 28 stands 28 - 21 - 1 = 6 away.
        EXPECT_EQ(actions->convertButtonText()->x() - lead->geometry().right() - 1, 6);
        EXPECT_TRUE(actions->convertButton()->rect().contains(actions->convertButtonText()->geometry()))
            << "the label fits in the button";
    };
    expectLabel(QStringLiteral("Convert to video"), false);
    EXPECT_EQ(actions->convertButtonSymbol()->text(), symbolGlyph(QStringLiteral("film")));
    EXPECT_EQ(QFontInfo(actions->convertButtonText()->font()).pixelSize(), 11) << "a small control's title";
    EXPECT_TRUE(actions->convertButton()->isEnabled());
    // The user asked for the video: the upload corner tells of it as of the user's own import.
    QStringList notified;
    const QObject listening; // ends the connection with the test, before the list goes
    // Statuses are collected as they change, because a notification may be gone again by the time
    // the conversion ends.
    QObject::connect(model.get(), &ProjectViewModel::uploadNotificationChanged, &listening, [&] {
        if (model->assets().uploadNotifications().uploadNotification())
            notified << model->assets().uploadNotifications().uploadNotification()->statusText;
    });
    // Clicks where the text lies, so the label on top of the button must not keep the click from
    // working.
    QTest::mouseClick(actions->convertButton(), Qt::LeftButton, {}, actions->convertButtonText()->geometry().center());
    expectLabel(QStringLiteral("Converting…"), true);
    EXPECT_FALSE(actions->convertButton()->isEnabled());
    // One tool at a time: a second press while it runs starts nothing.
    actions->convertImageSegmentToVideo();
    // The method was called directly, past the disabled button, so the refusal has to come from
    // the method itself.
    EXPECT_EQ(InspectorMediaRuns::of(store).runningCount(), 1);
    // The picture is really converted and sent through the pipeline, so the limit is generous; the
    // wait ends as soon as the flag clears.
    ASSERT_TRUE(processEventsUntil([&] { return !view->state().isConvertingImageToVideo; }, 120s));
    EXPECT_EQ(actions->feedbackLabel()->text(), QStringLiteral("Added beach_video.mp4"));
    EXPECT_FALSE(view->state().toolFeedbackIsError);
    EXPECT_FALSE(notified.isEmpty());
    // No status may carry the "(Auto)" mark, since this import was asked for by the user.
    EXPECT_TRUE(notified.filter(QStringLiteral("(Auto)")).isEmpty()) << notified.join(u'|').toStdString();
    EXPECT_TRUE(actions->convertButton()->isEnabled());
    expectLabel(QStringLiteral("Convert to video"), false);
    EXPECT_EQ(stored(beachID), before);
    bool added = false;
    // Searches by type and file name because the new asset's key is not known to the test. The
    // name comes from beach.jpg, with _video.mp4 after its base.
    for (const AssetModel &asset : store.assetList().assets())
        added = added || (asset.type == AssetModelType::video && asset.displayFileName() == QStringLiteral("beach_video.mp4"));
    EXPECT_TRUE(added);
}

TEST_F(TextStyleAndActionsTest, ConvertToVideoRefusesWithoutAnImageOrAProject)
{
    const SegmentModel picture = segmentOf(AssetModelType::image);
    // Removes the link to the asset while the segment stays an image, so the section is still
    // there but has nothing to convert.
    edit(picture.id, [](SegmentModel &s) { s.assetKey.reset(); });
    auto view = open(stored(picture.id));
    auto *actions = view->findChild<ActionsSection *>();
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->convertButton()->isEnabled());
    // The disabled button would swallow a click, so the method is called directly to reach its own
    // check and message.
    actions->convertImageSegmentToVideo();
    EXPECT_EQ(actions->feedbackLabel()->text(), QStringLiteral("No image asset on this segment"));
    EXPECT_TRUE(view->state().toolFeedbackIsError);

    // Detaching the store makes the project count as not loaded. The beach segment does have an
    // image, so the message below can come from the missing project alone.
    model->attachEditorStore(nullptr);
    auto beachView = open(stored(beachID));
    auto *beachActions = beachView->findChild<ActionsSection *>();
    beachActions->convertImageSegmentToVideo();
    EXPECT_EQ(beachActions->feedbackLabel()->text(), QStringLiteral("Project not loaded"));
    EXPECT_EQ(beachActions->convertButtonText()->text(), QStringLiteral("Convert to video"));
    // Attached again so that the model has its store back before the fixture is torn down.
    model->attachEditorStore(&store);
}

// The section's header, button row and feedback line stand 8 apart; the button waits while
// another tool of the inspector runs; and a conversion that ends after another segment was
// selected clears its progress but writes no outcome where the inspector no longer points.
TEST_F(TextStyleAndActionsTest, ConvertToVideoWaitsForOtherToolsAndEndsQuietlyForAnotherSelection)
{
    auto view = open(stored(beachID));
    auto *actions = view->findChild<ActionsSection *>();
    ASSERT_NE(actions, nullptr);
    QApplication::processEvents();
    QLabel *header = nullptr;
    // The header is found by its text, as the test has no accessor for it.
    for (QLabel *label : actions->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("ACTIONS"))
            header = label;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(actions->convertButton()->geometry().top() - header->geometry().bottom() - 1, 8);

    // Walks the two flags by pointer to member. Setting a flag changes the data alone;
    // stateDidChange is what makes the controls read it again, so both are needed for each step.
    for (bool SegmentInspectorState::*tool : {&SegmentInspectorState::isTranscribing, &SegmentInspectorState::isCleaningVoice}) {
        view->state().*tool = true;
        view->stateDidChange();
        EXPECT_FALSE(actions->convertButton()->isEnabled());
        view->state().*tool = false;
        view->stateDidChange();
        EXPECT_TRUE(actions->convertButton()->isEnabled());
    }

    QTest::mouseClick(actions->convertButton(), Qt::LeftButton, {}, actions->convertButtonText()->geometry().center());
    // The flag must be set before the click returns. Otherwise the wait further down would end at
    // once, without any conversion having run.
    ASSERT_TRUE(view->state().isConvertingImageToVideo);
    EXPECT_EQ(actions->feedbackLabel()->geometry().top() - actions->convertButton()->geometry().bottom() - 1, 8);
    EXPECT_EQ(actions->feedbackLabel()->palette().color(QPalette::WindowText).alpha(),
              SystemColors::secondaryText().alpha()) << "progress in the secondary colour";
    // Moves the selection while the conversion is still running, and the view opened for the
    // picture stays alive to receive its end.
    select(segmentOf(AssetModelType::video));
    ASSERT_TRUE(processEventsUntil([&] { return !view->state().isConvertingImageToVideo; }, 120s));
    // The progress message is still there because no outcome replaced it, although the running
    // flag is cleared and the button shows its idle title again.
    EXPECT_EQ(actions->feedbackLabel()->text(), QStringLiteral("Converting image to video…"));
    EXPECT_FALSE(view->state().toolFeedbackIsError);
    EXPECT_EQ(actions->convertButtonText()->text(), QStringLiteral("Convert to video"));
}

// The inspector's hover help is the kit's bubble, drawn by the layer above the pane after the
// pointer rests 300 ms and gone when it leaves; the controls carry no second, native tooltip.
TEST_F(TextStyleAndActionsTest, HoverHelpIsDrawnByTheLayerAboveThePane)
{
    // Time moves when the test advances this clock, so the delay can be checked to the millisecond
    // without real waiting.
    SteppedClock clock;
    struct Case {
        const char *name;
        QUuid clip;
        std::function<QWidget *(SegmentInspectorView &)> control;
        QString help;
    };
    // Matches visible buttons only, because a hidden button elsewhere in the inspector could carry
    // the same short text.
    const auto withText = [](SegmentInspectorView &view, const QString &text) -> QWidget * {
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    };
    const QUuid video = segmentOf(AssetModelType::video).id;
    const Case cases[] = {
        {"flip H", beachID, [&](SegmentInspectorView &v) { return withText(v, QStringLiteral("H")); },
         QStringLiteral("Mirror horizontally")},
        {"flip V", beachID, [&](SegmentInspectorView &v) { return withText(v, QStringLiteral("V")); },
         QStringLiteral("Mirror vertically")},
        {"convert", beachID, [](SegmentInspectorView &v) -> QWidget * { return v.findChild<ActionsSection *>()->convertButton(); },
         QStringLiteral("Create a 1-second video version of this image")},
        {"asset name", video, [](SegmentInspectorView &v) -> QWidget * { return v.findChild<MediaSection *>()->assetNameButton(); },
         QStringLiteral("Click to preview asset")},
        {"swap", video, [](SegmentInspectorView &v) -> QWidget * { return v.findChild<MediaSection *>()->swapButton(); },
         QStringLiteral("Change asset")},
        {"add caption", video, [](SegmentInspectorView &v) -> QWidget * { return v.findChild<CaptionToolsSection *>()->addCaptionButton(); },
         QStringLiteral("Extract captions + add segment")},
        {"delete current", video,
         [](SegmentInspectorView &v) -> QWidget * { return v.findChild<CaptionToolsSection *>()->deleteCurrentCheckBox(); },
         QStringLiteral("No generated captions are currently linked to this segment")},
        {"clean voice", video, [](SegmentInspectorView &v) -> QWidget * { return v.findChild<CaptionToolsSection *>()->cleanVoiceButton(); },
         QStringLiteral("Clean + enhance voice in audio")},
        {"bulk apply", segmentOf(AssetModelType::caption).id,
         [](SegmentInspectorView &v) -> QWidget * { return v.findChild<CaptionSection *>()->bulkApplyButton(); },
         QStringLiteral("Applies current positioning, color, style, effects to all captions on track")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Selected before the view is built, so the selection and the segment shown agree.
        select(stored(c.clip));
        QWidget pane;
        auto *column = new QVBoxLayout(&pane);
        column->setContentsMargins(0, 0, 0, 0);
        // The view and the layer are children of the pane, which lives on the stack and deletes
        // them at the end of each round.
        auto *view = new SegmentInspectorView(store, stored(c.clip), nullptr, SegmentInspectorSections::standard(), &pane);
        column->addWidget(view);
        // Created after the view, and Qt stacks later siblings above earlier ones, so the bubbles
        // are drawn over the inspector.
        auto *layer = new HoverTooltipLayer(&pane);
        pane.resize(380, 1400);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QWidget *control = c.control(*view);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->toolTip().isEmpty()) << "no native tooltip beside the bubble";
        pointerEnters(control);
        // Stops at 250 of the 300 ms, where nothing may show yet. The next step of 170 reaches
        // 420, which is 120 ms past the delay.
        clock.advance(HoverTooltipModifier::showDelay - std::chrono::milliseconds(50));
        EXPECT_TRUE(layer->drawnBubbles().isEmpty()) << "not before the pointer rested";
        clock.advance(std::chrono::milliseconds(170));
        ASSERT_EQ(layer->drawnBubbles().size(), 1);
        EXPECT_EQ(layer->drawnBubbles().first().text, c.help);
        pointerLeaves(control);
        clock.advance(std::chrono::milliseconds(200));
        EXPECT_TRUE(layer->drawnBubbles().isEmpty());
    }
}

TEST_F(TextStyleAndActionsTest, OneToolRunsAtATimeInAnInspector)
{
    auto view = open(segmentOf(AssetModelType::video));
    auto *tools = view->findChild<CaptionToolsSection *>();
    ASSERT_NE(tools, nullptr);
    // Sets the flag by hand instead of starting a conversion, so the state of a running tool holds
    // still while the other tools are tried.
    view->state().isConvertingImageToVideo = true;
    view->state().toolFeedbackMessage = QStringLiteral("Converting image to video…");
    view->stateDidChange();
    EXPECT_FALSE(tools->addCaptionButton()->isEnabled());
    // Called directly although the button is disabled, so each tool's own check is tested too. A
    // refused call must also leave the running tool's message alone.
    tools->extractCaptions();
    tools->cleanVoice();
    EXPECT_FALSE(view->state().isTranscribing);
    EXPECT_FALSE(view->state().isCleaningVoice);
    EXPECT_EQ(view->state().toolFeedbackMessage, QStringLiteral("Converting image to video…"));
}


// An inspector's commit takes the one way in for edits: refused with the syncing toast while the
// agent's YAML applies, and landing without stopping playback (a field's commit as it loses the
// keyboard to Play must not end the playback just started).
TEST_F(TextStyleAndActionsTest, ACommitWaitsForTheAgentsYAMLAndLeavesPlaybackRunning)
{
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    auto view = open(stored(title.id));
    TextStyleSection &text = styleSection(*view, Kind::text);
    const std::optional<SegmentTextAlignment> before = stored(title.id).textAlignment;
    // If the title were already aligned right, a refused click and an accepted one would look the
    // same.
    ASSERT_NE(before, SegmentTextAlignment::right);

    // While this flag is set, the click must change nothing in the title and must ask for a toast
    // instead.
    store.setApplyingYAML(true);
    QTest::mouseClick(text.alignmentSegments()[2], Qt::LeftButton);
    QApplication::processEvents();
    // The toast is copied and the flag cleared before the ASSERT, so a failure there cannot leave
    // the store applying.
    const std::optional<TimelineToastRequest> toast = store.toasts().request();
    store.setApplyingYAML(false);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, TimelineToasts::syncingMessage);
    EXPECT_EQ(stored(title.id).textAlignment, before);

    // Repeats the same click with playback on. It must now land, and the mode afterwards must
    // still be playback.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    QTest::mouseClick(text.alignmentSegments()[2], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(stored(title.id).textAlignment, SegmentTextAlignment::right);
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::playback);
    // Returns the store to edit mode before the view and the fixture are taken down.
    store.setCanvasMode(EditorStore::CanvasMode::edit);
}

} // namespace
} // namespace quorvel::testing
