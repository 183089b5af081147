/*
 * Checks how a file in a workspace gets its identity: its path below the assets folder is cut out,
 * lower-cased unless the volume tells case apart, and digested with a namespace into an ID. The
 * functions are tested one by one with fixed inputs, and an empty optional stands for a path or
 * name that does not qualify.
 */
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(WorkspaceAssetIdentity, AssetRelativePath)
{
    // The path is standardized before the assets folder is looked for:
    // "/ws/assets/./video/../image/a.png" becomes "/ws/assets/image/a.png" and gives
    // "image/a.png". The folder itself has nothing below it and gives no value rather than an
    // empty string.
    const struct {
        const char *name;
        const char *path;
        std::optional<QString> expected;
    } cases[] = {
        {"type folder", "/ws/assets/video/clip.mp4", QStringLiteral("video/clip.mp4")},
        {"directly in assets", "/ws/assets/a.png", QStringLiteral("a.png")},
        {"the assets folder itself", "/ws/assets", std::nullopt},
        {"innermost assets counts", "/ws/assets/x/assets/b.mov", QStringLiteral("b.mov")},
        {"capital A is not assets", "/ws/Assets/a.png", std::nullopt},
        {"dot segments standardized", "/ws/assets/./video/../image/a.png", QStringLiteral("image/a.png")},
        {"cloud workspace", "/__quorvel_cloud_workspace__/assets/video/a.mp4", QStringLiteral("video/a.mp4")},
        {"cloud assets folder itself", "/__quorvel_cloud_workspace__/assets", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceAssetIdentity::assetRelativePath(QString::fromUtf8(c.path)), c.expected);
    }
}

TEST(WorkspaceAssetIdentity, RelativePathBelowAFolder)
{
    // A slash at the end of the folder makes no difference. In the next check "/ab" begins with
    // the text "/a" but is another folder, so matching has to stop at whole path components.
    EXPECT_EQ(WorkspaceAssetIdentity::relativePath(QStringLiteral("/a/b/c.txt"), QStringLiteral("/a/")),
              QStringLiteral("b/c.txt"));
    EXPECT_EQ(WorkspaceAssetIdentity::relativePath(QStringLiteral("/ab/c.txt"), QStringLiteral("/a")), std::nullopt);
    EXPECT_EQ(WorkspaceAssetIdentity::relativePath(QStringLiteral("/a"), QStringLiteral("/a")), std::nullopt);
}

TEST(WorkspaceAssetIdentity, AssetIDIsTheDigestOfNamespaceAndPath)
{
    // The expected IDs are fixed values: any change to the digest or its input would give existing
    // assets new IDs. With false the path is lower-cased first, so Clip.MP4 and clip.mp4 share one
    // ID; with true they differ.
    const QUuid ns(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    const QUuid expected(QStringLiteral("C1D234E9-74E6-BAA6-2BF9-A76AE26C9BE9"));
    EXPECT_EQ(WorkspaceAssetIdentity::assetID(ns, QStringLiteral("video/clip.mp4"), false), expected);
    EXPECT_EQ(WorkspaceAssetIdentity::assetID(ns, QStringLiteral("video/Clip.MP4"), false), expected);
    EXPECT_EQ(WorkspaceAssetIdentity::assetID(ns, QStringLiteral("video/Clip.MP4"), true),
              QUuid(QStringLiteral("F3DE7CEE-2552-59AA-D22E-09B7FCF4098B")));
}

TEST(WorkspaceAssetIdentity, TypeFolders)
{
    // Case is ignored, but the whole name has to match, so the plural "stickers" gives no type.
    EXPECT_EQ(WorkspaceAssetIdentity::assetType(QStringLiteral("STICKER")), AssetModelType::sticker);
    EXPECT_EQ(WorkspaceAssetIdentity::assetType(QStringLiteral("Video")), AssetModelType::video);
    EXPECT_EQ(WorkspaceAssetIdentity::assetType(QStringLiteral("stickers")), std::nullopt);
    EXPECT_EQ(WorkspaceAssetIdentity::assetType(QStringLiteral("text")), std::nullopt);
}

} // namespace

namespace {

TEST(WorkspaceAssetIdentity, VolumeCaseSensitivity)
{
    // The build and test folders live on case-sensitive Linux file systems; a path that cannot
    // be read answers false so that paths are lower-cased.
    EXPECT_TRUE(WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(QStringLiteral("/")));
    EXPECT_FALSE(WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(QStringLiteral("/no/such/folder/at/all")));
}

} // namespace
