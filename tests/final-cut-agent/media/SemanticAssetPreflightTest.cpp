/*
 * Runs the semantic preflight from manifest to stamped summary folders against a fake local
 * backend, and tests its parts alone: reply parsing, the request deadline, the video proxy and the
 * upload and analysis pipeline. Full runs share a fixture that writes media into scratch folders,
 * builds the inputs and collects status texts, which are often compared word for word. Pipeline
 * tests swap the upload and analysis bodies for coroutines that count or follow a script, so
 * bounds and failures show without a network. The proxy tests run the real ffmpeg.
 */
#include "final-cut-agent/media/SemanticAssetPreflight.h"

#include "final-cut-agent/media/AssetAnalysisItems.h"
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "final-cut-agent/media/MediaManifestWriter.h"
#include "final-cut-agent/media/SemanticPreprocessRequest.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "final-cut-agent/media/SemanticWebProxy.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Sleep.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/process/FFmpegService.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "platform/foundation/ManualClock.h"
#include "shared/local-api/BackendHTTPRequest.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
namespace SP = SemanticPreflight;
namespace Discovery = QuorvelFCPMediaDiscoveryService;

// The "-y" answers ffmpeg's question about overwriting in advance, as nobody is there to reply.
// waitForFinished also returns false when the program could not be started, so a machine without
// ffmpeg fails at that line.
void makeMedia(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

QString hexID(int n)
{
    // The number is written in hexadecimal and padded with zeros on the left: 10 gives 63 zeros
    // and an "a". The result is a valid id, and each positive n has its own summary folder.
    return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

// Returns at once, as the waits between attempts in these tests; a cancelled token still ends it.
QCoro::Task<> noWait(double, CancellationToken token)
{
    token.throwIfCancelled();
    co_return;
}

TEST(SemanticPreprocessRequestTest, RepliesBecomeResultsOrErrors)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        std::optional<int> code;
        QString description;
    };
    // An empty code means that a result is expected. For a status other than 200 the error carries
    // that status as its code, and for a 200 reply without a usable first asset a small code of
    // its own. The description is the backend's own text where there is one, even an empty one.
    const Case cases[] = {
        {"no results", 200, R"({"assets":[]})", 2, "Backend returned no preprocessing result."},
        {"failed without reason", 200, R"({"assets":[{"summary_success":false}]})", 3, "Backend semantic summary failed."},
        {"failed with empty reason", 200, R"({"assets":[{"summary_success":false,"summary_error":""}]})", 3, ""},
        {"HTML error page", 502, "<html>Bad gateway</html>", 502, "<html>Bad gateway</html>"},
        {"not UTF-8", 500, "\xff", 500, "Unknown backend error"},
        {"only the first counts", 200, R"({"assets":[{"summary":"one"},{"summary_success":false}]})", std::nullopt, ""},
        {"no summary_success is success", 200, R"({"assets":[{"assetKey":"k"}]})", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways out are checked. When nothing is thrown, the case must have no code; when an
        // error is thrown for a case without one, comparing it with the empty code fails.
        try {
            const FCPSemanticPreprocessResult result = SP::preprocessResult(c.status, c.body);
            EXPECT_FALSE(c.code) << "no error";
        } catch (const FCPMediaError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.description(), c.description);
        }
    }
    EXPECT_EQ(SP::preprocessResult(200, R"({"assets":[{"summary":"one"},{"summary":"two"}]})").summary, "one");
    // An object without "assets" cannot be decoded at all, which is a different failure from an
    // empty list of assets with its code 2.
    EXPECT_THROW(SP::preprocessResult(200, R"({"results":[]})"), coding::DecodingError);
}

// A backend that keeps sending a byte now and then never trips the silence timeout: the whole
// preprocessing exchange still ends at its 600 s, as the timed-out transport error.
TEST(SemanticPreprocessRequestTest, ABackendThatNeverStopsSendingIsCutOffAtItsDeadline)
{
    // The clock is replaced before the request starts, so the request's deadline is measured on
    // time that moves only when the test advances it. That lets 600 s pass within a moment.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock scopedClock(clock);
    httplib::Server server;
    // Set on the server's thread and read on the test's thread, hence atomic.
    std::atomic<bool> asked = false;
    server.Post("/assets/preprocess", [&asked](const httplib::Request &, httplib::Response &out) {
        asked = true;
        auto sent = std::make_shared<int>(0);
        out.set_chunked_content_provider("application/json", [sent](size_t, httplib::DataSink &sink) {
            // The stream ends by itself after 200 bytes at 50 ms each, about ten seconds, so the
            // server thread can be stopped even if the client never hangs up.
            if (*sent >= 200)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++*sent;
            return sink.write(" ", 1);
        });
    });
    std::thread serving;
    const int port = testing::startLoopbackServing(server, serving);
    std::optional<FCPMediaError> failure;
    bool done = false;
    // The lambda has a name and lives until the test ends because the coroutine reaches its
    // captures through the lambda object; calling a temporary one would leave them dangling after
    // the first suspension.
    const auto request = [&]() -> QCoro::Task<> {
        try {
            co_await SP::requestBackendPreprocess("k", "notes.pdf", "gs://b/notes.pdf", "application/pdf",
                                                  QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("t"));
        } catch (const FCPMediaError &error) {
            failure = error;
        }
        done = true;
    };
    QCoro::Task<> requesting = request();
    ASSERT_TRUE(testing::processEventsUntil([&] { return asked.load(); }));
    // This condition is never true. The call merely runs the event loop for 200 ms so that a few
    // of the slow bytes arrive before the clock is moved.
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    // The clock has stood still since the request began, so the two steps land on 599 s and
    // exactly 600 s. Running the events posted so far gives a deadline that fires too early the
    // chance to show itself before done is checked.
    clock->advance(std::chrono::seconds(599));
    ASSERT_TRUE(testing::runEventsPostedSoFar());
    EXPECT_FALSE(done) << "still inside its 600 s";
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), BackendHTTP::timedOutCode);
    EXPECT_EQ(failure->description(), QStringLiteral("The request timed out."));
    // Objects handed to deleteLater are destroyed here, while the server still runs, as no later
    // event loop in this test would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::stopLoopbackServing(server, serving);
}

