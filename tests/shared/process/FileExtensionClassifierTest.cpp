/*
 * Pins down how file names are classified, cleaned up and made unique, mostly through tables of
 * inputs and expected results. Extensions are matched without regard to case or surrounding dots
 * and lead to an asset kind or a MIME type, with no value for unknown ones. The naming tests build
 * on each other: a destination name is sanitized, given an extension and then made unique against
 * the names already taken.
 */
#include "shared/process/FileExtensionClassifier.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace FEC = quorvel::FileExtensionClassifier;

TEST(FileExtensionClassifier, AssetKindByExtension)
{
    const struct {
        const char *location;
        std::optional<AssetModelType> kind;
    } cases[] = {
        {"/media/Clip.MOV", AssetModelType::video},
        {"/media/clip.gif", AssetModelType::sticker},
        {"/media/clip.WEBP", AssetModelType::sticker},
        {"/media/clip.mp4", AssetModelType::video},
        {"/media/clip.svg", AssetModelType::image},
        {"/media/clip.ogg", AssetModelType::audio},
        {"/media/clip.txt", std::nullopt},
        {"/media/clip", std::nullopt},
        {"/media.d/clip", std::nullopt},
    };
    // The location is streamed into the failure message, since the loop would otherwise not show
    // which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(FEC::assetKind(QString::fromUtf8(c.location)), c.kind) << c.location;
}

