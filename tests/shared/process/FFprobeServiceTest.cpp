/*
 * Checks how the ffprobe binary is located, how the found path is cached and re-tested, and how
 * runs report output and failure. The lookup tests share a fixture because the cache and the
 * application log are state that outlives one call: they start with both reset, then read the log
 * to tell a search, which writes lines, from a cached answer, which writes none. The last test
 * runs the real tools, so the machine needs a working ffmpeg and an ffprobe at /usr/bin/ffprobe.
 */
#include "shared/process/FFprobeService.h"

#include "shared/process/FFmpegService.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

class FFprobeLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFprobeService::resetCacheForTesting();
        resetApplicationLog();
    }
    void TearDown() override { FFprobeService::resetCacheForTesting(); }

    static QStringList lookupLines() { return applicationLogMessages("FFprobeService"); }

    // A member, so it is in force before SetUp runs and until after TearDown. A developer's own
    // FFPROBE_PATH would otherwise win over /usr/bin/ffprobe and fail the expectations below.
    ScopedEnvironment m_ffprobePath{"FFPROBE_PATH", std::nullopt};
};

} // namespace

TEST_F(FFprobeLookupTest, SecondLookupIsAnsweredSilentlyFromTheCache)
{
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    const QStringList first = lookupLines();
    EXPECT_EQ(first.first(), "[FFprobeService.executableURL] Searching for FFprobe binary...");
    EXPECT_EQ(first.last(), "[FFprobeService.executableURL] Found executable at: /usr/bin/ffprobe");
    // No count line and no announcement of the app-resources candidate.
    EXPECT_TRUE(first.filter("candidate path(s)").isEmpty());

    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    // The log is not reset between the two calls, so an unchanged list proves that the second one
    // added no line.
    EXPECT_EQ(lookupLines(), first);
}

TEST_F(FFprobeLookupTest, CacheIsReTestedAndOnlyFilledWithoutACustomPath)
{
    ScratchDir dir;
    const QString tool = dir.filePath("bin/ffprobe");
    writeExecutable(tool);
    {
        // The override ends with this block. Later answers naming the tool can then come only from
        // the cache, not from a fresh look at the environment.
        ScopedEnvironment env("FFPROBE_PATH", tool.toUtf8());
        EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile(tool));
        EXPECT_TRUE(lookupLines().contains("[FFprobeService.executableURL]   Checking environment override: " + tool));
    }
    // Cached: the environment no longer matters while the file stays executable.
    resetApplicationLog();
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile(tool));
    EXPECT_TRUE(lookupLines().isEmpty());

    // A custom path (even an empty one) bypasses the cache both ways.
    EXPECT_EQ(FFprobeService::executableURL(QString()), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    // A custom path that cannot be used is no error: it is logged as missing and the search goes
    // on to the next candidates.
    EXPECT_EQ(FFprobeService::executableURL(dir.filePath("nope")), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    EXPECT_TRUE(lookupLines().contains("[FFprobeService.executableURL]   Checking custom path: " + dir.filePath("nope")));
    EXPECT_TRUE(lookupLines().contains("[FFprobeService.executableURL]   Not executable or missing: " + dir.filePath("nope")));
    resetApplicationLog();
    // The two custom-path lookups above found /usr/bin/ffprobe. Getting the scratch tool here
    // shows that they did not overwrite the cached entry.
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile(tool));
    EXPECT_TRUE(lookupLines().isEmpty());

    // The cached file goes: search again, and cache the new find.
    QFile::remove(tool);
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    EXPECT_FALSE(lookupLines().isEmpty());
    resetApplicationLog();
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile("/usr/bin/ffprobe"));
    EXPECT_TRUE(lookupLines().isEmpty());
}

TEST_F(FFprobeLookupTest, FailedSearchKeepsTheStaleEntry)
{
    ScratchDir dir;
    const QString tool = dir.filePath("ffprobe");
    writeExecutable(tool);
    {
        ScopedEnvironment env("FFPROBE_PATH", tool.toUtf8());
        ASSERT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile(tool));
    }
    ScratchDir empty;
    // Stands in for the system tool directory with an empty one; without it the search would still
    // succeed through /usr/bin/ffprobe.
    ScopedSystemToolDirectory system(empty.path());
    QFile::remove(tool);
    EXPECT_EQ(FFprobeService::executableURL(), std::nullopt);
    EXPECT_EQ(lookupLines().last(), "[FFprobeService.executableURL] FFprobe binary not found in any candidate location");
    const auto error = errorOf<FFprobeServiceError>([] { runTask(FFprobeService::runAsync({"-version"})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MediaToolError::Case::binaryNotFound);
    // A run that fails for want of a binary must leave no permit counted, or repeated failures
    // would use up the limiter.
    EXPECT_EQ(FFprobeService::permitLimiter().activeCount(), 0);

    // Back in place, the stale entry answers again.
    writeExecutable(tool);
    resetApplicationLog();
    // The override is gone and the system directory is still empty, so only the path remembered
    // from the first lookup can lead to this file.
    EXPECT_EQ(FFprobeService::executableURL(), QUrl::fromLocalFile(tool));
    EXPECT_TRUE(lookupLines().isEmpty());
    EXPECT_EQ(FFprobeService::appControlledExecutableURL(), std::nullopt);
}

TEST(FFprobeRun, ProbesARealClip)
{
    FFprobeService::resetCacheForTesting();
    ScratchDir dir;
    const QString clip = dir.filePath("clip.mp4");
    // Makes a one-second 64x48 clip from a generated test pattern, so no media file has to be kept
    // with the tests.
    FFmpegService::run({"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt",
                        "yuv420p", "-y", clip});
    const QStringList probe{"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", clip};

    EXPECT_EQ(FFprobeService::run(probe).stdout.trimmed(), "64,48");
    EXPECT_EQ(runTask(FFprobeService::runAsync(probe)).stdout.trimmed(), "64,48");
    // The upper-case tool name still leads to a successful run, so the command's first word is not
    // taken literally on a case-sensitive file system. The single quotes keep the clip's path one
    // argument.
    const QString command = "/usr/bin/FFPROBE -v error -show_entries format=format_name -of csv=p=0 '" + clip + "'";
    EXPECT_TRUE(FFprobeService::runCommandString(command).stdout.contains("mp4"));
    EXPECT_TRUE(runTask(FFprobeService::runCommandStringAsync(command)).stdout.contains("mp4"));
    EXPECT_EQ(FFprobeService::permitLimiter().activeCount(), 0);

    const auto failed = errorOf<FFprobeServiceError>([&] { FFprobeService::run({"-v", "error", dir.filePath("none.mp4")}); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorCase(), MediaToolError::Case::nonZeroExit);
    EXPECT_EQ(failed->status(), 1);
    EXPECT_EQ(failed->description(), "FFprobe exited with code 1. " + failed->standardError());
    EXPECT_TRUE(failed->standardError().contains("none.mp4"));
}
