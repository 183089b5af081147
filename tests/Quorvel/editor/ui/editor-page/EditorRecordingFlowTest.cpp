/*
 * Drives the recording flow from the microphone question to the two sheets it can raise, and reads
 * back which window the page's sheets hold. The test answers the question by hand through a
 * one-shot value, so it can look at the flow while the question is still open. Toasts the flow
 * asks for land in a list, where their text and seconds can be read.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "Quorvel/editor/ui/editor-page/EditorRecordingFlow.h"
#include "platform/foundation/OneShot.h"
#include "tests/testkit/TestEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The recording flow on a plain page's sheets over a real store; the microphone's answer is the
// test's, and the toasts it asks for are kept.
class EditorRecordingFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.resize(900, 600);
        page.show();
        QCoreApplication::processEvents();
    }

    EditorRecordingFlow::Inputs inputs()
    {
        EditorRecordingFlow::Inputs made;
        made.projectViewModel = model;
        // Reads the member when it is called, so a one-shot assigned later in a test is the one
        // waited on.
        made.microphonePermission = [this] { return answer.wait(); };
        made.presentToast = [this](const QString &message, double seconds) { toasts.append({message, seconds}); };
        return made;
    }

    EditorStore store;
    std::shared_ptr<ProjectViewModel> model = std::make_shared<ProjectViewModel>();
    QWidget page;
    EditorPageSheets sheets{page, store, {model}};
    OneShot<bool> answer;
    QList<std::pair<QString, double>> toasts;
    // Declared last because members are built in order: inputs() reads model, and its lambdas
    // reach answer and toasts.
    EditorRecordingFlow flow{store, sheets, inputs()};
};

TEST_F(EditorRecordingFlowTest, TheModalOpensOnlyOnceTheMicrophoneIsAllowed)
{
    struct Case {
        const char *name;
        bool granted;
        bool modal;
        int toasts;
    };
    // The refused row runs first and leaves no sheet behind, so both rows begin without the modal.
    for (const Case &row : {Case{"refused", false, false, 1}, Case{"allowed", true, true, 0}}) {
        SCOPED_TRACE(row.name);
        answer = OneShot<bool>();
        toasts.clear();
        flow.start();
        EXPECT_FALSE(flow.showsDraftModal()) << "nothing shows while the question is open";
        answer.resume(row.granted);
        // Either outcome ends the wait, so a wrong one fails in the comparisons below instead of
        // running into the timeout.
        ASSERT_TRUE(processEventsUntil([&] { return flow.showsDraftModal() || !toasts.isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(flow.showsDraftModal(), row.modal);
        EXPECT_EQ(toasts.size(), row.toasts);
        if (row.modal) {
            ASSERT_TRUE(sheets.window());
            EXPECT_EQ(sheets.window()->objectName(), QStringLiteral("EditorRecordingDraft"));
        } else {
            // value(0) gives an empty pair when no toast came, where an index would go past the
            // end.
            EXPECT_EQ(toasts.value(0).first, QStringLiteral("Please allow microphone access and try again."));
            EXPECT_FALSE(sheets.window());
        }
    }
}

TEST_F(EditorRecordingFlowTest, TheCountdownsCancelAndARefusedStartCloseTheSheet)
{
    AudioRecordingPreparation preparation;
    flow.presentCountdown(preparation);
    EXPECT_TRUE(flow.showsCountdown());
    ASSERT_TRUE(sheets.window());
    EXPECT_EQ(sheets.window()->objectName(), QStringLiteral("EditorRecordingCountdown"));
    flow.countdownCancel();
    EXPECT_FALSE(flow.showsCountdown());
    // The flag has dropped by now, but the window may need further turns to go.
    EXPECT_TRUE(processEventsUntil([&] { return !sheets.window(); }));

    // A start the store refuses is told for 2.5 s, and no recording runs.
    flow.presentCountdown(preparation);
    flow.countdownComplete();
    EXPECT_FALSE(flow.showsCountdown());
    EXPECT_FALSE(store.recording().audioRecordingState());
    // The list holds the whole test's toasts, so a count of one also shows that the cancelled
    // countdown raised none.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_DOUBLE_EQ(toasts[0].second, 2.5);
    EXPECT_TRUE(processEventsUntil([&] { return !sheets.window(); }));
}

} // namespace
} // namespace quorvel::testing
