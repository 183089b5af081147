/*
 * Drives the inspector's caption editing from the widgets or the working state through to the
 * stored segment. An inspector opened on a caption holds an editable copy of its words, windows
 * and effects in its state; the write-back functions clean that copy, store it and reload the
 * state from the result. The tests change one side and compare it with the other, and some save
 * and reopen the project as well. Others grab the rendered widgets and compare pixels. Where an
 * animation or a confirmation depends on time, a stepped clock is advanced by hand, and tests that
 * set the state directly call stateDidChange when the widgets must follow.
 */
#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSections.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSheetOperations.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionStyleValues.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionTextBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordRow.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordTimelineEditor.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordsAndTimingSheet.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRenderWindowsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWindowBoundaryEditor.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFadingMessage.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/SeparatorHairlines.h"
#include "tests/testkit/TypedKeys.h"

#include <QPainter>
#include <QPainterPath>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFontInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Shared helpers for the caption tests; the project and its captions come from the base fixture,
// where the tests rely on a caption having eight words.
class CaptionApplyTest : public InspectorProjectFixture {
protected:
    // Selects the segment before building the view on it. The view is built from the segment
    // passed in, so a test that has just changed the store must pass a fresh copy from
    // store.segment.
    std::unique_ptr<SegmentInspectorView> inspectorOf(const SegmentModel &segment)
    {
        select(segment);
        auto view = std::make_unique<SegmentInspectorView>(store, segment);
        showInspector(*view);
        return view;
    }
    // Finds the section by type and object name; the result is null when the inspector shows no
    // caption section.
    static CaptionSection *captionSection(SegmentInspectorView &view)
    {
        return view.findChild<CaptionSection *>(QStringLiteral("CaptionSection"));
    }
    // Reduces the words to text, start and end, so that they compare in one go; speaker and
    // confidence are checked separately. The segment must have a transcript, as the optional is
    // read without a check.
    static QList<std::pair<QString, std::pair<double, double>>> storedWords(const SegmentModel &segment)
    {
        QList<std::pair<QString, std::pair<double, double>>> words;
        for (const CaptionWordModel &word : segment.caption->words)
            words.append({word.text, {word.start, word.end}});
        return words;
    }
};

// Feeds one messy set of working values through the apply and follows it into the store, back into
// the state and through a saved project.
TEST_F(CaptionApplyTest, WordsAndTimingAreStoredSortedCleanedAndClampedAndSurviveAReopen)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    SegmentInspectorState &state = view->state();
    // Each row bends one or more rules. "a" has its end before its start and blanks around the
    // speaker, the second has a blank text, "b" starts earliest but is listed late and has a
    // confidence that is no number, and the last has no usable start. Two words survive: "b" at 0
    // to 0.5 and "a" with its times swapped to 1 to 2.
    state.captionWords = {{QUuid::createUuid(), QStringLiteral("a"), 2, 1, QStringLiteral(" 4 "), QStringLiteral("0.5")},
                          {QUuid::createUuid(), QStringLiteral("   "), 5, 6, QString(), QString()},
                          {QUuid::createUuid(), QStringLiteral("b"), 0, 0.5, QString(), QStringLiteral("x")},
                          {QUuid::createUuid(), QStringLiteral("nan"), qQNaN(), 1, QString(), QString()}};
    // The window ends at word 9 although only two words will be left; word indices are inclusive,
    // so the last valid one is 1.
    state.captionRenderGroups = {{QUuid::createUuid(), 0, 9, CaptionRenderGroupAlignment::left}};
    // Above the valid range of 0 to 1: it is stored as 1.0 and must come back to the field as
    // "1.00".
    state.captionLanguageProbabilityText = QStringLiteral("1.5");
    state.captionLanguageCode = QStringLiteral("  en ");
    // A gap selection refers to positions in the old word list, which the apply reorders, so it
    // must be gone afterwards.
    state.selectedCaptionWordGap = CaptionWordGapSelection{0, 0, 1, 0.5};
    CaptionWriteBack::applyCaptionWordsAndTiming(*view);

    const SegmentModel stored = *store.segment(caption.id);
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Update Caption"));
    using W = std::pair<QString, std::pair<double, double>>;
    EXPECT_EQ(storedWords(stored), (QList<W>{{QStringLiteral("b"), {0, 0.5}}, {QStringLiteral("a"), {1, 2}}}));
    // The segment's plain text is rebuilt from the cleaned words, in their new order.
    EXPECT_EQ(stored.text, QStringLiteral("b a"));
    EXPECT_EQ(stored.caption->words[1].speaker, 4);
    EXPECT_EQ(stored.caption->words[1].confidence, 0.5);
    // "x" can't be read as a number, so the word is stored without a confidence instead of with
    // zero.
    EXPECT_FALSE(stored.caption->words[0].confidence);
    EXPECT_EQ(stored.caption->languageProbability, 1.0);
    EXPECT_EQ(stored.caption->languageCode, QStringLiteral("en"));
    ASSERT_EQ(stored.caption->renderGroups.size(), 1);
    EXPECT_EQ(stored.caption->renderGroups[0].endWordIndex, 1) << "the window is clamped to the two words";
    EXPECT_EQ(stored.caption->renderGroups[0].alignment, CaptionRenderGroupAlignment::left);
    EXPECT_EQ(state.captionLanguageProbabilityText, QStringLiteral("1.00"));
    EXPECT_EQ(state.captionWords.size(), 2) << "the state is reloaded from what was stored";
    EXPECT_FALSE(state.selectedCaptionWordGap);

    // The other end of the range: a negative probability is stored as 0.0.
    state.captionLanguageProbabilityText = QStringLiteral("-0.2");
    // With no windows left the apply makes its own. The first ends at word 0 and the second starts
    // at word 1, so the two words are split without overlap.
    state.captionRenderGroups.clear();
    CaptionWriteBack::applyCaptionWordsAndTiming(*view);
    EXPECT_EQ(store.segment(caption.id)->caption->languageProbability, 0.0);
    EXPECT_EQ(state.captionLanguageProbabilityText, QStringLiteral("0.00"));
    const QList<CaptionRenderGroupModel> defaults = store.segment(caption.id)->caption->renderGroups;
    ASSERT_EQ(defaults.size(), 2) << "no windows: the default grouping, each word alone over 1 s";
    EXPECT_EQ(defaults[0].endWordIndex, 0);
    EXPECT_EQ(defaults[1].startWordIndex, 1);

    // Checks the saved file as well as the store in memory, since the cleaned values have to
    // survive being written and read back.
    saveAndSettle();
    const std::optional<SegmentModel> reopenedCaption = segmentIn(reopened(), caption.id);
    ASSERT_TRUE(reopenedCaption && reopenedCaption->caption);
    EXPECT_EQ(storedWords(*reopenedCaption), (QList<W>{{QStringLiteral("b"), {0, 0.5}}, {QStringLiteral("a"), {1, 2}}}));
    EXPECT_EQ(reopenedCaption->caption->languageCode, QStringLiteral("en"));
    EXPECT_EQ(reopenedCaption->caption->languageProbability, 0.0);
}