class SemanticWebProxyTest : public ::testing::Test {
protected:
    testing::ScratchDir workspace;
    testing::ScratchDir media;
    QStringList statuses;

    // Runs the preparation to its end and appends its status texts to statuses, so the list grows
    // from call to call and a quiet reuse leaves its size unchanged. The md5 is passed through as
    // the stamp to compare; the tests give made-up texts such as "md5-one" and can so pretend that
    // the content changed without touching the file.
    FCPSemanticUploadSource prepare(const FCPAssetManifestRecord &record, const QString &source, const QString &md5)
    {
        return testing::runTask(SP::prepareVideoUploadSource(record, workspace.path(), source, md5, "video/mp4",
                                                             [this](const QString &text) { statuses.append(text); }));
    }
};

TEST_F(SemanticWebProxyTest, HeavyVideosAreAnalysedFromAStampedReusedProxy)
{
    // At 480 by 270 and 6 frames a second this video already lies within the size and rate checked
    // on the proxy below, so it is used as it is and no proxy appears.
    const QString small = media.filePath("small.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=duration=2:size=480x270:rate=6", "-pix_fmt", "yuv420p", small});
    const auto smallRecord = testing::preflightRecord(hexID(1), small, "video");
    EXPECT_EQ(prepare(smallRecord, small, "m1").usedProxy, false);
    EXPECT_FALSE(QFileInfo::exists(SP::webProxyPath(workspace.path(), smallRecord)));

    const QString heavy = media.filePath("heavy.mp4");
    // The sine input gives the source a sound track, so that the probe can show the proxy still
    // has one; "-shortest" ends the output with the shorter input.
    makeMedia({"-f", "lavfi", "-i", "testsrc=duration=2:size=640x360:rate=25", "-f", "lavfi", "-i", "sine=duration=2",
               "-shortest", "-pix_fmt", "yuv420p", heavy});
    const auto record = testing::preflightRecord("0A1B", heavy, "video");
    const QString proxy = workspace.filePath("asset_proxies/fcp_media/0A1B_proxy_dir/web_764.mp4");
    ASSERT_EQ(SP::webProxyPath(workspace.path(), record), proxy);

    const FCPSemanticUploadSource made = prepare(record, heavy, "md5-one");
    EXPECT_EQ(made.filePath, proxy);
    EXPECT_EQ(made.mimeType, "video/mp4");
    EXPECT_TRUE(made.usedProxy);
    EXPECT_EQ(statuses, QStringList{"Creating a lightweight proxy for " + record.reference + " before AI analysis..."});
    EXPECT_EQ(testing::fileBytes(proxy + ".source_md5.txt"), "md5-one");
    const VideoProbe probe = testing::runTask(SemanticWebProxyGate::probe(proxy));
    // The longer side is what counts, so a source of 640 by 360 has to be scaled down, and its 25
    // frames a second have to be thinned out. The figures are upper bounds, not exact values.
    EXPECT_LE(std::max(probe.width, probe.height), 512);
    EXPECT_LE(probe.framesPerSecond, 8.5);
    EXPECT_TRUE(probe.audioStreamIndex);

    // The path is the same whether the proxy is reused or made anew. The unchanged modification
    // time and the missing status text are what show that nothing was encoded again.
    const auto firstMade = QFileInfo(proxy).lastModified();
    EXPECT_EQ(prepare(record, heavy, "md5-one").filePath, proxy);
    EXPECT_EQ(statuses.size(), 1) << "a stamped, valid proxy is reused quietly";
    EXPECT_EQ(QFileInfo(proxy).lastModified(), firstMade);

    // The video on disk is the same; only the md5 differs from the stamp, and that alone is enough
    // to have the proxy made again and the new stamp written.
    EXPECT_TRUE(prepare(record, heavy, "md5-two").usedProxy);
    EXPECT_EQ(statuses.size(), 2) << "a proxy stamped for other content is made again";
    EXPECT_EQ(testing::fileBytes(proxy + ".source_md5.txt"), "md5-two");

    // The proxy's folder is named after the id, and a text that is not hexadecimal does not count
    // as a stable one. The copy keeps the other fields valid, so the error can come only from the
    // id.
    auto noStableID = record;
    noStableID.id = "not-hex";
    try {
        prepare(noStableID, heavy, "md5");
        ADD_FAILURE() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.description(), "Missing stable FCP media ID.");
    }
}

