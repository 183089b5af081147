/*
 * Runs a user import of two pictures until both uploads are held, then lets them end one by one
 * and checks what is left of the session after each. The fixture prepares the files, their MD5
 * keys and the holds; startImport() brings both uploads to their holds and release() ends the wait
 * of one. Two states are followed separately: the tracker's phase, which turns to failed with the
 * first failure, and the import's in-progress flag, which drops once both pictures are done.
 */
#include "AssetLifecycleTestKit.h"

#include "platform/foundation/ManualClock.h"

#include <QCryptographicHash>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using Phase = UploadProgressTracker::Phase;

namespace {

// A user's import of two pictures whose asset cache lookups the backend answers with 500 and
// whose uploads each wait for a hold of their own, so a case decides which asset ends first.
// The model's timers (the tracker's ticks among them) run on a manual clock that every wait
// moves on, so none of them stalls and a case can pass a span of ticks without sleeping it.
class UserUploadSessionEndTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    // The model gets the very clock that step() and until() advance; with another one its timers
    // would not see those moves.
    void configure(ProjectViewModel::Services &services) override { services.clock = modelClock; }

    // Moves the model's clock on and runs what its timers posted to this thread.
    void step(std::chrono::milliseconds by)
    {
        modelClock->advance(by);
        ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    }

    // Runs the event loop until `done`, the model's clock moving on a tick at a time meanwhile.
    bool until(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        return processEventsUntil([&] {
            // Advances before each check, so the model's time depends on how often the condition
            // is polled, not on the time that really passes.
            modelClock->advance(UploadProgressTracker::completionAnimationStep);
            return done();
        }, limit);
    }

    void SetUp() override
    {
        AssetLifecycleFixture::SetUp();
        backend.setResponder([](const quorvel::testing::FakeMediaBackend::Request &request, int number) {
            if (request.path == QStringLiteral("/api/asset-cache/lookup"))
                return std::optional(quorvel::testing::FakeMediaBackend::json(500, R"({"detail":"cache down"})"));
            return quorvel::testing::preprocessingAnswer(request, number);
        });
        for (const QString &name : {QStringLiteral("first.png"), QStringLiteral("second.png")}) {
            // The sizes differ, 40 by 20 against 20 by 40, so that the files get separate MD5
            // keys. With equal keys both would share one hold and could not be released apart.
            const QString path = image(name, name.startsWith(QLatin1Char('f')) ? QSize(40, 20) : QSize(20, 40));
            files.insert(name, path);
            keys.insert(name, contentMD5(path));
            uploadHolds.insert(keys.value(name), OneShot<>());
        }
    }

    static QString contentMD5(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }

    void startImport()
    {
        model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(files.value(QStringLiteral("first.png"))),
                                              QUrl::fromLocalFile(files.value(QStringLiteral("second.png")))},
                                             AssetModel::ImportMethod::filePicker);
        // Keys are recorded while the uploads are still held, so two keys mean that both have
        // started, not that they are done.
        ASSERT_TRUE(until([&] { return uploadedKeys.size() >= 2; }, 30s)) << "both uploads are waiting";
    }

    // The name must be one of the two prepared files: operator[] on a QHash inserts a default
    // value for an unknown key, and that hold would be resumed instead.
    void release(const QString &name) { uploadHolds[keys.value(name)].resume(); }

    bool isReady(const QString &name) const
    {
        // Tries the recorded MD5 first and reads the file when that does not match. A picture with
        // no matching asset gives false, just as an unfinished one does.
        for (const AssetModel &asset : projectAssets())
            if (asset.workspaceContentMD5 == keys.value(name) || contentMD5(asset.filePath()) == keys.value(name)) {
                const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
                return state.converted && state.uploaded && state.preprocessed && state.finalized;
            }
        return false;
    }

    std::shared_ptr<ManualClock> modelClock = std::make_shared<ManualClock>();
    QHash<QString, QString> files;
    QHash<QString, QString> keys;
};