// Each case goes through the same four stages on the same caption: opened, refreshed after an
// outside change, applied, and applied again after one confidence was typed over.
TEST_F(CaptionApplyTest, ACaptionOpensWithTheSameWordTextsItShowsAfterAnApply)
{
    // The texts of a caption's numbers, whether the inspector opens on it, follows a change made
    // elsewhere, or reloads after its own apply: two decimals, but for the language probability
    // refreshed from the store, which keeps a third.
    struct Case {
        const char *name;
        std::optional<qint64> speaker;
        std::optional<double> confidence;
        std::optional<double> probability;
        const char *speakerText;
        const char *confidenceText;
        const char *probabilityText;
        const char *refreshedProbabilityText;
    };
    // In the first row 0.876 shows as "0.88" and 0.987 as "0.99", but the refresh shows "0.987".
    // Absent values must give empty texts, not "0.00".
    const Case cases[] = {
        {"rounded to two decimals", 2, 0.876, 0.987, "2", "0.88", "0.99", "0.987"},
        {"trailing zeros kept", -3, 0.5, 1.0, "-3", "0.50", "1.00", "1.000"},
        {"absent values give empty texts", std::nullopt, std::nullopt, std::nullopt, "", "", "", ""},
    };
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives all words of the caption the same speaker and confidence, so one expected text per
        // field serves the whole list.
        const auto withValues = [&](EditorTransaction &transaction) {
            transaction.updateSegment(caption.id, [&](SegmentModel &segment) {
                for (CaptionWordModel &word : segment.caption->words) {
                    word.speaker = c.speaker;
                    word.confidence = c.confidence;
                }
                segment.caption->languageProbability = c.probability;
            });
        };
        // Stored before the inspector is built, so that the "opened" stage sees these values from
        // the start.
        store.perform(QStringLiteral("Transcribe"), {caption.id}, {}, withValues);
        auto expectTexts = [&](const SegmentInspectorState &state, const char *when, const char *probability) {
            SCOPED_TRACE(when);
            // The count comes first because the loop would pass on an empty list.
            ASSERT_EQ(state.captionWords.size(), 8);
            for (const CaptionWordEditor &word : state.captionWords) {
                EXPECT_EQ(word.speaker, QString::fromUtf8(c.speakerText));
                EXPECT_EQ(word.confidence, QString::fromUtf8(c.confidenceText));
            }
            EXPECT_EQ(state.captionLanguageProbabilityText, QString::fromUtf8(probability));
        };
        std::unique_ptr<SegmentInspectorView> view = inspectorOf(*store.segment(caption.id));
        expectTexts(view->state(), "opened", c.probabilityText);

        // A change made elsewhere (another word text) comes back through the refresh.
        const QString renamed = QStringLiteral("renamed-") + QString::fromUtf8(c.name);
        // The new text contains the case's name. The same caption is used again in the next round,
        // and a repeated text would let the wait below end before any refresh had come.
        store.perform(QStringLiteral("Rename"), {caption.id}, {}, [&](EditorTransaction &transaction) {
            transaction.updateSegment(caption.id, [&](SegmentModel &segment) { segment.caption->words[0].text = renamed; });
        });
        // The inspector picks up the outside change through the event loop, so the test has to
        // pump events before it looks at the texts.
        EXPECT_TRUE(processEventsUntil([&] { return view->state().captionWords.value(0).text == renamed; }, 1s));
        expectTexts(view->state(), "refreshed", c.refreshedProbabilityText);

        ASSERT_TRUE(CaptionWriteBack::applyCaptionWordsAndTiming(*view));
        // The reload after an apply goes back to two decimals, even though the refresh just before
        // showed three.
        expectTexts(view->state(), "applied", c.probabilityText);
        // Numbers the apply did not touch are stored whole, not as the rounded texts on screen.
        const auto stored = [&] { return *store.segment(caption.id)->caption; };
        // 0.876 has to be stored again as 0.876 although the field read "0.88"; parsing the
        // displayed text for untouched words would lose precision with each apply.
        for (const CaptionWordModel &word : stored().words)
            EXPECT_EQ(word.confidence, c.confidence);
        EXPECT_EQ(stored().languageProbability, c.probability);
        // A confidence typed over is stored as typed.
        view->state().captionWords[1].confidence = QStringLiteral("0.3");
        ASSERT_TRUE(CaptionWriteBack::applyCaptionWordsAndTiming(*view));
        // Word 1 takes the typed value, and its neighbour keeps its own stored number, so the
        // choice between typed and stored is made per word.
        EXPECT_EQ(stored().words.value(1).confidence, std::optional(0.3));
        EXPECT_EQ(stored().words.value(2).confidence, c.confidence);
    }
}

// Empties every part of the transcript that could keep it alive, leaving the provider as the
// single difference between the cases.
TEST_F(CaptionApplyTest, AnEmptiedTranscriptIsDroppedUnlessItsProviderIsKnown)
{
    struct Case {
        const char *name;
        CaptionTranscriptionModelProvider provider;
        bool keepsCaption;
    };
    const Case cases[] = {{"unknown provider, nothing left", CaptionTranscriptionModelProvider::unknown, false},
                          {"elevenLabs keeps its transcript", CaptionTranscriptionModelProvider::elevenLabs, true}};
    qsizetype index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new caption for each case, since the first one loses its transcript for good.
        const SegmentModel caption = segmentOf(AssetModelType::caption, index++);
        std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
        SegmentInspectorState &state = view->state();
        state.captionProvider = c.provider;
        state.captionWords.clear();
        state.captionLanguageCode.clear();
        state.captionLanguageProbabilityText.clear();
        state.captionTranscriptionID.clear();
        CaptionWriteBack::applyCaptionWordsAndTiming(*view);
        const SegmentModel stored = *store.segment(caption.id);
        EXPECT_EQ(stored.caption.has_value(), c.keepsCaption);
        if (stored.caption) {
            EXPECT_TRUE(stored.caption->words.isEmpty());
        }
        // The text may be absent or empty after the apply; both count as no text here.
        EXPECT_EQ(stored.text.value_or(QString()), QString());
    }
}

// The caption's text reaches the inspector's draft as typed, a no-break space and a line separator
// included, and Shift-Return is a line feed there.
TEST_F(CaptionApplyTest, TheTypedTextIsTheDraftAsTyped)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    QPlainTextEdit *editor = captionSection(*view)->textBlock()->editor();
    // Typing starts at the cursor, so it is moved to the end to add to the caption and not to put
    // the words in front of it.
    editor->moveCursor(QTextCursor::End);
    typeCharacters(editor, QStringLiteral(" 10\u00a0km\u2028on"));
    pressShiftReturn(editor);
    typeCharacters(editor, QStringLiteral("foot"));
    const QString typed = caption.caption->fullText() + QStringLiteral(" 10\u00a0km\u2028on\nfoot");
    EXPECT_EQ(view->state().captionWordsTextDraft, typed);
    EXPECT_TRUE(captionSection(*view)->textBlock()->applyButton()->isEnabled());
    QTest::mouseClick(captionSection(*view)->textBlock()->applyButton(), Qt::LeftButton);
    // Four words are added, "10", "km", "on" and "foot": the plain space, the no-break space, the
    // line separator and the line feed each end a word.
    EXPECT_EQ(view->state().captionWords.size(), caption.caption->words.size() + 4) << "every white space parts words";
}