TEST(FileExtensionClassifier, MimeTypes)
{
    EXPECT_EQ(FEC::mimeType(QStringLiteral("/a/photo.JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(FEC::mimeType(QStringLiteral("/a/song.ogg")), std::nullopt);
    EXPECT_EQ(FEC::mimeType(QStringLiteral("/a/noextension")), std::nullopt);
    EXPECT_EQ(FEC::mimeTypeForExtension(QStringLiteral("..MOV.")), QStringLiteral("video/quicktime"));
    // Eleven extensions map to ten types, so two extensions share one. Adding a format means
    // changing both counts.
    EXPECT_EQ(FEC::MimeTypes::allExtensions().size(), 11);
    EXPECT_EQ(FEC::MimeTypes::allTypes().size(), 10);
    EXPECT_TRUE(FEC::MimeTypes::allExtensions().contains(QStringLiteral(".m4a")));
}

TEST(FileExtensionClassifier, SupportPerKind)
{
    EXPECT_TRUE(FEC::isSupported(QStringLiteral(".MP4"), AssetModelType::video));
    // Stickers accept video files too, although assetKind reports an mp4 as video. The supported
    // kinds of an extension are thus wider than its default kind.
    EXPECT_TRUE(FEC::isSupported(QStringLiteral(".MP4"), AssetModelType::sticker));
    EXPECT_TRUE(FEC::isSupported(QStringLiteral("svg"), AssetModelType::image));
    EXPECT_FALSE(FEC::isSupported(QStringLiteral("svg"), AssetModelType::sticker));
    // These kinds have no file extensions of their own, so both the check and the list come back
    // negative rather than failing.
    for (AssetModelType kind : {AssetModelType::text, AssetModelType::subtitle, AssetModelType::caption}) {
        EXPECT_FALSE(FEC::isSupported(QStringLiteral("mp4"), kind));
        EXPECT_TRUE(FEC::extensions(kind).isEmpty());
    }
    EXPECT_EQ(FEC::extensions(AssetModelType::sticker).size(), 12);
    EXPECT_EQ(FEC::allSupportedExtensions().size(), 21);
    EXPECT_TRUE(FEC::isAnimatedStickerExtension(QStringLiteral(".GIF")));
    EXPECT_FALSE(FEC::isImageExtension(QStringLiteral("gif")));
    EXPECT_TRUE(FEC::isStickerImageExtension(QStringLiteral("heif")));
}

TEST(FileExtensionClassifier, SanitizedFileName)
{
    // The last path component is taken first, then characters such as : | ? and the backslash
    // become underscores, while control characters are dropped: a, tab, b, DEL, space, c gives "ab
    // c". Leading dots go as well, and a name with nothing left becomes "unnamed".
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("/tmp/a:b|c?.mov"), QStringLiteral("a_b_c_.mov")},
        {QStringLiteral("...hidden"), QStringLiteral("hidden")},
        {QStringLiteral("..."), QStringLiteral("unnamed")},
        {QString(), QStringLiteral("unnamed")},
        {QStringLiteral("a/b/"), QStringLiteral("b")},
        {QStringLiteral("a\tb\x7F c.mp4"), QStringLiteral("ab c.mp4")},
        {QStringLiteral("back\\slash.png"), QStringLiteral("back_slash.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FEC::sanitizedFileName(c.input), c.expected) << c.input.toStdString();
}

TEST(FileExtensionClassifier, UniqueFileName)
{
    // A single-digit suffix from 1 to 9 is counted up: clip_3 becomes clip_4, or clip_5 if that is
    // taken too. Suffixes such as _12 or _0 belong to the name and get a new _1. Decimal digits of
    // other scripts count by value and come out as ASCII, so an Arabic-Indic three leads to _4,
    // but a superscript two or a digit with a combining accent is no number. An empty stem becomes
    // "asset".
    const struct {
        QString name;
        QSet<QString> taken;
        bool caseSensitive;
        QString expected;
    } cases[] = {
        {"clip.mp4", {"clip.mp4"}, true, "clip_1.mp4"},
        {"clip_3.mp4", {"clip_3.mp4"}, true, "clip_4.mp4"},
        {"clip_3.mp4", {"clip_3.mp4", "clip_4.mp4"}, true, "clip_5.mp4"},
        {"clip_12.mp4", {"clip_12.mp4"}, true, "clip_12_1.mp4"},
        {"clip_0.mp4", {"clip_0.mp4"}, true, "clip_0_1.mp4"},
        {"_2.mp4", {"_2.mp4"}, true, "asset_3.mp4"},
        {"free.mp4", {"clip.mp4"}, true, "free.mp4"},
        {"Clip.MP4", {"clip.mp4"}, false, "Clip_1.MP4"},
        {"Clip.MP4", {"clip.mp4", "CLIP_1.mp4"}, false, "Clip_2.MP4"},
        {"Clip.MP4", {"clip.mp4"}, true, "Clip.MP4"},
        {"README", {"README"}, true, "README_1"},
        {"v_\u0663.mov", {"v_\u0663.mov"}, true, "v_4.mov"},
        {QString::fromUtf8("v_\U0001D7D1.mov"), {QString::fromUtf8("v_\U0001D7D1.mov")}, true, "v_4.mov"},
        {"v_\u0660.mov", {"v_\u0660.mov"}, true, "v_\u0660_1.mov"},
        {"v_\u00B2.mov", {"v_\u00B2.mov"}, true, "v_\u00B2_1.mov"},
        {"v_3\u0301.mov", {"v_3\u0301.mov"}, true, "v_3\u0301_1.mov"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FEC::uniqueFileName(c.name, c.taken, c.caseSensitive), c.expected) << c.name.toStdString();
}

TEST(FileExtensionClassifier, DestinationFileName)
{
    // Without a requested name the stem is "asset" and only the source's extension is used, not
    // its own stem.
    EXPECT_EQ(FEC::destinationFileName(std::nullopt, QStringLiteral("/in/source.mov"), {}, true),
              QStringLiteral("asset.mov"));
    EXPECT_EQ(FEC::destinationFileName(std::nullopt, QStringLiteral("/in/source.mov"), {QStringLiteral("asset.mov")},
                                       true),
              QStringLiteral("asset_1.mov"));
    // The requested name is trimmed, then takes the source's extension with its case unchanged.
    // The next row shows that an extension already in the request wins over the source's.
    EXPECT_EQ(FEC::destinationFileName(QStringLiteral("  My take \n"), QStringLiteral("/in/source.MOV"), {}, true),
              QStringLiteral("My take.MOV"));
    EXPECT_EQ(FEC::destinationFileName(QStringLiteral("take.mp4"), QStringLiteral("/in/source.mov"), {}, true),
              QStringLiteral("take.mp4"));
    // Neither side has an extension here, so none is added and no trailing dot appears.
    EXPECT_EQ(FEC::destinationFileName(QStringLiteral("a/b:c"), QStringLiteral("/in/src"), {}, true),
              QStringLiteral("b_c"));
}