// The agent can plant links where the proxy goes; ffmpeg writes with "-y", which follows them.
TEST_F(SemanticWebProxyTest, ALinkPlantedWhereTheProxyGoesNeverLeadsItOutOfTheWorkspace)
{
    const QString heavy = media.filePath("heavy.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=duration=1:size=640x360:rate=25", "-pix_fmt", "yuv420p", heavy});
    const auto record = testing::preflightRecord("0A1B", heavy, "video");
    const QString proxy = SP::webProxyPath(workspace.path(), record);
    const QString folder = QFileInfo(proxy).path();
    testing::ScratchDir outside;
    const QString elsewhere = outside.filePath("elsewhere.mp4");
    testing::writeBytes(elsewhere, "the user's own file");

    struct Case {
        const char *name;
        QString linkTarget;    // what the planted link at the proxy's path names
        QByteArray stamp;      // a stamp beside it, or none
    };
    // The first link names nothing yet, so writing through it would create a file outside. The
    // second is the harder case: it leads to an existing file and the stamp beside it matches the
    // md5 passed in, so everything but the link itself speaks for reuse.
    const Case cases[] = {
        {"a dangling link", outside.filePath("made-through-the-link.mp4"), {}},
        {"a link to a file outside, stamped as current", elsewhere, "md5-one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves a finished proxy and stamp in the folder, and making the link
        // would fail on a name already taken.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(c.linkTarget, proxy));
        if (!c.stamp.isEmpty())
            testing::writeBytes(proxy + ".source_md5.txt", c.stamp);
        const FCPSemanticUploadSource made = prepare(record, heavy, "md5-one");
        EXPECT_EQ(made.filePath, proxy);
        // isFile and size look through a link at its target, so only together with isSymLink do
        // they show that the path itself is now a regular file.
        EXPECT_FALSE(QFileInfo(proxy).isSymLink());
        EXPECT_TRUE(QFileInfo(proxy).isFile());
        EXPECT_GT(QFileInfo(proxy).size(), 0);
        EXPECT_EQ(testing::fileBytes(proxy + ".source_md5.txt"), "md5-one");
        // Hidden entries are listed too, so that a temporary file whose name begins with a dot
        // would also be noticed.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"web_764.mp4", "web_764.mp4.source_md5.txt"}))
            << "nothing staged is left behind";
    }
    // These two look at the far ends of the links: the dangling name was never created, and the
    // existing file kept its bytes.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("made-through-the-link.mp4")));
    EXPECT_EQ(testing::fileBytes(elsewhere), "the user's own file");

    // A proxy folder, or a folder above it, that is a link to a folder outside is refused before
    // anything is made or written there.
    const QString proxies = workspace.filePath("asset_proxies");
    // The first round links the innermost folder, "0A1B_proxy_dir", and the second the outermost,
    // "asset_proxies". A check of the last folder alone would pass the second round, as the link
    // lies two levels further up.
    for (const QString &linked : {folder, proxies}) {
        SCOPED_TRACE(linked.toStdString());
        QDir(proxies).removeRecursively();
        // Only the parent is made, because the link has to take the place of the folder itself.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).path()));
        testing::ScratchDir outsideFolder;
        ASSERT_TRUE(QFile::link(outsideFolder.path(), linked));
        EXPECT_THROW(prepare(record, heavy, "md5-one"), FileSystemError);
        EXPECT_TRUE(QDir(outsideFolder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // Removes the link and leaves the folder it names alone, so the next round begins without
        // it.
        QFile::remove(linked);
    }
}

// The agent may also swap the proxy folder for a link to a folder outside after it was checked,
// while ffmpeg starts. The kernel holds ffmpeg to the folder as it was: nothing lands outside.
TEST_F(SemanticWebProxyTest, AProxyFolderSwappedForALinkWhileFFmpegStartsCatchesNothing)
{
    if (!Sandbox::confinesFiles())
        GTEST_SKIP() << "this kernel has no Landlock";
    const QString heavy = media.filePath("heavy.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=duration=1:size=640x360:rate=25", "-pix_fmt", "yuv420p", heavy});
    const auto record = testing::preflightRecord("0A1B", heavy, "video");
    const QString folder = QFileInfo(SP::webProxyPath(workspace.path(), record)).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // An ffmpeg that takes its time to start, so that the swap falls between the check and the
    // moment it opens its output.
    testing::ScratchDir tool;
    const std::optional<QUrl> ffmpeg = FFmpegService::executableURL();
    ASSERT_TRUE(ffmpeg);
    const QString slowFFmpeg = tool.filePath("slow-ffmpeg");
    // While the shell sleeps, the process's command line contains the script's path, which the
    // swap below searches for. The exec then puts the real ffmpeg in the same process with the
    // same arguments, and the quotes keep paths with spaces whole.
    testing::writeBytes(slowFFmpeg, "#!/bin/sh\nsleep 1\nexec '" + QFile::encodeName(ffmpeg->toLocalFile()) + "' \"$@\"\n");
    // A newly written file is not executable, and the kernel would refuse to start the script.
    ASSERT_TRUE(QFile::setPermissions(slowFFmpeg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A variable that is not set is kept apart from one set to an empty text, so that the
    // environment can be put back as it was for later tests.
    const std::optional<QByteArray> previous =
        qEnvironmentVariableIsSet("FFMPEG_PATH") ? std::optional(qgetenv("FFMPEG_PATH")) : std::nullopt;
    qputenv("FFMPEG_PATH", QFile::encodeName(slowFFmpeg));
    testing::ScratchDir outside;
    QTimer swap;
    // The timer fires while prepare runs the event loop. A look every 10 ms is short against the
    // one second that the script sleeps, which leaves time to swap the folder before ffmpeg opens
    // its output.
    swap.setInterval(10);
    QObject::connect(&swap, &QTimer::timeout, [&] {
        // Once the slow ffmpeg runs, the agent moves the folder away and links one outside there.
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            QFile commandLine(processes.next() + QStringLiteral("/cmdline"));
            // A process may end between being listed and being opened, so an entry that cannot be
            // read is simply passed over.
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(QFile::encodeName(slowFFmpeg))) {
                swap.stop();
                // The folder has to be moved away first, as the link needs its name. It is moved
                // and not deleted so that the test can look inside it afterwards.
                ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
                ASSERT_TRUE(QFile::link(outside.path(), folder));
                return;
            }
        }
    });
    swap.start();
    EXPECT_ANY_THROW(prepare(record, heavy, "md5-one"));
    if (previous)
        qputenv("FFMPEG_PATH", *previous);
    else
        qunsetenv("FFMPEG_PATH");
    // Only the swap stops the timer. Without this check the test could pass because of an
    // unrelated error, with the folder never exchanged.
    EXPECT_FALSE(swap.isActive()) << "the swap happened while ffmpeg started";
    EXPECT_TRUE(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // The checked folder, now under its new name, is looked at as well: the failed run leaves no
    // partial proxy and no stamp there either.
    EXPECT_TRUE(QDir(folder + ".moved").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

class SemanticAssetPreflightTest : public ::testing::Test {
protected:
    testing::ScratchDir workspace;
    testing::ScratchDir media;
    FakeMediaBackend backend;
    QStringList statuses;
    // Tests that need another token set it before they call inputs or run, as the inputs are put
    // together at that call.
    std::optional<QString> token = QStringLiteral("user-token");
    // Copies of a token share one state. Tests cancel this one after inputs has handed it on, and
    // the run under way sees it.
    CancellationToken cancellation;

    // The status callback writes into the fixture, so the fixture has to outlive the run. Passing
    // noWait makes the waits between attempts return at once, while the seconds named in the
    // status texts stay the real ones.
    SemanticPreflightInputs inputs()
    {
        return {workspace.path(), QUrl(backend.baseURL()), token, [this](const QString &text) { statuses.append(text); },
                cancellation, &noWait};
    }

    FCPSemanticAssetPreflightSummary run() { return testing::runTask(SP::run(inputs())); }

    // The bytes differ with n, "png 1" or "png 2", so each image has its own md5 and its own place
    // in storage. They are not a real picture. The record is only returned; the test still has to
    // write the manifest.
    QuorvelFCPMediaManifestRecord image(int n)
    {
        const QString path = media.filePath(QStringLiteral("still%1.png").arg(n));
        testing::writeBytes(path, "png " + QByteArray::number(n));
        return testing::mediaRecord(hexID(n), path, "image");
    }

    QString summaryText(int n) const
    {
        return QString::fromUtf8(testing::fileBytes(workspace.filePath("asset_summaries/fcp_media/" + hexID(n) + "_summary_dir/summary.txt")))
            .trimmed();
    }
};

TEST_F(SemanticAssetPreflightTest, AStandInLibraryEndsAnalysed)
{
    const QString library = testing::copyOfSampleLibrary(media.path());
    const auto found = Discovery::enumerateScopedMediaFiles({"library", library, std::nullopt, std::nullopt, workspace.path(), {}});
    ASSERT_FALSE(found.media.isEmpty());
    // The manifest comes from the discovery's own writer here, not from the test helper, so this
    // run also shows that the preflight can read what discovery writes.
    Discovery::writeManifest(workspace.path(), "library", found.media, library, false);

    const FCPSemanticAssetPreflightSummary summary = run();
    const qint64 count = found.media.size();
    // The four figures are the assets checked, processed, failed and skipped, in this order. The
    // status texts are printed on a mismatch because they name the asset that went wrong.
    EXPECT_EQ(summary, (FCPSemanticAssetPreflightSummary{count, count, 0, 0})) << statuses.join('\n').toStdString();
    EXPECT_EQ(statuses.first(), QStringLiteral("AI is analyzing %1 Final Cut asset%2...").arg(count).arg(count == 1 ? "" : "s"));
    EXPECT_EQ(statuses.filter("Saved AI asset summary for ").size(), count);
    for (const FCPSemanticAssetAnalysisItem &item : SP::assetAnalysisItems(workspace.path(), false, {})) {
        SCOPED_TRACE(item.displayName.toStdString());
        EXPECT_TRUE(item.isAnalyzed);
    }
    EXPECT_FALSE(backend.requests("/lookat-qa/video-chunk").isEmpty());
    EXPECT_TRUE(backend.requests("/gcs/signed-url").isEmpty()) << "videos are analysed here, never uploaded";
    for (const auto &request : backend.requests())
        EXPECT_EQ(request.header("authorization"), "Bearer user-token");

    // The statuses are cleared so that silence can be tested. The second run still checks every
    // asset but processes none, as their summaries are already stamped for the same content.
    statuses.clear();
    EXPECT_EQ(run(), (FCPSemanticAssetPreflightSummary{count, 0, 0, 0})) << "a second run finds nothing to do";
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(SemanticAssetPreflightTest, RunsWithNothingToAnalyse)
{
    // No manifest exists yet. The run reports that as a status and returns an empty summary
    // instead of throwing.
    EXPECT_EQ(run(), FCPSemanticAssetPreflightSummary{});
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith("Semantic asset preflight could not read the FCP media manifest: ")) << statuses[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("ASSET_MANIFEST.md")));

    statuses.clear();
    auto skipped = image(1);
    // The space, the capital letter and the line break show that the status is compared after
    // trimming and without regard to case.
    skipped.assetPreprocessingStatus = QStringLiteral(" Skipped\n");
    auto alsoSkipped = image(2);
    alsoSkipped.assetPreprocessingStatus = QStringLiteral("skipped");
    testing::writeManifest(workspace.path(), {skipped, alsoSkipped});
    int rewrites = 0;
    // The run hands its rewrite of the manifest to this wrapper, which has to call it for anything
    // to be written. Counting the calls shows how often the run writes.
    const SP::ManifestWrite counted = [&rewrites](std::function<void()> rewrite) -> QCoro::Task<> {
        ++rewrites;
        rewrite();
        co_return;
    };
    EXPECT_EQ(testing::runTask(SP::run(inputs(), counted)), (FCPSemanticAssetPreflightSummary{2, 0, 0, 2}));
    // Two assets are skipped but the manifest is rewritten once, so the changes are gathered into
    // a single write.
    EXPECT_EQ(rewrites, 1);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(SemanticAssetPreflightTest, AnImageIsUploadedThenSummarisedByTheBackend)
{
    auto record = image(1);
    testing::writeManifest(workspace.path(), {record});
    EXPECT_EQ(run(), (FCPSemanticAssetPreflightSummary{1, 1, 0, 0}));

    // The storage path is built from the content, not from the name or the id: the first two
    // digits of the md5 form a folder and the whole md5 the file name. These are the bytes that
    // image(1) wrote.
    const QString md5 = testing::md5("png 1");
    const std::string objectPath = "uploads/quorvel/content-addressed/fcp-semantic-v1/" + md5.left(2).toStdString() + "/"
        + md5.toStdString() + ".png";
    const auto signing = backend.requests("/gcs/signed-url");
    ASSERT_EQ(signing.size(), 1);
    // This body is compared byte for byte. The JSON library sorts the keys of an object and dump
    // adds no spaces, so the request has to be written in that form too.
    EXPECT_EQ(signing[0].body, QByteArray::fromStdString(nlohmann::json({{"method", "PUT"}, {"duration_seconds", 604800},
                                                                         {"content_type", "image/png"}, {"object_path", objectPath}})
                                                             .dump()));
    const auto puts = backend.requests("/storage/");
    ASSERT_EQ(puts.size(), 1);
    // A signed URL carries its own permission, so the user's token must not go to the storage host
    // along with the bytes.
    EXPECT_FALSE(puts[0].header("authorization"));
    const auto preprocess = backend.requests("/assets/preprocess");
    ASSERT_EQ(preprocess.size(), 1);
    EXPECT_EQ(preprocess[0].header("authorization"), "Bearer user-token");
    // For this record the reference is "[FCP::Event::Asset::Day 1/still1.png#00000000]". The
    // readable name expected below is what follows the last slash, "still1.png#00000000]", with
    // the short id and the bracket.
    const std::string reference = record.reference.toStdString();
    // Here the body is parsed before the comparison, so the order of its keys does not matter.
    EXPECT_EQ(nlohmann::json::parse(preprocess[0].body.toStdString()),
              nlohmann::json({{"attached_assets",
                               {{{"assetKey", hexID(1).toStdString()},
                                 {"frontend_file_path", reference},
                                 {"gcs_uri", std::string("gs://") + FakeMediaBackend::bucket + "/" + objectPath},
                                 {"human_readable_file_name", reference.substr(reference.rfind('/') + 1)},
                                 {"skip_filename_suggestion", true},
                                 {"mime_type", "image/png"}}}}}));
    EXPECT_EQ(summaryText(1), "A summary of " + QString::fromStdString(reference.substr(reference.rfind('/') + 1)) + ".");
    EXPECT_EQ(statuses, (QStringList{"AI is analyzing 1 Final Cut asset...", "Uploading still1.png (1/1) for AI analysis...",
                                     "AI is analyzing still1.png (1/1)...", "Saved AI asset summary for still1.png (1/1)."}));
}

TEST_F(SemanticAssetPreflightTest, AFailingBackendIsRetriedThenSummarised)
{
    const auto record = image(1);
    testing::writeManifest(workspace.path(), {record});
    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        // Only the analysis request fails. Signing and storage keep their usual answers, so the
        // upload succeeds and the attempts counted below belong to the analysis alone.
        if (request.path == u"/assets/preprocess")
            return FakeMediaBackend::json(500, "preprocess exploded");
        return std::nullopt;
    });
    EXPECT_EQ(run(), (FCPSemanticAssetPreflightSummary{1, 0, 1, 0}));
    // Four requests are one attempt and three repeats, announced with waits of 1, 2 and 4 s. After
    // the last one the asset counts as an error and gets a summary that says so.
    EXPECT_EQ(backend.requests("/assets/preprocess").size(), 4);
    const QString retry = "Analysis failed for " + record.reference + "; retrying in %1s.";
    EXPECT_EQ(statuses.filter("Analysis failed for "), (QStringList{retry.arg(1), retry.arg(2), retry.arg(4)}));
    EXPECT_EQ(statuses.filter("AI is analyzing still1.png").size(), 4);
    EXPECT_EQ(summaryText(1).split('\n'),
              (QStringList{"Quorvel semantic preprocessing failed for this asset.", "", "Error: preprocess exploded", "",
                           "This summary is intentionally not stamped with source_content_md5.txt, so Quorvel will retry "
                           "semantic preprocessing on the next chat turn."}));
}

TEST_F(SemanticAssetPreflightTest, WithoutATokenNothingIsSent)
{
    const auto record = image(1);
    testing::writeManifest(workspace.path(), {record});
    // A token of nothing but spaces counts as missing. The failure then goes through the same
    // three repeats as any other upload error, yet no request leaves the program.
    token = QStringLiteral("  ");
    EXPECT_EQ(run(), (FCPSemanticAssetPreflightSummary{1, 0, 1, 0}));
    EXPECT_TRUE(backend.requests().isEmpty());
    const QString retry = "Upload failed for " + record.reference + ": Missing auth token for semantic asset upload.; retrying in %1s.";
    EXPECT_EQ(statuses.filter("Upload failed for "), (QStringList{retry.arg(1), retry.arg(2), retry.arg(4)}));
    EXPECT_TRUE(summaryText(1).contains("Error: Missing auth token for semantic asset upload.\n")) << summaryText(1).toStdString();
}

TEST_F(SemanticAssetPreflightTest, AnUploadStoppedByTheUserIsToldLikeAnyFailureAndTriedNoMore)
{
    const auto record = image(1);
    testing::writeManifest(workspace.path(), {record});
    token = QStringLiteral("  ");
    SemanticPreflightInputs stopping = inputs();
    // The user stops the analysis while the upload is under way; the upload then fails.
    stopping.onStatus = [this](const QString &text) {
        statuses.append(text);
        // The status is sent before the upload is tried, so the token is already cancelled when
        // the upload fails for want of a user token.
        if (text.startsWith("Uploading "))
            cancellation.cancel();
    };
    testing::runTask(SP::run(stopping));
    // The failure is told with its usual notice, and the wait after it then meets the cancelled
    // token and throws, so a second "Uploading" never appears.
    EXPECT_EQ(statuses.filter("Uploading ").size(), 1);
    EXPECT_EQ(statuses.filter("retrying in"),
              QStringList{"Upload failed for " + record.reference + ": Missing auth token for semantic asset upload.; retrying in 1s."});

    // Stopped before the upload begins: its cancellation is told the same way, and nothing is sent.
    statuses.clear();
    // The token is still cancelled from the run above, and that is what stops this upload. The
    // call goes straight to the retry step, so the error reaches the test, while a whole run would
    // take it in.
    const CacheMissAsset miss{testing::preflightRecord(hexID(1), record.sourcePath, "image"), 1, record.sourcePath, "md5"};
    EXPECT_THROW(testing::runTask(SP::uploadAssetWithRetry(miss, 1, inputs())), CancelledError);
    ASSERT_EQ(statuses.size(), 1) << statuses.join('\n').toStdString();
    EXPECT_TRUE(statuses[0].startsWith("Upload failed for " + miss.record.reference + ": ")) << statuses[0].toStdString();
    EXPECT_TRUE(statuses[0].endsWith("; retrying in 1s.")) << statuses[0].toStdString();
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(SemanticAssetPreflightTest, CancellingDrainsTheWorkInFlightAndKeepsWhatFinished)
{
    QList<QuorvelFCPMediaManifestRecord> records;
    for (int n = 1; n <= 6; ++n)
        records.append(image(n));
    testing::writeManifest(workspace.path(), records);
    // The first summary comes back at once; the others are held until the run has been cancelled,
    // so they are in flight when it stops however slow the machine is.
    const CancellationToken stopped = cancellation;
    backend.setResponder([stopped](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
        // Requests are numbered from 0, so the first is answered at once and the later ones are
        // held. The wait ends after 600 rounds of 50 ms, 30 s, so a cancellation that never comes
        // cannot hang the test.
        if (request.path == u"/assets/preprocess" && number > 0) {
            for (int waited = 0; waited < 600 && !stopped.isCancelled(); ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    });
    SemanticPreflightInputs runInputs = inputs();
    runInputs.onStatus = [this](const QString &text) {
        statuses.append(text);
        // The first saved summary sets off the cancellation, which ensures that at least one asset
        // is finished before the run stops.
        if (text.startsWith("Saved AI asset summary for "))
            cancellation.cancel();
    };
    const FCPSemanticAssetPreflightSummary summary = testing::runTask(SP::run(runInputs));
    EXPECT_EQ(summary.checkedCount, 6);
    // How many finish depends on timing, so only the limits are checked: the first was saved, and
    // not all six were. Assets cut short by the cancellation are not counted as errors.
    EXPECT_GE(summary.processedCount, 1);
    EXPECT_LT(summary.processedCount, 6);
    EXPECT_EQ(summary.errorCount, 0) << statuses.join('\n').toStdString();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const QString folder = workspace.filePath("asset_summaries/fcp_media/" + hexID(n) + "_summary_dir");
        // An asset that was stopped may have no folder at all, which is fine; the check is for
        // folders that do exist.
        if (!QFileInfo::exists(folder))
            continue;
        // What exists is a finished summary, stamped; never a half-written one or an error summary.
        EXPECT_TRUE(SP::isSummaryFolderStamped(folder, testing::md5("png " + QByteArray::number(n)), false));
    }
}

// Stand-in bodies that count how many run at once.
struct Concurrency {
    int uploads = 0;
    int analyses = 0;
    int maxUploads = 0;
    int maxAnalyses = 0;
    int analysesEnded = 0;
    // Uploads started ahead of the analyses started: media uploaded and still waiting.
    int uploadsStarted = 0;
    int analysesStarted = 0;
    int maxAhead = 0;
    double analysisSeconds = 0.001;
};

// The asset is taken by value because a coroutine keeps its parameters in its own frame, and a
// reference could dangle once the body is suspended.
QCoro::Task<UploadedAsset> countedUpload(Concurrency *state, CacheMissAsset miss)
{
    state->maxUploads = std::max(state->maxUploads, ++state->uploads);
    // The gap is taken at each start of an upload: with 74 uploads started and 50 analyses started
    // it is 24. It covers uploads under way as well as finished ones that wait for an analysis
    // slot.
    state->maxAhead = std::max(state->maxAhead, ++state->uploadsStarted - state->analysesStarted);
    // Suspending here lets further uploads begin while this one still counts as running. Without
    // it each would end before the next began, and maxUploads would never pass 1.
    co_await sleep(std::chrono::milliseconds(2));
    --state->uploads;
    co_return UploadedAsset{miss.record, miss.ordinal, miss.semanticSourceMD5, "gs://b/o", "image/png", miss.record.id, {}};
}

QCoro::Task<AnalysisTaskResult> countedAnalysis(Concurrency *state, UploadedAsset asset, CancellationToken token)
{
    state->maxAnalyses = std::max(state->maxAnalyses, ++state->analyses);
    ++state->analysesStarted;
    AnalysisTaskResult result{asset.record, {AnalysisOutcome::Success{}}};
    // Cancellation becomes an outcome and does not leave as an exception, so the counters below
    // are brought up to date however the wait ends.
    try {
        co_await sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(state->analysisSeconds)), token);
    } catch (const CancelledError &) {
        result.outcome.value = AnalysisOutcome::Cancelled{};
    }
    --state->analyses;
    ++state->analysesEnded;
    co_return result;
}

// The lambdas are ordinary functions that call a coroutine, so the pointer travels as a parameter
// and no coroutine depends on the lambda's captures. Only the analysis is given the cancellation;
// the upload runs out its 2 ms.
SP::PipelineTasks countedTasks(Concurrency *state)
{
    return {[state](CacheMissAsset miss, qint64, SemanticPreflightInputs) { return countedUpload(state, std::move(miss)); },
            [state](UploadedAsset asset, qint64, SemanticPreflightInputs inputs) {
                return countedAnalysis(state, std::move(asset), inputs.cancellation);
            }};
}

// Ordinals start at 1, as in the texts "(1/1)". The path need not exist, since the bodies used
// with these assets never open it.
QList<CacheMissAsset> misses(int count)
{
    QList<CacheMissAsset> list;
    for (int n = 1; n <= count; ++n)
        list.append({testing::preflightRecord(hexID(n), "/m/x.png", "image"), n, "/m/x.png", "md5"});
    return list;
}

using Counts = std::pair<qint64, qint64>;

TEST(UploadAnalysisPipelineTest, KeepsWithinItsBounds)
{
    Concurrency quick;
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline(misses(30), 30, {}, countedTasks(&quick))), Counts(30, 0));
    // Thirty assets are more than the bound, so it has to be reached exactly. A pipeline that
    // worked through them one at a time would fail here too.
    EXPECT_EQ(quick.maxUploads, SP::maxUploadsInFlight);

    Concurrency slow;
    // Analyses of 0.3 s fill their slots while uploads take 2 ms. Eighty assets are more than the
    // 50 analyses and 24 uploads that fit at once, 74 together, so both limits are reached and
    // some assets still have to wait.
    slow.analysisSeconds = 0.3;
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline(misses(80), 80, {}, countedTasks(&slow))), Counts(80, 0));
    EXPECT_EQ(slow.maxAnalyses, SP::maxAnalysesInFlight);
    // While 50 analyses run, an upload that finished waits for a slot before another starts.
    EXPECT_EQ(slow.maxAhead, SP::maxUploadsInFlight);

    // An empty list has to return at once with nothing counted, and not wait for a first task that
    // never starts.
    Concurrency none;
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline({}, 0, {}, countedTasks(&none))), Counts(0, 0));
    EXPECT_EQ(none.maxUploads, 0);
}