// Walks through the three levels an edit passes: text typed in a block, the working words in the
// inspector's state, and the stored caption. The sheet is opened twice, first to be closed without
// applying and then to apply.
TEST_F(CaptionApplyTest, TheSheetEditsACopyAndStoresItOnlyOnApply)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSection *section = captionSection(*view);
    ASSERT_NE(section, nullptr);
    // Typed but uncommitted text is dropped when the sheet opens.
    section->textBlock()->editor()->setPlainText(QStringLiteral("typed but not applied"));
    EXPECT_TRUE(section->textBlock()->applyButton()->isEnabled());
    QTest::mouseClick(section->textBlock()->editTimingsButton(), Qt::LeftButton);
    CaptionWordsAndTimingSheet *sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The draft is back to the stored text, so the sheet does not start with an edit that the user
    // never committed.
    EXPECT_EQ(view->state().captionWordsTextDraft, caption.caption->fullText());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());

    // The sheet's text block rebuilds the working words; the store waits for the header's Apply.
    sheet->textBlock()->editor()->setPlainText(caption.caption->fullText() + QStringLiteral(" extra"));
    EXPECT_TRUE(sheet->applyButton()->isEnabled()) << "typed text counts as a change";
    // This is the text block's own Apply. It turns the text into working words, so the state has
    // nine while the store still has eight.
    QTest::mouseClick(sheet->textBlock()->applyButton(), Qt::LeftButton);
    EXPECT_EQ(view->state().captionWords.size(), 9);
    EXPECT_EQ(store.segment(caption.id)->caption->words.size(), 8);

    // Close puts the copy back and writes nothing.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // The state's eight words are the copy taken when the sheet opened; the ninth word is lost
    // with the rest of the sheet's edits.
    EXPECT_FALSE(view->state().showWordsAndTimingModal);
    EXPECT_EQ(view->state().captionWords.size(), 8);
    EXPECT_EQ(store.segment(caption.id)->caption->words.size(), 8);
    // The closed sheet goes away through the event loop. Waiting for it makes sure that the next
    // click yields a new sheet and not the old pointer.
    processEventsUntil([&] { return section->sheet() == nullptr; }, 1s);

    // Open again, drag the first word's body, apply: stored, "Applied" for 1.25 s.
    QTest::mouseClick(section->textBlock()->editTimingsButton(), Qt::LeftButton);
    sheet = section->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    CaptionWordTimelineEditor *timeline = sheet->timeline();
    // Asked of the timeline itself, so the press lands on the word's body at whatever size the
    // strip has.
    const QRectF bar = timeline->wordRect(timeline->words()[0]);
    const QPoint grip = bar.center().toPoint();
    QTest::mousePress(timeline, Qt::LeftButton, {}, grip);
    // A move of a whole second to the right, far more than the room there is. The first word lasts
    // 0.25 s and the next starts at 0.3 s, so the body can go to 0.05 at most and keeps its
    // length, ending at 0.3.
    QTest::mouseMove(timeline, grip + QPoint(int(timeline->xForTime(1.0)), 0));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, grip + QPoint(int(timeline->xForTime(1.0)), 0));
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    // Releasing the mouse changes the working words but not the store.
    EXPECT_EQ(store.segment(caption.id)->caption->words[0].start, 0);
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    const SegmentModel stored = *store.segment(caption.id);
    EXPECT_NEAR(stored.caption->words[0].start, 0.05, 1e-9) << "the body stops at the next word";
    EXPECT_NEAR(stored.caption->words[0].end, 0.3, 1e-9);
    EXPECT_FALSE(sheet->applyButton()->isEnabled()) << "clean again after Apply";
    EXPECT_FALSE(view->state().selectedCaptionWordIndex) << "the selection goes with the re-read";
    // The confirmation is visible from the moment of the apply, but its text still has to fade in,
    // so the opacity is awaited separately.
    EXPECT_TRUE(sheet->appliedLabel()->isVisible());
    EXPECT_EQ(sheet->appliedLabel()->text(), QStringLiteral("Applied"));
    EXPECT_TRUE(processEventsUntil([&] { return sheet->appliedLabel()->opacity() >= 1; }, 3s)) << "faded in";
    const QImage grab = sheet->grab().toImage();
    EXPECT_GT(inkPixels(grab, QRect(sheet->appliedLabel()->mapTo(sheet, QPoint(0, 0)), sheet->appliedLabel()->size()),
                        QPoint(2, 2)),
              0);
    // It disappears by itself, and the flag in the state that caused it is cleared as well.
    EXPECT_TRUE(processEventsUntil([&] { return !sheet->appliedLabel()->isVisible(); }, 3s));
    EXPECT_FALSE(view->state().wordsAndTimingAppliedMessage);
    // Close after Apply keeps what was applied.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_NEAR(view->state().captionWords[0].start, 0.05, 1e-9);
}

// Two captions of 5,000 words each, "w0" to "w4999", half a second apart.
class LongCaptionApplyTest : public CaptionApplyTest {
protected:
    // Long enough that matching the edited text to the old words has to cope with two changes
    // 2,900 words apart.
    static constexpr int wordCount = 5000;

    // Adds one track with two long captions, one for each way of applying the text.
    void extendProject(Project &project) override
    {
        QList<SegmentModel> captions;
        // The captions start at 0 and 2600 s. Their words end at about 2500 s, so they fit into
        // the 2600 s length and the captions do not overlap.
        for (int c = 0; c < 2; ++c) {
            SegmentModel caption = clipOf(AssetModelType::caption, QStringLiteral("Long captions"), c * 2600.0, 2600);
            CaptionTranscriptModel transcript = *caption.caption;
            transcript.words.clear();
            // Word i lasts from i × 0.5 to i × 0.5 + 0.4, so word 100 runs from 50.0 to 50.4. The
            // 0.1 s left between neighbours is the room that a typed word can fill.
            for (int i = 0; i < wordCount; ++i)
                transcript.words.append({QStringLiteral("w%1").arg(i), i * 0.5, i * 0.5 + 0.4, std::nullopt, 0.9});
            caption.caption = CaptionTranscriptModel::make(transcript, false);
            captions.append(caption);
        }
        project.draft.timeline.tracks.append(
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Long captions"), 6, std::nullopt, captions));
    }

    // Returns the caption by time order: index 0 is the one at 0 s. An index past the end gives a
    // default segment, and a missing track is reported as a failure.
    SegmentModel longCaption(qsizetype index) const
    {
        for (const TrackRowModel &track : store.tracks())
            if (track.trackName == QLatin1String("Long captions")) {
                QList<SegmentModel> segments = track.segments;
                // Sorts a copy, so the index does not depend on the order in which the track
                // happens to hold its segments.
                sortSegmentsByStart(segments);
                return segments.value(index);
            }
        ADD_FAILURE() << "no long caption";
        return {};
    }
};

// One insertion and one deletion must not shift the times of the words between and after them.
TEST_F(LongCaptionApplyTest, AWordTypedAndOneDeletedLeaveEveryOtherWordOfALongCaptionItsTime)
{
    // "typed" before word 100, word 3000 gone.
    QStringList edited;
    // One word is added and one is left out, so the edited text has 5,000 words again. A
    // comparison by count or by position alone would not notice the change and would hand words
    // 100 to 2999 their neighbours' times.
    for (int i = 0; i < wordCount; ++i) {
        if (i == 100)
            edited.append(QStringLiteral("typed"));
        if (i != 3000)
            edited.append(QStringLiteral("w%1").arg(i));
    }
    struct Case {
        const char *name;
        bool throughSheet; // the words sheet's Apply; else the inline text, written back as the inspector closes
    };
    const Case cases[] = {{"the words sheet's Apply", true}, {"the inspector closing", false}};
    for (qsizetype c = 0; c < qsizetype(std::size(cases)); ++c) {
        SCOPED_TRACE(cases[c].name);
        // The first case changes its caption, so the second works on the other one.
        const SegmentModel caption = longCaption(c);
        std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
        CaptionSection *section = captionSection(*view);
        ASSERT_NE(section, nullptr);
        if (cases[c].throughSheet) {
            QTest::mouseClick(section->textBlock()->editTimingsButton(), Qt::LeftButton);
            CaptionWordsAndTimingSheet *sheet = section->sheet();
            ASSERT_NE(sheet, nullptr);
            // The text is not committed with the block's own Apply; the header's Apply has to take
            // in what is still just typed.
            sheet->textBlock()->editor()->setPlainText(edited.join(QLatin1Char(' ')));
            QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        } else {
            section->textBlock()->editor()->setPlainText(edited.join(QLatin1Char(' ')));
            // No button is pressed here: hiding the inspector is what writes the inline text back.
            view->hide();
        }
        const QList<std::pair<QString, std::pair<double, double>>> words = storedWords(*store.segment(caption.id));
        // Equal lengths are needed before the loop reads edited at the same positions.
        ASSERT_EQ(words.size(), wordCount);
        // Counted and reported once, because a shift in time would otherwise print thousands of
        // failures.
        qsizetype late = 0;
        for (qsizetype j = 0; j < words.size(); ++j) {
            const auto &[text, time] = words[j];
            ASSERT_EQ(text, edited[j]) << j;
            // The typed word fills the gap between its neighbours; every other word keeps its time.
            const std::pair<double, double> expected =
                text == QLatin1String("typed") ? std::pair(49.9, 50.0) : std::pair(text.mid(1).toInt() * 0.5, text.mid(1).toInt() * 0.5 + 0.4);
            // The number in a word's text gives its original place: "w3001" must still start at
            // 1500.5 although it now follows "w2999". "typed" has word 99 ending at 49.9 before it
            // and word 100 starting at 50.0 after it.
            if (std::abs(time.first - expected.first) > 1e-9 || std::abs(time.second - expected.second) > 1e-9)
                ++late;
        }
        EXPECT_EQ(late, 0) << "words away from their own time";
    }
}

// Checks the expiry of a confirmation in two ways: a repeated showing must outlive the first one's
// timer, and a pending timer must not reach an inspector that has been destroyed.
TEST_F(CaptionApplyTest, AConfirmationWaitingToExpireEndsWithItsInspector)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    int redraws = 0;
    // Counts the inspector's change signals, which is how the end of the test sees whether a late
    // timer still did something.
    QObject::connect(view.get(), &SegmentInspectorView::stateChanged, [&redraws] { ++redraws; });
    SteppedClock time; // the confirmations' 1.25 s pass as the test says
    CaptionConfirmations &confirmations = CaptionConfirmations::of(*view);
    confirmations.show(CaptionConfirmations::Kind::effects, QStringLiteral("Applied"));
    time.advance(std::chrono::milliseconds(300));
    // A second showing restarts the period: the first expiry finds another token.
    confirmations.show(CaptionConfirmations::Kind::effects, QStringLiteral("Applied"));
    // The clock now reads 1.4 s. The first showing would have ended at 1.25 s, but the second
    // began at 0.3 s and lasts until 1.55 s.
    time.advance(std::chrono::milliseconds(1100));
    EXPECT_EQ(view->state().effectsAppliedMessage, QStringLiteral("Applied")) << "still within the second's 1.25 s";
    // At 1.6 s the second period is over as well, and the message may go.
    time.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return !view->state().effectsAppliedMessage; })) << "then it expires";
    // The reference is no longer valid once the view is destroyed, so the check below goes through
    // a pointer that turns null by itself.
    QPointer<CaptionConfirmations> waiting = &confirmations;
    confirmations.show(CaptionConfirmations::Kind::wordsAndTiming, QStringLiteral("Applied"));
    // Taken after the showing, whose own change signal would otherwise count as one from the late
    // timer.
    const int before = redraws;
    view.reset();
    EXPECT_FALSE(waiting);
    // Goes past the 1.25 s that the confirmation had left when its inspector was destroyed.
    time.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(redraws, before) << "nothing ran after the inspector went";
}

