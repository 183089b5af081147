/*
 * Drives a sensor from a host state file in a scratch folder to a fake agent on a socket, and
 * checks when it reads, what it reports and what reaches the panel model. Tests change the host by
 * rewriting the file with showHost. Time is a manual clock, so delays pass when a test advances
 * it, while event processing and socket replies still take real time. Tests of scheduling use
 * scheduleRefresh or start and count consumed generations; tests of reporting run refresh directly
 * and count the agent's calls.
 */
#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensor.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/ManualClock.h"
#include "tests/QuorvelDazovUreZezazadi/host/HostTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>

#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;
using testing::runTask;

class FCPSensorTest : public ::testing::Test {
protected:
    FCPSensorTest() { QDir().mkpath(scratch.filePath("Show.fcpbundle")); }

    // Without a project name the host shows a library and an event but no project. The pid is the
    // test's own, so it names a running process, and the bundle folder is made so that the library
    // path exists.
    void showHost(const QString &libraryName, const QString &projectName = {})
    {
        FinalCutHostState state;
        state.pid = ::getpid();
        state.libraryPath = scratch.filePath(libraryName + QStringLiteral(".fcpbundle"));
        QDir().mkpath(state.libraryPath);
        state.libraryName = libraryName;
        state.eventName = QStringLiteral("Day 1");
        state.projectName = projectName;
        state.sequenceDurationSeconds = 12;
        state.playheadSeconds = 1.5;
        state.write(statePath());
    }
    QString statePath() const { return scratch.filePath("host-state.json"); }
    std::size_t reports() const { return panel.broker.calls("sensorReport").size(); }
    // Moves the clock and lets the sensor's main-thread work run.
    void advance(Clock::Duration by)
    {
        // The clock moves first, then events run for 30 ms of real time, as the condition is never
        // true. A timer set while those events run counts from the new time, so a beat and the
        // delay it starts need two separate calls.
        clock->advance(by);
        processEventsUntil([] { return false; }, 30ms);
    }
    bool readsReach(std::uint64_t count)
    {
        // This waits in real time and does not move the clock. The count is a lower bound, so
        // tests that must rule out an extra read compare the generation exactly afterwards.
        return processEventsUntil(
            [&] { return sensor.lastConsumedGeneration() >= count && !sensor.hasPendingRefresh(); }, 5s);
    }

    // The sensor comes last because its initialiser uses the scratch path, the clock and the
    // panel. It is also destroyed first, while the model and client it refers to still exist.
    testing::ScratchDir scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    testing::PanelOverSocket panel;
    FCPSensor sensor{panel.model, panel.client, std::make_shared<FCPHostReader>(statePath(), clock), clock};
};

TEST_F(FCPSensorTest, BurstsCollapseIntoOneReadAfterTheDebounce)
{
    showHost("Show", "Cut");
    // Requests arrive at 0, 20 and 50 ms. At 110 ms there must be no read yet, and at 120 ms there
    // must be one.
    sensor.scheduleRefresh();
    advance(20ms);
    sensor.scheduleRefresh();
    advance(30ms);
    sensor.scheduleRefresh();
    advance(60ms);
    EXPECT_EQ(sensor.lastConsumedGeneration(), 0u);
    advance(10ms);
    ASSERT_TRUE(readsReach(1));
    // The sensor was never started, so no heartbeat interferes: a second read in this half second
    // could come only from one of the collapsed requests.
    advance(500ms);
    EXPECT_EQ(sensor.lastConsumedGeneration(), 1u);
    EXPECT_EQ(sensor.readout().playheadSummary, QStringLiteral("1.500s"));
    EXPECT_EQ(panel.model.playheadMentionSyntax(), QStringLiteral("[playhead: 1.500s]"));
    // The whole readout reaches the panel model, which the views observe.
    const FCPSensorReadout &readout = sensor.readout();
    EXPECT_EQ(panel.model.hostSummary(), QStringLiteral("Final Cut Pro"));
    EXPECT_EQ(panel.model.hostSummary(), readout.hostSummary);
    EXPECT_EQ(panel.model.timelineSummary(), readout.timelineSummary);
    EXPECT_EQ(panel.model.projectNameSummary(), QStringLiteral("Cut"));
    EXPECT_FALSE(panel.model.sdkDiagnosticsText().isEmpty());
    EXPECT_EQ(panel.model.sdkDiagnosticsText(), readout.sdkDiagnosticsText);
}