// Stand-in bodies whose outcome is chosen per ordinal; they record which ordinals reached them.
struct Scripted {
    std::map<qint64, std::function<void()>> uploadFailures; // throws for that ordinal
    std::set<qint64> failedAnalyses;
    std::vector<qint64> uploaded;
    std::vector<qint64> analysed;
};

QCoro::Task<UploadedAsset> scriptedUpload(Scripted *script, CacheMissAsset miss, CancellationToken token)
{
    // The ordinal is noted before the scripted failure is thrown, so the list holds the uploads
    // that were started, not those that succeeded.
    script->uploaded.push_back(miss.ordinal);
    if (const auto failure = script->uploadFailures.find(miss.ordinal); failure != script->uploadFailures.end())
        failure->second();
    // The wait takes the token, so an upload in flight ends with a CancelledError when the run is
    // stopped.
    co_await sleep(std::chrono::milliseconds(20), token);
    co_return UploadedAsset{miss.record, miss.ordinal, miss.semanticSourceMD5, "gs://b/o", "image/png", miss.record.id, {}};
}

QCoro::Task<AnalysisTaskResult> scriptedAnalysis(Scripted *script, UploadedAsset asset)
{
    script->analysed.push_back(asset.ordinal);
    if (script->failedAnalyses.contains(asset.ordinal))
        co_return AnalysisTaskResult{asset.record, {AnalysisOutcome::Failed{"The backend could not describe it."}}};
    co_return AnalysisTaskResult{asset.record, {AnalysisOutcome::Success{}}};
}