// Covers the sheet's empty state and its zoom controls: the two notes, their plates, the add
// button, the percentage badge and the slider.
TEST_F(CaptionApplyTest, WithoutWordsTheSheetShowsItsNotesWithTheirSymbolsOnFaintPlates)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    // The words and windows are cleared in the state before the sheet opens, so that it is built
    // empty. The stored caption keeps its words.
    view->state().captionWords.clear();
    view->state().captionRenderGroups.clear();
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QCoreApplication::processEvents();

    struct Note {
        const char *name;
        InspectorSymbolNote *note;
        const char *symbol;
        const char *text;
    };
    const Note notes[] = {
        {"words", sheet->emptyWordsLabel(), "text.word.spacing", "No words yet. Add one to get started."},
        {"windows", sheet->renderWindows()->placeholder(), "rectangle.split.3x1", "Add caption words to configure render windows."},
    };
    // This one picture serves the note checks and the badge check further down, so it is taken
    // before the zoom is changed.
    const QImage grab = sheet->grab().toImage();
    for (const Note &n : notes) {
        SCOPED_TRACE(n.name);
        ASSERT_TRUE(n.note->isVisible());
        EXPECT_EQ(n.note->note(), QString::fromUtf8(n.text));
        // The symbol is a glyph in front of the text in the same label, which is why the start and
        // the end are checked separately.
        EXPECT_TRUE(n.note->text().startsWith(symbolGlyph(QString::fromUtf8(n.symbol))));
        EXPECT_TRUE(n.note->text().endsWith(QString::fromUtf8(n.text)));
        const QRect area(n.note->mapTo(sheet, QPoint(0, 0)), n.note->size());
        // Left of the text and inside the rounded plate, against just outside the note.
        const QColor plate = grab.pixelColor(area.left() + 5, area.center().y());
        const QColor outside = grab.pixelColor(area.left() - 3, area.center().y());
        // The lower bound shows that a plate is drawn at all, and the upper one that it stays
        // faint.
        EXPECT_GE(plate.lightness(), outside.lightness() + 4) << "white at 4 % over the dark sheet";
        EXPECT_LE(plate.lightness(), outside.lightness() + 20);
        // The plate's corners are continuous ones, not a circle's quarter.
        QImage expected(area.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(outside);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // An alpha of 10 out of 255 is about 4 %. The reference is drawn over the colour
            // sampled outside the note, so it matches the grab without knowing the sheet's exact
            // ground.
            painter.fillPath(continuousRoundedRect(QRectF(expected.rect()), 8), QColor(255, 255, 255, 10));
        }
        // The points lie along the corner's curve, where a quarter circle of the same radius would
        // cover the pixels differently. One step of red is allowed for rounding.
        for (const QPoint corner : {QPoint(0, 7), QPoint(7, 0), QPoint(0, 4), QPoint(2, 2), QPoint(1, 5)}) {
            const QColor drawn = grab.pixelColor(area.topLeft() + corner);
            EXPECT_NEAR(drawn.red(), expected.pixelColor(corner).red(), 1) << corner.x() << "," << corner.y();
        }
        // Counts the pixels that differ from a spot on the bare plate; the first 10 columns are
        // left out so that the plate's edge does not count as ink.
        EXPECT_GT(inkPixels(grab, area.adjusted(10, 0, 0, 0), area.topLeft() + QPoint(5, area.height() / 2)), 30)
            << "symbol and text are drawn";
    }
    QPushButton *add = sheet->addWordButton();
    EXPECT_TRUE(add->isEnabled()) << "an empty list takes a first word";
    EXPECT_EQ(add->text(), symbolGlyph(QStringLiteral("plus.circle.fill")) + QStringLiteral("  Add Word in Gap"));
    // The accessible name leaves out the glyph that the visible text starts with, so a screen
    // reader does not meet a symbol character.
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add Word in Gap"));
    EXPECT_TRUE(captionSection(*view)->bulkApplyButton()->text().startsWith(symbolGlyph(QStringLiteral("square.on.square"))));
    EXPECT_EQ(QFontInfo(captionSection(*view)->bulkApplyButton()->font()).pixelSize(), 11) << "a small control";

    // The zoom's percentage sits on its own faint plate.
    QLabel *percentage = sheet->zoomPercentage();
    EXPECT_EQ(percentage->text(), QStringLiteral("100%"));
    const QRect badge(percentage->mapTo(sheet, QPoint(0, 0)), percentage->size());
    // One point just inside the badge and one just outside it, in the same row, so that the
    // surrounding ground cancels out of the comparison.
    const QColor inBadge = grab.pixelColor(badge.left() + 3, badge.center().y());
    const QColor besideBadge = grab.pixelColor(badge.left() - 2, badge.center().y());
    EXPECT_GE(inBadge.lightness(), besideBadge.lightness() + 8) << "white at 8 %";
    // Set in the state and not through the slider, to show that the label follows the state too.
    view->state().timelineZoomLevel = 1.25;
    view->stateDidChange();
    EXPECT_EQ(percentage->text(), QStringLiteral("125%"));

    // In the system font, not a typewriter face, and every digit of the same width.
    EXPECT_EQ(percentage->font().family(), QApplication::font().family());
    EXPECT_EQ(percentage->font().pixelSize(), 11);
    const QFontMetrics digits(percentage->font());
    // With digits of equal width the number does not jitter while the zoom changes.
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0'))) << digit;

    // The slider's ends and Reset, as a user drives them.
    struct Stop {
        // The slider counts in quarters: tick 1 is 25 %, 4 is 100 % and 16 is 400 %. Reset is
        // available at any tick shown here but 4.
        int tick;
        const char *shown;
        bool resettable;
    };
    // Tick 5 comes last on purpose of the click that follows: it leaves the zoom at 125 %, so
    // Reset is enabled and has something to undo.
    for (const Stop &stop : {Stop{1, "25%", true}, Stop{16, "400%", true}, Stop{4, "100%", false}, Stop{5, "125%", true}}) {
        SCOPED_TRACE(stop.shown);
        sheet->zoomSlider()->setValue(stop.tick);
        EXPECT_EQ(percentage->text(), QString::fromUtf8(stop.shown));
        EXPECT_EQ(sheet->zoomResetButton()->isEnabled(), stop.resettable);
    }
    QTest::mouseClick(sheet->zoomResetButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->state().timelineZoomLevel, 1.0);
    EXPECT_EQ(percentage->text(), QStringLiteral("100%"));
    EXPECT_FALSE(sheet->zoomResetButton()->isEnabled());
}

