/*
 * Drives one scripted backend through preprocessing and filename suggestion, waiting for each task
 * to finish before the next call. The instance is shared throughout, so the recorded keys and the
 * call count checked late in the test sum up the earlier calls.
 */
#include "Quorvel/editor/harness/doubles/ScriptedBackend.h"

#include "platform/foundation/UuidText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ScriptedBackendTest, AnswersEveryAssetWithTheFixedAnalysisWhateverTheNamesFlag)
{
    ScriptedBackend backend;
    EXPECT_TRUE(quorvel::testing::runTask(backend.preprocessAssets({}, false)).isEmpty());
    EXPECT_TRUE(backend.preprocessedAssetKeys.isEmpty());

    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/data/Workspaces/P/assets/audio/voice"));
    fields.type = AssetModelType::audio;
    const AssetModel voice = AssetModel::make(fields);
    for (const bool authoritative : {false, true}) {
        SCOPED_TRACE(authoritative);
        const auto results = quorvel::testing::runTask(backend.preprocessAssets({voice}, authoritative));
        ASSERT_EQ(results.size(), 1);
        // The path has no extension, hence the generic type and an empty ext. The frontend path
        // drops everything up to the workspace folder: /data/Workspaces/P/assets/audio/voice
        // becomes assets/audio/voice.
        EXPECT_EQ(results[0].mimetype, QStringLiteral("application/octet-stream"));
        EXPECT_EQ(results[0].ext, QString());
        EXPECT_EQ(results[0].type, QStringLiteral("audio"));
        EXPECT_EQ(results[0].frontendFilePath, QStringLiteral("assets/audio/voice"));
        EXPECT_EQ(results[0].assetKey, uuidText(voice.assetKey));
    }
    // Keys are kept per call without removing duplicates: two passes over one asset give two
    // entries.
    EXPECT_EQ(backend.preprocessedAssetKeys, (QList<QUuid>{voice.assetKey, voice.assetKey}));
    EXPECT_EQ(quorvel::testing::runTask(backend.suggestFilename({}, QStringLiteral("take.final.mov"), {})),
              QStringLiteral("renamed_take.final.mov"));
    EXPECT_EQ(backend.suggestFilenameCallCount, 1);
}

} // namespace
} // namespace quorvel
