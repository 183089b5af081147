/*
 * Checks the exact strings the export helpers return: paths resolved against a draft folder or
 * looked up by asset key, and nested values printed as indented text.
 */
#include "Quorvel/editor/services/export/ExportSupportHelpers.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ExportSupportHelpersTest, PathsAndAssets)
{
    // An absolute path is resolved as the asset pipeline resolves its outputs.
    EXPECT_EQ(resolveDraftPath("/tmp/a/../b.mov", QStringLiteral("/work/draft")), "/tmp/a/../b.mov");
    // A relative path is joined to the draft folder and its ".." folded away, while the absolute
    // one above keeps its "..".
    EXPECT_EQ(resolveDraftPath("media/../clip.mov", QStringLiteral("/work/draft")), "/work/draft/clip.mov");
    EXPECT_EQ(resolveDraftPath("clip.mov", std::nullopt), QDir::currentPath() + "/clip.mov");

    const QUuid key = QUuid::createUuid();
    AssetModel first;
    first.assetKey = key;
    first.fileURL = QUrl::fromLocalFile("/a/first.mov");
    // The copy keeps the same key, so the lookup below must return the earliest match in list
    // order.
    AssetModel second = first;
    second.fileURL = QUrl::fromLocalFile("/a/second.mov");
    EXPECT_EQ(resolveAssetPath(key, {first, second}), "/a/first.mov");
    EXPECT_EQ(resolveAssetPath(std::nullopt, {first}), std::nullopt);
    EXPECT_EQ(resolveAssetPath(QUuid::createUuid(), {first}), std::nullopt);
}

TEST(ExportSupportHelpersTest, RendersNestedValues)
{
    // QVariantMap sorts its keys, so "a" prints before "b" although it is inserted last.
    const QVariantMap value{{"b", qint64(1)}, {"a", QVariantList{true, QVariant()}}};
    EXPECT_EQ(renderExportValue(unwrapExportValue(value), 0),
              "{\n    \"a\": [\n        true,\n        null\n    ],\n    \"b\": 1\n}");
    EXPECT_EQ(renderExportValue(QVariantMap{}, 0), "{\n}");
    EXPECT_EQ(renderExportValue(QVariantList{}, 0), "[\n]");
    EXPECT_EQ(renderExportValue(QStringLiteral("say \"hi\"\n"), 0), "\"say \"hi\"\n\"");
    // A whole double keeps its ".0", unlike the qint64 above, which prints as 1.
    EXPECT_EQ(renderExportValue(1.0, 0), "1.0");
    EXPECT_EQ(renderExportValue(0.00001, 0), "1e-05");
}