// Follows the card through its slide in both directions by stepping the clock to a point midway
// and then past the end.
TEST_F(CaptionApplyTest, ASelectedWordsCardComesDownAndFadesInAndLeavesTheSameWay)
{
    // Animations are switched on for this test; without them there would be no halfway state to
    // look at.
    const ScopedEffects motion(true);
    SteppedClock time;
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    CaptionWordTimelineEditor *timeline = sheet->timeline();
    // Clicks the third word, which selects it and brings up the card for it.
    QTest::mouseClick(timeline, Qt::LeftButton, {}, timeline->wordRect(timeline->words()[2]).center().toPoint());
    ASSERT_EQ(view->state().selectedCaptionWordIndex, 2);
    ASSERT_TRUE(sheet->wordCard());
    // The card sits inside a slot that animates its height, so the slot is reached as the card's
    // parent.
    auto *slot = qobject_cast<SlideFadeSlot *>(sheet->wordCard()->parentWidget());
    ASSERT_TRUE(slot);
    const int full = sheet->wordCard()->sizeHint().height();
    EXPECT_EQ(slot->height(), 0) << "the space opens from nothing";
    // The slot follows the clock on its next frame.
    time.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] { return slot->height() > 0; }, 1s));
    // Wide limits around the middle: the check is that the slot is under way after 100 ms, not
    // which easing curve it follows.
    EXPECT_GT(slot->height(), full / 5);
    EXPECT_LT(slot->height(), full * 4 / 5);
    EXPECT_LT(sheet->wordCard()->y(), 0) << "the card is still coming down from the top edge";
    // 220 ms after the start the slide is over, and the slot has exactly the height that the card
    // asks for.
    time.advance(120ms);
    ASSERT_TRUE(processEventsUntil([&] { return slot->height() == full; }, 1s));
    EXPECT_EQ(sheet->wordCard()->y(), 0);
    const QImage shown = sheet->grab().toImage();
    QLineEdit *field = sheet->wordCard()->textField();
    const QRect fieldArea(field->mapTo(sheet, QPoint(0, 0)), field->size());
    EXPECT_GT(inkPixels(shown, fieldArea.adjusted(2, 2, -2, -2), fieldArea.topLeft() + QPoint(3, 3)), 10)
        << "the word's text is drawn in its field";

    // Selecting nothing sends the card away the same way.
    CaptionSheet::selectCaptionWord(*view, std::nullopt);
    // The sheet lets go of the card at once, while the slot that holds it is still on screen and
    // closing.
    EXPECT_FALSE(sheet->wordCard());
    // The slot deletes itself at the end, so it is watched through a pointer that turns null then.
    QPointer<SlideFadeSlot> leaving = slot;
    time.advance(100ms);
    ASSERT_TRUE(processEventsUntil([&] { return leaving && leaving->height() < full; }, 1s));
    EXPECT_GT(leaving->height(), full / 5);
    EXPECT_LT(leaving->height(), full * 4 / 5);
    time.advance(120ms);
    EXPECT_TRUE(processEventsUntil([&] { return leaving.isNull(); }, 1s)) << "a card that has left is gone";
}

// Checks the look of the header by fonts, glyphs and sampled pixels, with typed text making the
// Apply button pending.
TEST_F(CaptionApplyTest, TheSheetsHeaderIsAHeadlineAProminentApplyRingedInOrangeWhilePendingAndAnXmark)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QLabel *title = nullptr;
    // Searches all labels by their text, as the title has no accessor here; a null result means
    // that the wording changed.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        title = label->text() == u"Edit Words and Timing" ? label : title;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold) << "the headline style";
    EXPECT_EQ(sheet->closeButton()->text(), symbolGlyph(QStringLiteral("xmark")));
    // Under the header, and upright between the windows' split and grouping actions.
    EXPECT_EQ(separatorHairlines(*sheet, sheet->grab().toImage()), 2);

    // Adds up the differences of the three channels: 0 for equal colours, 765 for black against
    // white.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QColor accent(10, 132, 255);
    // Typed text alone is enough to make Apply available and so to bring up its ring.
    sheet->textBlock()->editor()->setPlainText(caption.caption->fullText() + QStringLiteral(" extra"));
    ASSERT_TRUE(sheet->applyButton()->isEnabled());
    QApplication::processEvents();
    const QImage pending = sheet->applyButton()->grab().toImage();
    const int middle = pending.height() / 2;
    // Six in and four down lies on the button's fill, inside its edge and away from the middle
    // where the text is.
    EXPECT_LT(near(pending.pixelColor(6, 4), accent), 12) << "white on the accent";
    // The ring: the system orange at 0.9 over the sheet's dark ground, on the button's left edge.
    const QColor ring = pending.pixelColor(0, middle);
    EXPECT_GT(ring.red(), 200);
    // Red and green are compared as a ratio, because laying the orange over a dark ground dims
    // both by about the same factor; 159 to 255 is the orange's own proportion.
    EXPECT_NEAR(double(ring.green()) / ring.red(), 159.0 / 255, 0.08);
    EXPECT_LT(ring.blue(), 60);
}

// Checks the picture itself: colour where a word is spoken and plain background in the gaps.
TEST_F(CaptionApplyTest, TheSheetDrawsTheWordsAtTheirTimes)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    CaptionWordTimelineEditor *timeline = sheet->timeline();
    // Eight words 0.3 s apart ending at 2.35 s: a strip 2.65 × 400 points wide.
    EXPECT_EQ(timeline->width(), 1060);
    const QImage grab = timeline->grab().toImage();
    // All bars share one row, so the height taken from the first word serves for the others.
    const int y = int(timeline->wordRect(timeline->words()[0]).center().y());
    // 20 points from the right end lies well past the last word, which ends at 2.35 × 400 = 940 of
    // 1060 points.
    const QColor background = grab.pixelColor(timeline->width() - 20, y - 14);
    for (qsizetype i = 0; i < timeline->words().size(); ++i) {
        SCOPED_TRACE(i);
        const CaptionWordEditor &word = timeline->words()[i];
        const int inside = int(timeline->xForTime((word.start + word.end) / 2));
        // The gap between two words is 0.05 s, so 0.025 s after a word's end is its middle, 10
        // points from either bar.
        const int between = int(timeline->xForTime(word.end + 0.025));
        EXPECT_NE(grab.pixelColor(inside, y - 14), background) << "a bar at the word's time";
        // The last word has no neighbour and so no gap to sample.
        if (i + 1 < timeline->words().size()) {
            EXPECT_EQ(grab.pixelColor(between, y - 14), background) << "nothing between words";
        }
    }
}

// The window strip's scroll view is as high as the strip: its scroll bar lies over the strip's
// foot, and a strip wider than the sheet still scrolls.
TEST_F(CaptionApplyTest, TheWindowStripsScrollViewIsAsHighAsTheStrip)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // One window over all the words; the last index is inclusive, hence the count less one.
    view->state().captionRenderGroups = {{QUuid::createUuid(), 0, qint64(view->state().captionWords.size() - 1),
                                          CaptionRenderGroupAlignment::center}};
    // Zoomed to 400 % so that the strip becomes wider than the sheet and there is something to
    // scroll.
    view->state().timelineZoomLevel = 4;
    view->stateDidChange();
    QApplication::processEvents();
    CaptionRenderWindowsBlock *windows = sheet->findChild<CaptionRenderWindowsBlock *>();
    ASSERT_TRUE(windows);
    // The strip's parent is the scroll area's viewport, and the viewport's parent is the scroll
    // area.
    auto *scroll = qobject_cast<QScrollArea *>(windows->strip()->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->height(), 50);
    // The viewport must be as high as the scroll area: a scroll bar that took room of its own
    // would cut off the strip's foot.
    EXPECT_EQ(scroll->viewport()->height(), 50) << "the whole strip shows";
    EXPECT_EQ(windows->strip()->height(), 50);
    QScrollBar *bar = scroll->horizontalScrollBar();
    // Without a range the scrolling check below would pass at position 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_EQ(windows->strip()->x(), -bar->maximum()) << "the strip scrolls";
    EXPECT_EQ(windows->controlsRow()->y() - (scroll->y() + scroll->height()), 12) << "the control row right below";
}