TEST_F(FCPSensorTest, HeartbeatBeatsEverySecondAndEveryFourWhileATurnRuns)
{
    showHost("Show");
    sensor.start();
    sensor.start();  // one heartbeat only
    // In clock time, the first read comes at 120 ms, the beat at 1000 and its read at 1120.
    // Sending starts there, yet the next beat still comes at 2000, with its read at 2120. Nothing
    // new is read by 4000, and the four-second beat at 6000 is read at 6120.
    advance(120ms);
    ASSERT_TRUE(readsReach(1));
    advance(880ms);
    advance(120ms);
    ASSERT_TRUE(readsReach(2));
    panel.model.setIsSending(true);
    advance(880ms);  // this beat still waited the idle second; the next one waits four
    advance(120ms);
    ASSERT_TRUE(readsReach(3));
    advance(1880ms);
    EXPECT_EQ(sensor.lastConsumedGeneration(), 3u);
    advance(2s);  // the beat four seconds after the last one
    advance(120ms);
    ASSERT_TRUE(readsReach(4));
    sensor.stop();
    sensor.stop();
    // Ten seconds would hold at least two beats even at the slow rate, so an unchanged generation
    // shows that stop ended the heartbeat.
    advance(10s);
    EXPECT_EQ(sensor.lastConsumedGeneration(), 4u);
}

TEST_F(FCPSensorTest, WithoutAReadRetriesBackOffThenTheFallbackRuns)
{
    FCPPanelFocus focus(panel.model, panel.client);
    sensor.setPanelFocus(&focus);
    // No host state has been written, so this refresh finds nothing to read and starts the
    // retries.
    runTask(sensor.refresh());
    EXPECT_TRUE(sensor.readout().isFinalCutContextStale);
    EXPECT_EQ(sensor.readout().sdkDiagnosticsText,
              QStringLiteral("No Final Cut read (host not ready or the probe timed out)."));
    EXPECT_EQ(panel.model.sdkDiagnosticsText(),
              QStringLiteral("No Final Cut read (host not ready or the probe timed out)."));
    EXPECT_TRUE(panel.model.isFinalCutContextStale());
    for (int retry = 1; retry <= 8; ++retry) {
        SCOPED_TRACE(retry);
        EXPECT_EQ(sensor.initialReadRetryCount(), retry);
        // The wait grows by 500 ms with each retry: the first comes after 500 ms, the second after
        // 1000, the eighth after 4000. Stopping 1 ms short checks that a retry does not come
        // early.
        advance(500ms * retry - 1ms);
        EXPECT_EQ(sensor.initialReadRetryCount(), retry);
        advance(1ms);
        // After the eighth wait the count is no longer followed; the fallback, one request to
        // discover open libraries, is what must appear.
        if (retry < 8) {
            ASSERT_TRUE(processEventsUntil([&] { return sensor.initialReadRetryCount() == retry + 1; }, 2s));
        }
    }
    ASSERT_TRUE(processEventsUntil([&] { return panel.broker.calls("discoverOpenLibraries").size() == 1; }, 2s));
}

TEST_F(FCPSensorTest, ReportsNewLibrariesAndProjectsAndSteadyStateAtMostEveryFiveSeconds)
{
    showHost("Show");
    runTask(sensor.refresh());
    ASSERT_EQ(reports(), 1u);
    const auto sent = nlohmann::json::parse(panel.broker.calls("sensorReport").front().requestData.toStdString());
    EXPECT_FALSE(sent.contains("accessToken"));
    EXPECT_FALSE(sent["intent"]["sensorReport"]["_0"].contains("affirmativeProject"));
    // Before any bind the report carries the binding's own workspace folder.
    EXPECT_TRUE(QString::fromStdString(sent["intent"]["sensorReport"]["_0"]["workspacePath"])
                    .endsWith(QStringLiteral("_library/workspace")));

    // At 4 s the unchanged library is held back, and at 5 s it is reported again. Refresh is run
    // directly, so no debounce shifts these times.
    clock->advance(4s);
    runTask(sensor.refresh());
    EXPECT_EQ(reports(), 1u);
    clock->advance(1s);
    runTask(sensor.refresh());
    EXPECT_EQ(reports(), 2u);

    // The clock has not moved since the last report, so a newly opened project is reported at
    // once, without waiting out the five seconds.
    showHost("Show", "Cut");
    runTask(sensor.refresh());
    ASSERT_EQ(reports(), 3u);
    const auto withProject = nlohmann::json::parse(panel.broker.calls("sensorReport").back().requestData.toStdString());
    EXPECT_EQ(withProject["intent"]["sensorReport"]["_0"]["affirmativeProject"]["projectName"], "Cut");
    clock->advance(10s);
    runTask(sensor.refresh());
    EXPECT_EQ(reports(), 3u);  // same library, same project
}

