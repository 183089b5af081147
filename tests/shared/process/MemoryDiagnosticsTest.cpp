/*
 * Checks how a process's memory figures are read, compared, encoded as JSON and written to the
 * log. Fixed status text pins down the parsing, then live, ended and invalid process ids go
 * through the same snapshot call. The logging tests clear the application log first and read back
 * the lines of the RuntimeSupport category, so their expectations depend on the order of the
 * calls.
 */
#include "shared/process/MemoryPressureLogger.h"
#include "shared/process/SystemDetectorService.h"

#include "tests/shared/process/MediaToolTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

using Snapshot = SystemDetectorService::ProcessMemorySnapshot;

TEST(MemoryDiagnostics, FigureText)
{
    // 1572864 is 1.5 * 1024 * 1024, so a megabyte is counted in binary units. Zero is a real
    // figure and stays apart from an absent one.
    EXPECT_EQ(MemoryPressureLogger::memoryFigureText(1572864), "1.5MB");
    EXPECT_EQ(MemoryPressureLogger::memoryFigureText(0), "0.0MB");
    EXPECT_EQ(MemoryPressureLogger::memoryFigureText(std::nullopt), "unknown");
}

TEST(MemoryDiagnostics, StatusFiguresMapToTheSnapshot)
{
    const QByteArray status = "Name:\tsleep\nVmHWM:\t    2048 kB\nVmSize:\t    8192 kB\nVmRSS:\t    1024 kB\n"
                              "RssAnon:\t     512 kB\nVmSwap:\t      64 kB\n";
    const std::optional<Snapshot> snapshot = SystemDetectorService::snapshotFromStatus(status);
    ASSERT_TRUE(snapshot);
    // A kB in the status text is 1024 bytes. The footprint is RssAnon plus VmSwap, 512 + 64 = 576
    // kB or 589824 bytes; VmRSS gives the resident size and VmSize the virtual one. The peak stays
    // empty although the text has a VmHWM line.
    EXPECT_EQ(*snapshot, (Snapshot{(512 + 64) * 1024, 1024 * 1024, 8192 * 1024, std::nullopt}));
    // A process that has ended but is not yet reaped has no memory lines.
    EXPECT_EQ(SystemDetectorService::snapshotFromStatus("Name:\tsleep\nState:\tZ (zombie)\n"), std::nullopt);
    // Without RssAnon the footprint alone is absent.
    const auto noFootprint = SystemDetectorService::snapshotFromStatus("VmSize:\t8 kB\nVmRSS:\t4 kB\n");
    ASSERT_TRUE(noFootprint);
    EXPECT_EQ(noFootprint->physicalFootprintBytes, std::nullopt);
}

TEST(MemoryDiagnostics, SnapshotsOfLiveAndEndedProcesses)
{
    EXPECT_EQ(SystemDetectorService::processMemorySnapshot(0), std::nullopt);
    EXPECT_EQ(SystemDetectorService::processMemorySnapshot(-3), std::nullopt);

    const auto own = SystemDetectorService::processMemorySnapshot(::getpid());
    ASSERT_TRUE(own);
    EXPECT_GT(own->residentBytes, 0u);
    EXPECT_GE(own->virtualBytes, own->residentBytes);
    EXPECT_TRUE(own->physicalFootprintBytes);
    EXPECT_EQ(own->residentPeakBytes, std::nullopt);

    QProcess child;
    child.start("/bin/sleep", {"30"});
    // The process id is valid once the child has started.
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    EXPECT_TRUE(SystemDetectorService::processMemorySnapshot(pid));
    child.kill();
    // Waiting reaps the child. Straight after kill() it could still be found under its pid.
    child.waitForFinished();
    EXPECT_EQ(SystemDetectorService::processMemorySnapshot(pid), std::nullopt);

    resetApplicationLog();
    MemoryPressureLogger::logProcessMemory(pid, "opencode_done", "opencode_child");
    MemoryPressureLogger::logProcessMemory(0, "opencode_start", "opencode_child");
    // An ended process still gets a line with each figure unknown, while pid 0 gets the single
    // word unavailable.
    EXPECT_EQ(applicationLogMessages("RuntimeSupport"),
              (QStringList{"[MemoryPressureLogger] Process memory (opencode_done) opencode_child=pid:" + QString::number(pid)
                               + " footprint=unknown resident=unknown virtual=unknown resident_peak=unknown",
                           "[MemoryPressureLogger] Process memory (opencode_start) opencode_child=pid:0 unavailable"}));
}

TEST(MemoryDiagnostics, OwnProcessLineAndLoggerRelease)
{
    resetApplicationLog();
    MemoryPressureLogger::logProcessMemory(::getpid(), "opencode_turn", "self");
    MemoryPressureLogger::logProcessMemory("opencode_turn");
    {
        // The empty scope is the point: destroying the logger writes the third line.
        MemoryPressureLogger logger;
    }
    const QStringList lines = applicationLogMessages("RuntimeSupport");
    // Fatal on purpose, since the at() calls below need three lines.
    ASSERT_EQ(lines.size(), 3);
    static const QRegularExpression other(
        R"(^\[MemoryPressureLogger\] Process memory \(opencode_turn\) self=pid:\d+ footprint=\d+\.\dMB resident=\d+\.\dMB virtual=\d+\.\dMB resident_peak=unknown$)");
    // Both lines describe this same process, but the call without a pid leaves out the label and
    // pid and reports a peak, which the call with a pid gives as unknown.
    static const QRegularExpression own(
        R"(^\[MemoryPressureLogger\] Process memory \(opencode_turn\) footprint=\d+\.\dMB resident=\d+\.\dMB virtual=\d+\.\dMB resident_peak=\d+\.\dMB$)");
    EXPECT_TRUE(other.match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
    EXPECT_TRUE(own.match(lines.at(1)).hasMatch()) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), "[MemoryPressureLogger] deinit");
}

TEST(MemoryDiagnostics, SnapshotCodingEqualityAndHash)
{
    const Snapshot partial{std::nullopt, 10, 20, std::nullopt};
    // Absent figures are left out of the JSON instead of being written as null, and decoding turns
    // a missing key back into nullopt.
    EXPECT_EQ(coding::encodeJson(partial, coding::JsonStyle::wire), R"({"residentBytes":10,"virtualBytes":20})");
    EXPECT_EQ(coding::decodeJson<Snapshot>(R"({"residentBytes":10,"virtualBytes":20})"), partial);
    const Snapshot full{5, 10, 20, 30};
    EXPECT_EQ(coding::decodeJson<Snapshot>(coding::encodeJson(full, coding::JsonStyle::wire)), full);

    const Snapshot zeroFootprint{0, 10, 20, std::nullopt};
    // A footprint of zero and an unknown footprint must stay different, in equality and here in
    // the hash as well.
    EXPECT_NE(partial, zeroFootprint);
    EXPECT_NE(qHash(partial), qHash(zeroFootprint));
    EXPECT_EQ(qHash(full), qHash(Snapshot{5, 10, 20, 30}));
}