// Takes an effect from the picker through the apply to the store, then a colour, then back to
// none, and last tries a caption that has lost its transcript.
TEST_F(CaptionApplyTest, EffectsApplyOnlyWhenTheyDiffer)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    auto *effects = view->findChild<CaptionEffectsBlock *>(QStringLiteral("CaptionEffectsBlock"));
    ASSERT_NE(effects, nullptr);
    EXPECT_FALSE(effects->applyButton()->isEnabled());
    EXPECT_FALSE(effects->colorControls()->isVisible());
    effects->presetPicker()->setCurrentIndex(effects->presetPicker()->findData(QStringLiteral("pulse_on_hit")));
    // Setting a combo box's index in code does not emit activated, which stands for a user's
    // choice, so the test emits it itself.
    emit effects->presetPicker()->activated(effects->presetPicker()->currentIndex());
    EXPECT_TRUE(effects->colorControls()->isVisible());
    // A preset starts without a colour, and the empty field is stored further down as no colour at
    // all.
    EXPECT_TRUE(effects->hexField()->text().isEmpty());
    EXPECT_TRUE(effects->applyButton()->isEnabled());
    QTest::mouseClick(effects->applyButton(), Qt::LeftButton);
    const QList<CaptionEffectPreset> stored = store.segment(caption.id)->caption->effects;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].preset, QStringLiteral("pulse_on_hit"));
    EXPECT_FALSE(stored[0].on_change_color);
    EXPECT_FALSE(effects->applyButton()->isEnabled()) << "nothing pending after the apply";
    EXPECT_EQ(effects->appliedLabel()->text(), QStringLiteral("Applied"));

    effects->chooseColor(Qt::red);
    // A colour from the picker is written as "#" and capital digits, while typed digits keep their
    // case and just gain the "#".
    EXPECT_EQ(view->state().captionEffectGroups[0].onChangeColor, QStringLiteral("#FF0000"));
    effects->hexField()->clear();
    QTest::keyClicks(effects->hexField(), QStringLiteral("ff8800"));
    EXPECT_EQ(view->state().captionEffectGroups[0].onChangeColor, QStringLiteral("#ff8800")) << "case kept";
    EXPECT_TRUE(effects->clearButton()->isVisible());

    // Index 0 is the entry for no effect; applying it empties the stored list and does not store a
    // blank preset.
    effects->presetPicker()->setCurrentIndex(0);
    emit effects->presetPicker()->activated(0);
    QTest::mouseClick(effects->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(store.segment(caption.id)->caption->effects.isEmpty()) << "None stores no effect";

    // A segment without a transcript gets the toast and no edit.
    store.segmentEdits().updateCaption(caption.id, QStringLiteral("plain"), std::nullopt);
    // There must be an effect waiting in the editor, so that the missing transcript is what stops
    // the write.
    view->state().captionEffectGroups = {{QUuid::createUuid(), QStringLiteral("ghost_in"), QString()}};
    CaptionWriteBack::applyCaptionEffects(*view);
    // The apply must not create a transcript just to have a place for the effect.
    EXPECT_FALSE(store.segment(caption.id)->caption);
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, CaptionWriteBack::missingTranscriptToast);
}

// The colour well shows every colour the caption's highlight draws (a name, eight digits, an "@"
// opacity, read by the one reader of colour texts, opaque in a well without an opacity control),
// and, by its own rule, digits with "#" at either end; white for anything else.
TEST_F(CaptionApplyTest, TheColourWellShowsWhatTheHighlightDraws)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    auto *effects = view->findChild<CaptionEffectsBlock *>(QStringLiteral("CaptionEffectsBlock"));
    ASSERT_NE(effects, nullptr);
    struct Case {
        const char *text;
        QColor shown;
    };
    const Case cases[] = {{"FF000080", QColor(255, 0, 0)}, {"red@0.9", QColor(255, 0, 0)},   {"Red", QColor(255, 0, 0)},
                          {"#0A0", QColor(0, 0xAA, 0)},   {"abc#", QColor(0xAA, 0xBB, 0xCC)}, {"##abc", QColor(0xAA, 0xBB, 0xCC)},
                          {"#ABCD", QColor(Qt::white)},  {"#tan#", QColor(Qt::white)},     {"0xFF0000", QColor(Qt::white)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The colour text is put straight into the state, so texts that the hex field might change
        // on typing can be tested as they are.
        view->state().captionEffectGroups = {{QUuid::createUuid(), QStringLiteral("karaoke_highlight"), QString::fromLatin1(c.text)}};
        view->stateDidChange();
        QPushButton *well = effects->colorWell();
        ASSERT_TRUE(well->isVisible());
        const QImage grab = well->grab().toImage();
        // The centre pixel is the well's fill, clear of its border.
        EXPECT_EQ(grab.pixelColor(grab.width() / 2, grab.height() / 2), c.shown);
    }
}

// The text block's Apply and the windows' split are the prominent actions of their rows; the
// confirmation and the group titles are small secondary texts.
TEST_F(CaptionApplyTest, TheSheetsProminentActionsAndItsSmallSecondaryCaptions)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    CaptionSheet::openWordsAndTimingSheet(*view);
    CaptionWordsAndTimingSheet *sheet = captionSection(*view)->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QColor accent(10, 132, 255);
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Each prominent action made available, beside a bordered one of its row.
    view->state().captionRenderGroups = {{QUuid::createUuid(), 0, qint64(view->state().captionWords.size() - 1),
                                          CaptionRenderGroupAlignment::center}};
    // A boundary inside the single window is selected; without one the split button would have
    // nothing to split.
    view->state().selectedCaptionWindowBoundaryIndex = 3;
    view->stateDidChange();
    CaptionRenderWindowsBlock *windows = sheet->findChild<CaptionRenderWindowsBlock *>();
    ASSERT_TRUE(windows);
    struct Case {
        const char *name;
        CaptionTextBlock *textBlock; // typed into first, when there is one
        QPushButton *prominent;
        QPushButton *bordered;
    };
    const Case cases[] = {
        {"text block in the inspector", captionSection(*view)->textBlock(), captionSection(*view)->textBlock()->applyButton(),
         captionSection(*view)->textBlock()->undoButton()},
        {"text block in the sheet", sheet->textBlock(), sheet->textBlock()->applyButton(), sheet->textBlock()->undoButton()},
        {"render windows", nullptr, windows->splitButton(), windows->autoGroupButton()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Typing makes the text block's Apply available; the windows' split already is, through
        // the selected boundary, so that row has no text block.
        if (c.textBlock)
            c.textBlock->editor()->setPlainText(caption.caption->fullText() + QStringLiteral(" extra"));
        QApplication::processEvents();
        ASSERT_TRUE(c.prominent->isEnabled());
        // Both buttons are sampled at the same spot on their fill, and the bordered one must be
        // clearly off the accent colour, so a row painted wholly in the accent would fail.
        EXPECT_LT(distance(c.prominent->grab().toImage().pixelColor(6, 4), accent), 12) << "white on the accent";
        EXPECT_GT(distance(c.bordered->grab().toImage().pixelColor(6, 4), accent), 60) << "bordered, not prominent";
    }
    EXPECT_EQ(sheet->appliedLabel()->font().pixelSize(), 10) << "the caption style";

    // The group titles: their brightest ink is the secondary label colour over the sheet, not white.
    const QImage grab = sheet->grab().toImage();
    const QColor ground = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
    const QColor secondary(235, 235, 245, 153);
    // The label colour has an alpha of 153 of 255, which is 0.6, and is mixed here with the
    // sheet's ground by hand. Red gives 235 × 0.6 + 25.5 × 0.4, about 151, so the result is a grey
    // far from white.
    const QColor expected = QColor::fromRgbF(secondary.redF() * secondary.alphaF() + ground.redF() * (1 - secondary.alphaF()),
                                             secondary.greenF() * secondary.alphaF() + ground.greenF() * (1 - secondary.alphaF()),
                                             secondary.blueF() * secondary.alphaF() + ground.blueF() * (1 - secondary.alphaF()));
    const QList<QGroupBox *> groups = sheet->findChildren<QGroupBox *>();
    ASSERT_EQ(groups.size(), 2);
    for (QGroupBox *group : groups) {
        SCOPED_TRACE(group->title().toStdString());
        const QPoint origin = group->mapTo(sheet, QPoint(0, 0));
        // Smoothed letters contain all shades between ground and text colour; the brightest pixel
        // is the one nearest to the full text colour.
        QColor brightest = ground;
        // Scans one text line's height and 120 points of width from the group's corner, which is
        // where its title stands.
        for (int y = origin.y(); y < origin.y() + QFontMetrics(group->font()).height(); ++y)
            for (int x = origin.x(); x < origin.x() + 120; ++x)
                if (grab.pixelColor(x, y).lightness() > brightest.lightness())
                    brightest = grab.pixelColor(x, y);
        EXPECT_LT(distance(brightest, expected), 45);
    }
}