TEST_F(FCPSensorTest, FailedReportsShowOneNoteEveryThirtySeconds)
{
    showHost("Show");
    panel.scriptAnswer("sensorReport", R"({"success":false,"errorText":"Agent busy."})");
    runTask(sensor.refresh());
    EXPECT_EQ(panel.model.lastActionNote(), QStringLiteral("Project auto-detect failed: Agent busy."));
    // Clearing the note makes a repeat visible. The refreshes at 10 and 20 s must leave it empty,
    // and the one at 30 s must write it again.
    panel.model.setLastActionNote(QString());
    for (int step = 0; step < 2; ++step) {
        clock->advance(10s);
        runTask(sensor.refresh());
    }
    EXPECT_EQ(reports(), 3u);  // each refresh reports again
    EXPECT_EQ(panel.model.lastActionNote(), QString());
    clock->advance(10s);
    runTask(sensor.refresh());
    EXPECT_EQ(panel.model.lastActionNote(), QStringLiteral("Project auto-detect failed: Agent busy."));
}

TEST_F(FCPSensorTest, ASensorClosedMidReportTouchesThePanelNoMore)
{
    struct Case {
        const char *name;
        const char *lateAnswer;
    };
    const Case cases[] = {
        {"a failed report", R"({"success":false,"errorText":"Agent busy."})"},
        {"a patch", R"({"success":true,"patch":{"libraries":{"libraries":[],"isLoading":true}}})"},
    };
    showHost("Show");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.hold("sensorReport");
        // The agent keeps the calls of earlier rows, so the rows compare against a count taken at
        // their start. The fixture's own sensor is not started here and adds none.
        const std::size_t before = reports();
        auto closing = std::make_unique<FCPSensor>(panel.model, panel.client,
                                                   std::make_shared<FCPHostReader>(statePath(), clock), clock);
        closing->start();  // its first debounced refresh reads the host and reports the library
        advance(130ms);
        ASSERT_TRUE(processEventsUntil([&] { return reports() == before + 1; }, 5s));
        const QString noteBefore = panel.model.lastActionNote();
        const bool loadingBefore = panel.model.isLoadingLibraries();

        // The sensor is destroyed while its report still waits for an answer. The late failure
        // would set the note and the late patch would set the loading flag, so both are compared
        // with their values from before.
        closing.reset();
        panel.broker.calls("sensorReport").back().reply({QByteArray(c.lateAnswer)});
        advance(200ms);
        EXPECT_EQ(panel.model.lastActionNote(), noteBefore);
        EXPECT_EQ(panel.model.isLoadingLibraries(), loadingBefore);
        EXPECT_EQ(reports(), before + 1);  // and no heartbeat of the closed sensor reads or reports again
        advance(5s);
        EXPECT_EQ(reports(), before + 1);
    }
}

TEST_F(FCPSensorTest, AnotherLibraryIsNotReportedWhileThePickStands)
{
    FCPPanelFocus focus(panel.model, panel.client);
    sensor.setPanelFocus(&focus);
    QDir().mkpath(scratch.filePath("Picked.fcpbundle"));
    // The user's pick sends the one bindLibrary call expected below. The host then shows a
    // different library, which may update the readout but must neither be reported nor cause a
    // second bind.
    runTask(focus.bind(scratch.filePath("Picked.fcpbundle"), {}, true, std::nullopt, 0, true));
    showHost("Show");
    runTask(sensor.refresh());
    EXPECT_EQ(reports(), 0u);
    EXPECT_EQ(panel.broker.calls("bindLibrary").size(), 1u);
    EXPECT_EQ(sensor.readout().hostSummary, QStringLiteral("Final Cut Pro"));
}

} // namespace
} // namespace quorvel
