#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/xpc/XpcListener.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quorvel {
namespace {

using nlohmann::json;
using testing::envelope;
using testing::intent;
using testing::PanelCall;

QuorvelFCPMediaManifestRecord record(const QString &id, const QString &event, const QString &media)
{
    QuorvelFCPMediaManifestRecord r;
    r.id = id;
    r.shortID = id.left(8);
    r.eventAssetPath = event + QStringLiteral("/clip");
    r.reference = QStringLiteral("[FCP::Event::Asset::") + r.eventAssetPath + QLatin1Char('#') + r.shortID + QLatin1Char(']');
    r.displayName = id;
    r.libraryPath = QStringLiteral("/Libraries/Trip.fcpbundle");
    r.eventName = event;
    r.assetPreprocessingStatus = QStringLiteral("required");
    r.sourcePath = r.resolvedPath = media;
    r.sourceURI = r.canonicalURI = QStringLiteral("file://") + media;
    r.kind = QStringLiteral("image");
    r.inScope = true;
    r.status = QStringLiteral("ready");
    r.summaryPath = QStringLiteral("asset_summaries/fcp_media/") + id + QStringLiteral("_summary_dir");
    return r;
}

// The background agent's service with this build's own intent channel (real policy store and
// analysis rows) on a socket of its own.
class MediaIntents : public ::testing::Test {
protected:
    MediaIntents() : name(QStringLiteral("com.quorvellabs.QuorvelApp.FinalCutAgent.media%1").arg(::getpid()))
    {
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }
    ~MediaIntents() override
    {
        service->stopListening();
        channel->waitForIdle();
    }
    FCPIntentReply send(const char *caseName, json request)
    {
        request["workspacePath"] = workspace.toStdString();
        return PanelCall(name, envelope(intent(caseName, request))).reply();
    }

    quorvel::testing::ScratchDir scratch;
    QString workspace = scratch.path();
    std::shared_ptr<FCPIntentChannel> channel = makeFCPIntentChannel();
    QString name;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
};

TEST_F(MediaIntents, EventPolicyAndViewGiveRealRowsAndARealPolicy)
{
    QuorvelFinalCutWorkspaceService::writeMetadata(
        QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"), std::nullopt,
                                                  QDateTime::currentDateTimeUtc()),
        scratch.filePath("workspace.json"));
    const QString media = scratch.filePath("clip.png");
    QFile file(media);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    QuorvelFCPMediaManifestState manifest;
    manifest.workspacePath = workspace;
    manifest.scope = QStringLiteral("library");
    manifest.updatedAt = QStringLiteral("2025-03-07T14:05:09Z");
    manifest.records = {record(QStringLiteral("00aa"), QStringLiteral("Beach"), media),
                        record(QStringLiteral("00bb"), QStringLiteral("Interviews"), media)};
    MediaManifestFile::write(workspace, manifest);

    const auto view = send("viewRequest", json::object());
    ASSERT_TRUE(view.success) << view.errorText.value_or("").toStdString();
    ASSERT_EQ(view.view->assets.rows.size(), 2);
    EXPECT_EQ(view.view->assets.rows[0].statusLabel, QStringLiteral("Not analyzed"));
    EXPECT_TRUE(view.view->workspace.summary.indexOf(QStringLiteral("not available")) < 0);

    const auto policy = send("setEventPolicy", {{"libraryPath", "/Libraries/Trip.fcpbundle"},
                                                {"eventName", "Beach"},
                                                {"skipped", true}});
    ASSERT_TRUE(policy.success) << policy.errorText.value_or("").toStdString();
    ASSERT_TRUE(policy.patch->assets.has_value());
    const auto &rows = policy.patch->assets->rows;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].eventName, QStringLiteral("Beach"));
    EXPECT_EQ(rows[0].statusLabel, QStringLiteral("Skipped"));
    EXPECT_TRUE(rows[0].isSkipped);
    EXPECT_EQ(rows[1].statusLabel, QStringLiteral("Not analyzed"));
    EXPECT_EQ(policy.patch->assets->analyzedCount, 1);

    const auto restamped = MediaManifestFile::read(workspace);
    EXPECT_EQ(restamped.records[0].assetPreprocessingStatus, QStringLiteral("skipped"));
    EXPECT_EQ(restamped.records[1].assetPreprocessingStatus, QStringLiteral("required"));
    EXPECT_TRUE(QFile::exists(scratch.filePath(".quorvel/fcp_event_asset_preprocessing_policy.json")));

    const auto refused = send("setEventPolicy", {{"eventName", " "}, {"skipped", true}});
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorText, QStringLiteral("Cannot update Event asset preprocessing without an Event identity."));
}

} // namespace
} // namespace quorvel