// The caption's text is typed on a faint plate: the editor stands 6 points inside it, at least 72
// high, and shows the plate through its own ground instead of the style's field colour.
TEST_F(CaptionApplyTest, TheCaptionTextIsTypedOnAFaintPlate)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    // A fixed size, so that the sampled points fall on the same parts of the plate each time.
    view->resize(360, 900);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QPlainTextEdit *editor = captionSection(*view)->textBlock()->editor();
    QWidget *plate = editor->parentWidget();
    EXPECT_EQ(editor->geometry().topLeft(), QPoint(6, 6));
    // QRect's bottom is the last row inside the rectangle, one less than top plus height, hence
    // the extra 1.
    EXPECT_EQ(plate->height() - editor->geometry().bottom() - 1, 6);
    EXPECT_GE(editor->height(), 72);
    // Emptied so that no letters lie under the sampled points.
    editor->clear();
    QApplication::processEvents();
    const QImage grab = view->grab().toImage();
    const QPoint origin = plate->mapTo(view.get(), QPoint(0, 0));
    // Three samples: the ground 3 points above the plate, the plate's bare margin left of the
    // editor, and a spot within the editor near its lower right corner.
    const QColor ground = grab.pixelColor(origin + QPoint(plate->width() / 2, -3));
    const QColor ring = grab.pixelColor(origin + QPoint(3, plate->height() / 2));
    const QColor inside = grab.pixelColor(origin + QPoint(plate->width() - 20, plate->height() - 12));
    // White at 4 % over a channel: 30 becomes 30 + 225 × 0.04 = 39.
    const auto lifted = [&](int channel) { return channel + (255 - channel) * 0.04; };
    EXPECT_NEAR(ring.red(), lifted(ground.red()), 3) << "white at 4 % over the ground";
    EXPECT_NEAR(ring.blue(), lifted(ground.blue()), 3);
    EXPECT_LE(std::abs(inside.red() - ring.red()) + std::abs(inside.green() - ring.green()) + std::abs(inside.blue() - ring.blue()), 4)
        << "the editor shows the plate";
}

// The effect box as a user sees it: "Apply Effects" is ringed in the system orange at 0.9 only
// while there is something to apply, and keeps its place either way; the small labels are in the
// caption style; a caption without words says so in the callout style, 12 + 4 points under the
// header.
TEST_F(CaptionApplyTest, EffectsBoxRingsApplyInOrangeAndUsesTheTextStyles)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    auto *effects = view->findChild<CaptionEffectsBlock *>(QStringLiteral("CaptionEffectsBlock"));
    ASSERT_NE(effects, nullptr);
    QPushButton *apply = effects->applyButton();
    // Remembered before anything is pending; the button must keep exactly this place once the ring
    // appears.
    const QRect idle = apply->geometry();
    effects->presetPicker()->setCurrentIndex(effects->presetPicker()->findData(QStringLiteral("pulse_on_hit")));
    emit effects->presetPicker()->activated(effects->presetPicker()->currentIndex());
    QApplication::processEvents();
    ASSERT_TRUE(apply->isEnabled());
    EXPECT_EQ(apply->geometry(), idle) << "the ring takes no room of its own";

    // Takes a new picture on each call and returns the colour on the button's left edge and that
    // of the ground 3 points beside it.
    auto ringAndGround = [&] {
        const QImage grab = effects->grab().toImage();
        const QRect at = apply->geometry();
        return std::pair(grab.pixelColor(at.left(), at.center().y()), grab.pixelColor(at.left() - 3, at.center().y()));
    };
    const auto [ring, ground] = ringAndGround();
    const QColor orange(255, 159, 10);
    // Mixes one channel at 0.9 over the ground: the orange's 159 over a ground of 30 gives 143.1 +
    // 3, rounded to 146.
    auto blended = [&](int top, int under) { return int(std::lround(top * 0.9 + under * 0.1)); };
    EXPECT_NEAR(ring.red(), blended(orange.red(), ground.red()), 3);
    EXPECT_NEAR(ring.green(), blended(orange.green(), ground.green()), 3);
    EXPECT_NEAR(ring.blue(), blended(orange.blue(), ground.blue()), 3);

    // Back to no effect, which is what the caption has stored, so nothing is pending and the ring
    // has to go.
    effects->presetPicker()->setCurrentIndex(0);
    emit effects->presetPicker()->activated(0);
    QApplication::processEvents();
    ASSERT_FALSE(apply->isEnabled());
    const auto [idleRing, idleGround] = ringAndGround();
    EXPECT_GT(std::abs(idleRing.green() - ring.green()) + std::abs(idleRing.blue() - ring.blue()), 40)
        << "no orange while nothing is pending";

    // A preset is chosen again because the colour controls, and with them the colour's label, are
    // shown only while there is one.
    effects->presetPicker()->setCurrentIndex(effects->presetPicker()->findData(QStringLiteral("ghost_in")));
    emit effects->presetPicker()->activated(effects->presetPicker()->currentIndex());
    for (const QString &title : {QStringLiteral("Preset"), QStringLiteral("Color (Optional)")}) {
        SCOPED_TRACE(title.toStdString());
        const QList<QLabel *> labels = effects->findChildren<QLabel *>();
        // Labels are found by their text; the assert after this keeps a missing one from being
        // dereferenced.
        const auto found = std::find_if(labels.cbegin(), labels.cend(), [&](QLabel *label) { return label->text() == title; });
        ASSERT_NE(found, labels.cend());
        EXPECT_EQ((*found)->font().pixelSize(), 10);
        EXPECT_EQ((*found)->font().weight(), QFont::Normal);
    }

    // The words are removed from the working state only, which is enough to bring up the note.
    view->state().captionWords.clear();
    view->stateDidChange();
    QApplication::processEvents();
    QLabel *noWords = effects->noWordsLabel();
    ASSERT_TRUE(noWords->isVisible());
    EXPECT_EQ(noWords->font().pixelSize(), 12);
    // Measured from the label's contents, so the note's own margin of 4 counts as part of the
    // distance.
    const QPoint textTop = noWords->mapTo(effects, noWords->contentsRect().topLeft());
    EXPECT_EQ(textTop.y() - apply->geometry().bottom() - 1, 16) << "12 points of padding, then 4 of the note's own";
}

