/*
 * Checks where generated files are staged, how they are named, how running generations are
 * counted, and what is logged when generation is skipped or fails. The counters belong to the
 * process and not to a test, so a begin without its matching end would show up in later tests as a
 * wrong in-flight number or list. For that reason each test that starts generations ends with an
 * empty in-flight list, and totals are compared with an earlier reading or matched as digits. The
 * generation tests run the task to its end before they read the log and the staging folder.
 */
#include "tests/Quorvel/editor/services/media-representations/RepresentationTestSupport.h"

#include "platform/foundation/FileSystemError.h"
#include "shared/process/FFmpegService.h"

#include <QRegularExpression>

#include <thread>
#include <vector>

namespace quorvel {
namespace {

namespace Service = VideoRepresentationService;
using testing::RepresentationFixture;

// Adds nothing to the shared fixture; TEST_F takes the suite's name from the class.
class RepresentationStagingTest : public RepresentationFixture {};

TEST_F(RepresentationStagingTest, StagingFolderFollowsTheAssetsWorkspace)
{
    // This file is never written, and neither is its folder, so the last case also shows that the
    // asset's own folder is created when it is missing.
    const QString outside = scratch.filePath(QStringLiteral("loose/clip.mov"));
    const struct {
        const char *name;
        QString file;
        QString expected;
    } cases[] = {
        {"asset in the assets folder", assets() + QStringLiteral("/video/clip.mov"), staging()},
        {"asset already in staging", staging() + QStringLiteral("/clip.mov"), staging()},
        {"asset outside every workspace", outside, QFileInfo(outside).path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without the folder makes the isDir check below prove that the call created it,
        // and not an earlier case.
        QDir(staging()).removeRecursively();
        EXPECT_EQ(Service::stagingDirectory(videoAsset(c.file)), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
    }

    // A link planted where the staging folder belongs is replaced by a real folder; its target
    // stays untouched.
    QDir(staging()).removeRecursively();
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The real folder left by the loop has to be gone first, because QFile::link does not replace
    // an existing entry.
    ASSERT_TRUE(QFile::link(elsewhere, staging()));
    EXPECT_EQ(Service::stagingDirectory(videoAsset(cases[0].file)), staging());
    EXPECT_FALSE(QFileInfo(staging()).isSymLink());
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());

    // A file where the folder belongs cannot be made a folder.
    QDir(staging()).removeRecursively();
    // The step before left a real folder on this path, which is removed so that a plain file can
    // take its place.
    testing::writeBytes(staging(), "file");
    EXPECT_THROW(Service::stagingDirectory(videoAsset(cases[0].file)), FileSystemError);
}

TEST_F(RepresentationStagingTest, StagedNamesHaveOneDotBeforeTheExtension)
{
    // Upper-case hexadecimal only, ending with the dash that joins the UUID to the label.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-"));
    const struct {
        QString label;
        QString extension;
        QString suffix;
    } cases[] = {
        {QStringLiteral("app-2k"), QStringLiteral("mov"), QStringLiteral("-app-2k.mov")},
        {QStringLiteral("web-720"), QStringLiteral(".mp4."), QStringLiteral("-web-720.mp4")},
        {QStringLiteral("full-res"), QStringLiteral("..webm"), QStringLiteral("-full-res.webm")},
        {QStringLiteral("full-res"), QString(), QStringLiteral("-full-res")},
        {QStringLiteral("full-res"), QStringLiteral("."), QStringLiteral("-full-res")},
    };
    for (const auto &c : cases) {
        const QString path = Service::stagingOutputPath(QStringLiteral("/ws/.asset-staging"), c.label, c.extension);
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).path(), QStringLiteral("/ws/.asset-staging"));
        EXPECT_TRUE(uuid.match(name).hasMatch()) << name.toStdString();
        // A UUID has 36 characters and the dash is the 37th, so mid(37) starts at the label.
        // Dropping the suffix's own dash gives the same start: "web-720.mp4" on both sides for the
        // extension ".mp4.". An empty extension or a lone dot must leave no trailing dot.
        EXPECT_EQ(name.mid(37), c.suffix.mid(1)) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // Equal arguments must still give different paths, so that two generations of the same kind
    // never share an output file.
    EXPECT_NE(Service::stagingOutputPath(QStringLiteral("/s"), QStringLiteral("app-2k"), QStringLiteral("mov")),
              Service::stagingOutputPath(QStringLiteral("/s"), QStringLiteral("app-2k"), QStringLiteral("mov")));
}

TEST_F(RepresentationStagingTest, CountersStayBalancedUnderConcurrentGenerations)
{
    const Service::ProxyGenerationCount before = Service::beginProxyGeneration(QStringLiteral("/a/one.mov"));
    // The in-flight number follows distinct paths, whereas total counts every start, so a repeated
    // path raises only the total.
    const Service::ProxyGenerationCount again = Service::beginProxyGeneration(QStringLiteral("/a/one.mov"));
    EXPECT_EQ(again.inFlight, before.inFlight); // the same path counts once
    EXPECT_EQ(again.total, before.total + 1);
    Service::beginProxyGeneration(QStringLiteral("/b/another.mov"));
    // The list holds file names in alphabetical order: another.mov comes first although /a/one.mov
    // began earlier and its folder sorts before /b.
    EXPECT_EQ(Service::inFlightFileNames(), (QStringList{QStringLiteral("another.mov"), QStringLiteral("one.mov")}));
    // One end removes the path although it was begun twice. The second end finds nothing to
    // remove, yet still adds one to the total of ended generations.
    const Service::ProxyGenerationCount ended = Service::endProxyGeneration(QStringLiteral("/a/one.mov"));
    EXPECT_EQ(Service::endProxyGeneration(QStringLiteral("/a/one.mov")).total, ended.total + 1); // absent is fine
    Service::endProxyGeneration(QStringLiteral("/b/another.mov"));
    EXPECT_TRUE(Service::inFlightFileNames().isEmpty());

    constexpr int threads = 8;
    constexpr int rounds = 500;
    // This reading already includes the probe's own start. The workers then add 8 * 500 = 4000
    // starts and the second probe one more, so the last total must be startedBefore + 4001; a lost
    // update would make it smaller.
    const qint64 startedBefore = Service::beginProxyGeneration(QStringLiteral("/probe")).total;
    Service::endProxyGeneration(QStringLiteral("/probe"));
    std::vector<std::thread> workers;
    // t is captured by value because the loop changes it while threads are already running. Each
    // thread uses paths of its own, such as /t3/r42.mov, so no begin meets another thread's entry
    // for the same path.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int round = 0; round < rounds; ++round) {
                const QString path = QStringLiteral("/t%1/r%2.mov").arg(t).arg(round);
                Service::beginProxyGeneration(path);
                // The result is dropped on purpose: reading the list while other threads change it
                // is what is being exercised.
                Service::inFlightFileNames();
                Service::endProxyGeneration(path);
            }
        });
    // Every thread must be joined before the totals are read, and before the vector is destroyed,
    // since destroying a joinable std::thread ends the process.
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_TRUE(Service::inFlightFileNames().isEmpty());
    const Service::ProxyGenerationCount last = Service::beginProxyGeneration(QStringLiteral("/probe"));
    Service::endProxyGeneration(QStringLiteral("/probe"));
    EXPECT_EQ(last.total, startedBefore + threads * rounds + 1);
}

