#include "SectionStoreFixture.h"

#include "shared/config/LaunchEnvironment.h"

namespace quorvel::testing {
namespace {

using InspectorHookDrivesSheetsTest = SectionStoreFixture;

QStringList wordTexts(const QList<CaptionWordModel> &words)
{
    QStringList texts;
    for (const CaptionWordModel &word : words)
        texts.append(word.text.trimmed());
    return texts;
}

QStringList wordTexts(const QList<CaptionWordEditor> &editors)
{
    QStringList texts;
    for (const CaptionWordEditor &editor : editors)
        texts.append(editor.text.trimmed());
    return texts;
}

// The in-app suites open the words-and-timing sheet, type a quick draft and apply it through the
// hook alone: the draft becomes the caption's words in the project on disk, the sheet's snapshot
// is taken again and "Applied" shows.
TEST_F(InspectorHookDrivesSheetsTest, TheHookAppliesACaptionDraftAsTheSheetsApplyDoes)
{
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    const SegmentModel caption = segmentOf(AssetModelType::caption, 2);
    select(caption);
    SegmentInspectorView view(store, stored(caption.id), hook);
    showInspector(view);
    ASSERT_EQ(hook->installationToken, view.hookInstallationToken());

    hook->triggerOpenWordsAndTimingModal();
    EXPECT_TRUE(hook->currentWordsAndTimingModalPresented());
    ASSERT_EQ(hook->currentCaptionWords().size(), 8);
    hook->setCaptionQuickTextDraft(QStringLiteral("one two three four five six seven eight"));
    EXPECT_TRUE(view.state().captionWordsTextDraftDirty);
    hook->triggerApplyWordsAndTimingModalEdits();

    const QStringList typed = QStringLiteral("one two three four five six seven eight").split(QLatin1Char(' '));
    ASSERT_TRUE(stored(caption.id).caption);
    EXPECT_EQ(wordTexts(stored(caption.id).caption->words), typed);
    EXPECT_EQ(wordTexts(hook->currentCaptionWords()), typed);
    ASSERT_TRUE(view.state().wordsAndTimingModalSnapshot);
    EXPECT_EQ(wordTexts(view.state().wordsAndTimingModalSnapshot->words), typed) << "the snapshot is taken again";
    EXPECT_EQ(view.state().wordsAndTimingAppliedMessage, QStringLiteral("Applied"));
    EXPECT_TRUE(hook->currentWordsAndTimingModalPresented()) << "applying leaves the sheet open";
    hook->setWordsAndTimingModalPresented(false);
    EXPECT_FALSE(hook->currentWordsAndTimingModalPresented());

    saveAndSettle();
    const std::optional<SegmentModel> reopenedCaption = segmentIn(reopened(), caption.id);
    ASSERT_TRUE(reopenedCaption && reopenedCaption->caption);
    EXPECT_EQ(wordTexts(reopenedCaption->caption->words), typed);
}

// With "--run-tests" the hook opens the asset picker without a window and reports it presented
// until the pick links the asset; the segment's reads follow.
TEST_F(InspectorHookDrivesSheetsTest, TheHookOpensThePickerWithoutAWindowAndReadsTheSegment)
{
    // Launched for the in-app tests until the end of this test, also when it stops early.
    struct RunTestsLaunch {
        RunTestsLaunch()
        {
            LaunchEnvironment::setArgumentsOverride(QStringList{QStringLiteral("quorvel"), QStringLiteral("--run-tests")});
        }
        ~RunTestsLaunch() { LaunchEnvironment::setArgumentsOverride(std::nullopt); }
    } launch;
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    const SegmentModel clip = segmentOf(AssetModelType::video, 4);
    select(clip);
    {
        SegmentInspectorView view(store, stored(clip.id), hook);
        showInspector(view);
        EXPECT_EQ(hook->currentAssetPath(), QStringLiteral("shot.mp4"));
        EXPECT_DOUBLE_EQ(hook->currentTargetStart(), clip.targetStart);
        EXPECT_DOUBLE_EQ(hook->currentDurationSeconds(), clip.duration);
        EXPECT_FALSE(hook->currentAssetPickerPresented());
        EXPECT_FALSE(hook->triggerSelectAssetFromPicker) << "filled only by opening the picker";

        hook->triggerAssetPickerOpen();
        EXPECT_TRUE(hook->currentAssetPickerPresented());
        ASSERT_TRUE(hook->triggerSelectAssetFromPicker);
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible() && window->windowTitle() == QStringLiteral("Select Asset"));
        hook->triggerSelectAssetFromPicker(plainShot);
        EXPECT_FALSE(hook->currentAssetPickerPresented());
        EXPECT_EQ(stored(clip.id).assetKey, plainShot.assetKey);
        EXPECT_EQ(performs(QStringLiteral("Update Asset")), 1);
        EXPECT_EQ(hook->currentAssetPath(), QStringLiteral("plain.mp4"));
    }
    EXPECT_TRUE(hook->isEmpty());
    EXPECT_FALSE(hook->installationToken);
}

} // namespace
} // namespace quorvel::testing