SP::PipelineTasks scriptedTasks(Scripted *script)
{
    return {[script](CacheMissAsset miss, qint64, SemanticPreflightInputs inputs) {
                return scriptedUpload(script, std::move(miss), inputs.cancellation);
            },
            [script](UploadedAsset asset, qint64, SemanticPreflightInputs) { return scriptedAnalysis(script, std::move(asset)); }};
}

TEST(UploadAnalysisPipelineTest, FailuresAreCountedOnceAndSummarisedAndACancelledUploadStopsTheRun)
{
    testing::ScratchDir scratch;
    SemanticPreflightInputs inputs;
    // Failures are written as summaries even though the bodies are replaced, so the pipeline needs
    // a real folder to write to.
    inputs.workspacePath = scratch.filePath("workspace");
    const auto summaryOf = [&](int n) {
        return testing::fileBytes(inputs.workspacePath + "/asset_summaries/fcp_media/" + hexID(n) + "_summary_dir/summary.txt");
    };

    Scripted failures;
    // This error has the same domain as the one in the second half of the test. The code alone
    // decides whether an upload counts as failed or ends the run.
    failures.uploadFailures[2] = [] {
        throw FCPMediaError(QString::fromLatin1(BackendHTTP::transportDomain), -1001, "The request timed out.");
    };
    failures.failedAnalyses = {3};
    // Assets 1 and 4 succeed, asset 2 fails in its upload and asset 3 in its analysis, so the
    // analysis sees three of the four.
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline(misses(4), 4, inputs, scriptedTasks(&failures))),
              Counts(2, 2));
    EXPECT_EQ(std::count(failures.analysed.begin(), failures.analysed.end(), 2), 0) << "a failed upload is never analysed";
    EXPECT_EQ(failures.analysed.size(), 3u);
    EXPECT_TRUE(summaryOf(2).contains("Error: The request timed out."));
    EXPECT_TRUE(summaryOf(3).contains("Error: The backend could not describe it."));
    // The pipeline itself writes summaries for failures only. That of a success is left to the
    // analysis body, and the scripted one writes none.
    EXPECT_TRUE(summaryOf(1).isEmpty());

    // An upload that the transport reports as cancelled ends the run: nothing more starts, the
    // uploads in flight are cancelled, and nothing is counted or summarised.
    Scripted cancelled;
    cancelled.uploadFailures[1] = [] {
        throw FCPMediaError(QString::fromLatin1(BackendHTTP::transportDomain), BackendHTTP::cancelledCode, "cancelled");
    };
    // A new workspace keeps the summaries of the first half from being found by the last check.
    inputs.workspacePath = scratch.filePath("second");
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline(misses(30), 30, inputs, scriptedTasks(&cancelled))),
              Counts(0, 0));
    ASSERT_FALSE(cancelled.uploaded.empty());
    // Uploads start in the order of their ordinals, so the highest one noted tells how far the
    // pipeline had got when asset 1 ended the run.
    EXPECT_LE(*std::max_element(cancelled.uploaded.begin(), cancelled.uploaded.end()), SP::maxUploadsInFlight)
        << "no upload beyond the first 24 starts";
    // Asset 1 fails before its first wait while the others still have 20 ms to go, so none of them
    // gets as far as an analysis.
    EXPECT_TRUE(cancelled.analysed.empty());
    EXPECT_FALSE(QFileInfo::exists(inputs.workspacePath + "/asset_summaries"));
}

TEST(UploadAnalysisPipelineTest, CancellationWaitsForEveryTaskInFlight)
{
    Concurrency state;
    // A full minute for each analysis is longer than the 30 s allowed below, so a return in time
    // shows that the cancellation woke them.
    state.analysisSeconds = 60;
    SemanticPreflightInputs inputs;
    // By 200 ms the ten uploads of 2 ms should be over and all ten analyses waiting, as ten lie
    // within both limits. The captured token is a copy that shares its state with the inputs, and
    // cancelling it needs a mutable lambda.
    QTimer::singleShot(200, [token = inputs.cancellation]() mutable { token.cancel(); });
    const auto started = std::chrono::steady_clock::now();
    // Cancelled analyses count neither as processed nor as failed.
    EXPECT_EQ(testing::runTask(SP::runUploadAndAnalysisPipeline(misses(10), 10, inputs, countedTasks(&state))),
              Counts(0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // The counters live in this function, so a pipeline that returned early would leave coroutines
    // writing to an object that is gone. Zero running and ten ended show that it waited for each
    // of them.
    EXPECT_EQ(state.analyses, 0) << "every analysis had ended when the pipeline returned";
    EXPECT_EQ(state.analysesEnded, 10);
}

} // namespace
} // namespace quorvel