// The Apply button of the effect box is on only while the editor stands for other presets than
// the stored ones in their normal form: blanks around the name and a missing "#" make no change.
TEST_F(CaptionApplyTest, OnlyARealDifferenceFromTheStoredEffectIsPending)
{
    const SegmentModel caption = segmentOf(AssetModelType::caption, 3);
    CaptionTranscriptModel withEffect = *caption.caption;
    withEffect.effects = {CaptionEffectPreset{QStringLiteral("pulse_on_hit"), QStringLiteral("#ff8800")}};
    // The effect is stored before the inspector opens, which then starts from a caption with
    // something to compare against.
    store.segmentEdits().updateCaption(caption.id, withEffect.fullText(), withEffect);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(*store.segment(caption.id));
    auto *effects = view->findChild<CaptionEffectsBlock *>(QStringLiteral("CaptionEffectsBlock"));
    ASSERT_NE(effects, nullptr);
    struct Case {
        const char *name;
        QString preset;
        QString colour;
        bool pending;
    };
    // The first three rows mean the same effect once blanks are trimmed and the "#" is added. The
    // row without a preset has to stay last: the click after the loop applies it and expects an
    // empty list in the store.
    const Case cases[] = {{"as stored", QStringLiteral("pulse_on_hit"), QStringLiteral("#ff8800"), false},
                          {"blanks around the name", QStringLiteral("  pulse_on_hit\n"), QStringLiteral("#ff8800"), false},
                          {"the colour without its #", QStringLiteral("pulse_on_hit"), QStringLiteral(" ff8800 "), false},
                          {"another colour", QStringLiteral("pulse_on_hit"), QStringLiteral("#ff8801"), true},
                          {"another preset", QStringLiteral("ghost_in"), QStringLiteral("#ff8800"), true},
                          {"no preset", QString(), QString(), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->state().captionEffectGroups = {{QUuid::createUuid(), c.preset, c.colour}};
        view->stateDidChange();
        // The function and the button are checked side by side, so a button that misses a state
        // change is caught even when the comparison is right.
        EXPECT_EQ(CaptionWriteBack::hasPendingCaptionEffectChanges(*view), c.pending);
        EXPECT_EQ(effects->applyButton()->isEnabled(), c.pending);
    }
    // Right after an apply nothing is pending.
    QTest::mouseClick(effects->applyButton(), Qt::LeftButton);
    // The apply stored no effect, and the editor's blank preset must count as equal to that.
    EXPECT_TRUE(store.segment(caption.id)->caption->effects.isEmpty());
    EXPECT_FALSE(CaptionWriteBack::hasPendingCaptionEffectChanges(*view));
}

// Follows the confirmation in the effect box through fade in, standing time and fade out by the
// amount of ink on screen.
TEST_F(CaptionApplyTest, AppliedFadesInAndOutOverAFifteenthOfASecondEach)
{
    // Animations on and time by hand: the label's strength can then be read at exact moments.
    const ScopedEffects motion(true);
    SteppedClock time;
    const SegmentModel caption = segmentOf(AssetModelType::caption);
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(caption);
    auto *effects = view->findChild<CaptionEffectsBlock *>(QStringLiteral("CaptionEffectsBlock"));
    ASSERT_NE(effects, nullptr);
    effects->presetPicker()->setCurrentIndex(effects->presetPicker()->findData(QStringLiteral("ghost_out")));
    emit effects->presetPicker()->activated(effects->presetPicker()->currentIndex());
    QTest::mouseClick(effects->applyButton(), Qt::LeftButton);
    InspectorFadingMessage *applied = effects->appliedLabel();
    ASSERT_TRUE(applied->isVisible());
    // How far the label's pixels stand from its background: no text, faint text, full text.
    const auto ink = [&] {
        // Grabs the view and not the label, so the text is seen as it is blended with what lies
        // behind it.
        const QImage grab = view->grab(QRect(applied->mapTo(view.get(), QPoint(0, 0)), applied->size())).toImage();
        // The corner pixel stands for the background; the text does not reach that far.
        const QColor base = grab.pixelColor(0, 0);
        int sum = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QColor c = grab.pixelColor(x, y);
                sum += std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue());
            }
        return sum;
    };
    EXPECT_LT(ink(), 50) << "the text starts out transparent";
    // The steps are 75 ms to a point within the fade and then 100 ms to be past its end. The same
    // pair is used again for the fade out.
    time.advance(75ms);
    const int halfway = ink();
    time.advance(100ms);
    const int full = ink();
    // Makes sure that there is real text to measure, as the fractions of it would mean little if
    // the label were nearly empty.
    EXPECT_GT(full, 2000);
    EXPECT_GT(halfway, full / 5);
    EXPECT_LT(halfway, full * 4 / 5) << "half way through the fade in";

    // The clock now stands at 1.275 s since the click. The state's message is gone, but the label
    // has just begun to fade and must still be visible.
    time.advance(1100ms); // past the 1.25 s of the confirmation
    EXPECT_FALSE(view->state().effectsAppliedMessage);
    EXPECT_TRUE(applied->isVisible()) << "the text stays while it fades out";
    time.advance(75ms);
    const int fading = ink();
    EXPECT_GT(fading, full / 5);
    EXPECT_LT(fading, full * 4 / 5) << "half way through the fade out";
    time.advance(100ms);
    // Hidden and not merely transparent, so that the layout closes the space.
    EXPECT_TRUE(processEventsUntil([&] { return applied->isHidden(); }, 1s)) << "gone, taking no room";
}

// Gives the first caption a distinctive look, applies it to the rest of its track, and checks what
// is copied, what is left alone and how it is undone.
TEST_F(CaptionApplyTest, BulkStyleCopiesTheLookOntoTheTracksOtherCaptionsInOneUndoStep)
{
    const SegmentModel source = segmentOf(AssetModelType::caption);
    store.perform(QStringLiteral("Style"), {source.id}, {}, [&](EditorTransaction &transaction) {
        transaction.updateSegment(source.id, [](SegmentModel &segment) {
            // An absent value is part of the look too: the targets must lose their font size and
            // not keep their own.
            segment.fontSize.reset();
            segment.fontColorHex = QStringLiteral("#FF00FF");
            // Set on the source precisely so that its absence on the targets means something.
            segment.glowRadius = 9;
            segment.transform.transformY = 0.4;
            segment.caption->effects = {{QStringLiteral("ghost_in"), QStringLiteral("#00FF00")}};
        });
    });
    // A copy of a text segment from before the apply, to be compared as a whole afterwards.
    const SegmentModel title = segmentOf(AssetModelType::text);
    // Opened on the segment as it is after the styling, which is what the button copies from.
    std::unique_ptr<SegmentInspectorView> view = inspectorOf(*store.segment(source.id));
    QPushButton *bulk = captionSection(*view)->bulkApplyButton();
    EXPECT_TRUE(bulk->isEnabled());
    QTest::mouseClick(bulk, Qt::LeftButton);
    EXPECT_EQ(store.lastPerformedActionLabel(), CaptionBulkStyle::actionLabel);
    // The source is caption 0; the targets are the nine others on its track.
    for (qsizetype i = 1; i < 10; ++i) {
        SCOPED_TRACE(i);
        const SegmentModel target = segmentOf(AssetModelType::caption, i);
        EXPECT_FALSE(target.fontSize);
        EXPECT_EQ(target.fontColorHex, QStringLiteral("#FF00FF"));
        EXPECT_FALSE(target.glowRadius) << "glow is never copied";
        EXPECT_EQ(target.transform.transformY, 0.4);
        EXPECT_EQ(target.caption->effects.size(), 1);
        EXPECT_EQ(target.caption->words.size(), 8) << "the transcript's words stay";
    }
    EXPECT_EQ(*store.segment(title.id), title) << "other segment types are untouched";
    // A single undo for all nine targets. Its result arrives through the event loop, so one target
    // is awaited and then all of them are checked.
    store.history().undo();
    EXPECT_TRUE(processEventsUntil(
        [&] { return segmentOf(AssetModelType::caption, 5).fontColorHex != QStringLiteral("#FF00FF"); }, 10s));
    for (qsizetype i = 1; i < 10; ++i)
        EXPECT_TRUE(segmentOf(AssetModelType::caption, i).caption->effects.isEmpty()) << "one undo restores every target";

    // While the canvas is in playback mode the bulk action must not be offered, although the same
    // caption allowed it before.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    EXPECT_FALSE(CaptionBulkStyle::isBulkApplyEnabled(*view));
}

} // namespace
} // namespace quorvel::testing