TEST_F(UserUploadSessionEndTest, TwoFailuresInEitherOrderEndTheSessionOnceAndShowTheFailure)
{
    struct Case {
        const char *name;
        QString firstFailing;
        QString secondFailing;
    };
    const Case cases[] = {
        {"first picture fails first", QStringLiteral("first.png"), QStringLiteral("second.png")},
        {"second picture fails first", QStringLiteral("second.png"), QStringLiteral("first.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        failUploads = true;
        // Both rounds share one fixture. Two keys left from the round before would satisfy the
        // wait in startImport() before the new uploads have started.
        uploadedKeys.clear();
        // The round before resumed both holds, so new ones are needed for the uploads to wait
        // again.
        for (auto hold = uploadHolds.begin(); hold != uploadHolds.end(); ++hold)
            *hold = OneShot<>();
        startImport();

        release(c.firstFailing);
        ASSERT_TRUE(until([&] { return tracker().phase() == Phase::failed; }, 30s));
        EXPECT_TRUE(model->imports().isUserInitiatedAssetUploadInProgress()) << "the other picture is still on its way";
        ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
        EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Import failed. Please retry."));
        // The failed session's progress stays where it was while the other picture works.
        EXPECT_FALSE(tracker().hasAsymptoticProgressTask());
        const std::optional<double> shownAtFailure = tracker().progressValue();
        // Runs work already posted before the clock moves on; the value taken above must survive
        // this and the 12 steps of 100 ms, 1.2 s in all.
        QCoreApplication::processEvents();
        for (int tick = 0; tick < 12; ++tick)
            step(100ms); // past two ticks of the asymptotic progress
        EXPECT_EQ(tracker().progressValue(), shownAtFailure);

        release(c.secondFailing);
        // The phase has been failed since the first picture, so the in-progress flag is what tells
        // that the second has ended too.
        ASSERT_TRUE(until([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }, 60s));
        EXPECT_EQ(tracker().phase(), Phase::failed);
        EXPECT_FALSE(tracker().isActive());
        EXPECT_EQ(tracker().statusText(), QStringLiteral("Import failed. Please retry."));
        ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
        EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Import failed. Please retry."));
        EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification()->isComplete);
        // The toolbar carries the error's own text, while the notification keeps to its general
        // sentence.
        EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("storage unavailable"));
        EXPECT_FALSE(tracker().hasAsymptoticProgressTask());
        EXPECT_TRUE(model->imports().userInitiatedPendingAssets().isEmpty());
        EXPECT_FALSE(model->imports().userInitiatedAssetUploadBatchId());
        EXPECT_FALSE(isReady(c.firstFailing));
        EXPECT_FALSE(isReady(c.secondFailing));
        // A notification or error left here could pass for one of the next round's own.
        model->assets().uploadNotifications().dismissUploadNotification();
        model->errors().setToolbarError(nullptr);
    }
}

TEST_F(UserUploadSessionEndTest, AFailureBeforeASuccessEndsTheSessionWithTheReadyPicture)
{
    // Naming one key fails that upload alone, whereas failUploads in the test above makes both
    // fail.
    failingUploadKeys.insert(keys.value(QStringLiteral("first.png")));
    startImport();

    release(QStringLiteral("first.png"));
    ASSERT_TRUE(until([&] { return tracker().phase() == Phase::failed; }, 30s));
    EXPECT_FALSE(tracker().hasAsymptoticProgressTask());

    release(QStringLiteral("second.png"));
    ASSERT_TRUE(until([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }, 60s));
    // The earlier failure must not undo the picture that succeeds after it, and no pending asset
    // or progress task may stay behind.
    EXPECT_TRUE(isReady(QStringLiteral("second.png")));
    EXPECT_FALSE(isReady(QStringLiteral("first.png")));
    EXPECT_FALSE(tracker().isActive());
    EXPECT_FALSE(tracker().hasAsymptoticProgressTask());
    EXPECT_TRUE(model->imports().userInitiatedPendingAssets().isEmpty());
    ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
    // The final wording is left open; the rule is that tracker and notification agree on it.
    EXPECT_EQ(tracker().statusText(), model->assets().uploadNotifications().uploadNotification()->statusText);
}

} // namespace