TEST_F(RepresentationStagingTest, NothingToGenerateLogsOneSkipLine)
{
    const VideoMediaInfo info{320, 240, 320, 240, 1, 5, false, false, {}, {}, 1000, 0, {}};
    const VideoRepresentationPolicy none = Service::decidePolicy(QStringLiteral("clip.mp4"), info, CloudVideoUploadMode::original);
    VideoRepresentationPolicy both = none;
    // Turns the same policy into one that needs both files, which the reusable paths then satisfy.
    // The two runs reach the skip by different routes: nothing required, and everything required
    // but already there.
    both.requiresCanonical = both.requiresWeb = true;
    const Service::ReusableRepresentations reusable{QStringLiteral("/ws/assets/video/clip.mp4"),
                                                    QStringLiteral("/ws/asset_proxies/web_764.mp4")};
    for (const auto &[policy, have] : {std::pair{none, Service::ReusableRepresentations{}}, std::pair{both, reusable}}) {
        // The source path does not exist, so an attempt to encode it would fail. The result stays
        // empty even when reusable paths are passed in: it names only what this call generated.
        const GeneratedRepresentations generated = testing::runTask(Service::generateRepresentationsIfNeeded(
            QStringLiteral("/nowhere/clip.mp4"), info, policy, have, staging()));
        EXPECT_FALSE(generated.canonicalProxyPath);
        EXPECT_FALSE(generated.webProxyPath);
    }
    const QString skip = QStringLiteral("SKIP file=clip.mp4 reason=no_proxy_needed canonical=have web=have");
    // One line per run and no START or END. "have" stands both for a file that is not needed and
    // for one that can be reused, which is why the two lines are equal.
    EXPECT_EQ(testing::applicationLogMessages(QStringLiteral("ProxyGen")), (QStringList{skip, skip}));
    EXPECT_TRUE(Service::inFlightFileNames().isEmpty());
    EXPECT_TRUE(namesIn(staging()).isEmpty());
}

TEST_F(RepresentationStagingTest, AFailedGenerationLogsItsErrorAndPassesItOn)
{
    const QString broken = testing::writeBytes(scratch.filePath(QStringLiteral("broken.mp4")), "not a movie");
    // The numbers are supplied by hand rather than read from the file, so the policy can ask for a
    // web file although the bytes are no movie, and the failure comes from FFmpeg itself.
    const VideoMediaInfo info{1920, 1080, 1920, 1080, 1, 30, false, false, {}, {}, 1000, 0, {}};
    const VideoRepresentationPolicy policy = Service::decidePolicy(broken, info, CloudVideoUploadMode::original);
    // The START line expected below spells out exactly this combination, so a change in the policy
    // stops the test here with a clearer cause.
    ASSERT_TRUE(policy.requiresWeb && !policy.requiresCanonical);
    // With the folder present, the empty listing at the end means that no output was left behind;
    // a missing folder would list as empty too.
    QDir().mkpath(staging());

    EXPECT_THROW(testing::runTask(Service::generateRepresentationsIfNeeded(broken, info, policy, {}, staging())),
                 FFmpegServiceError);
    const QStringList lines = testing::applicationLogMessages(QStringLiteral("ProxyGen"));
    ASSERT_EQ(lines.size(), 2);
    // inFlight=1 holds only if earlier tests ended what they began. startedTotal depends on which
    // tests ran before in this process, so any number is accepted.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^START file=broken\\.mp4 needsCanonical=false needsWeb=true "
                                                  "inFlight=1 startedTotal=\\d+ inFlightFiles=broken\\.mp4$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    // The dot has to match line breaks as well, because FFmpeg's error text may span several lines
    // inside the one message. inFlight=0 shows that the failed run was taken off the counter.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^END file=broken\\.mp4 status=error elapsed=\\d+\\.\\d\\ds "
                                                  "error=FFmpeg exited with code .* inFlight=0 completedTotal=\\d+$"),
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(Service::inFlightFileNames().isEmpty());
    EXPECT_TRUE(namesIn(staging()).isEmpty()) << "the encoder removes its partial output";
}

} // namespace
} // namespace quorvel
