/*
 * Checks how chat text is cut into asset paths and plain text, how a path's type and file name are
 * worked out, and how a path finds its attached asset. The tests follow a reference along its way:
 * assetPathSegments finds it, assetPathReference describes it, and AttachedAssetLookup::resolve
 * turns it into one asset or nothing. They run tables of named cases, and the trace names the row
 * that failed. The paths are only strings here; the tests create no files.
 */
#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// "[path]" for a reference, the text itself for a plain piece.
QStringList segmentsOutline(const QString &text)
{
    QStringList parts;
    for (const MarkdownHelper::AssetPathSegment &segment : MarkdownHelper::assetPathSegments(text)) {
        // A segment is either a reference or a QString. std::get throws on anything else, so a
        // further kind of segment would fail the test instead of being left out of the outline.
        if (const auto *reference = std::get_if<AssetPathReference>(&segment))
            parts.append(QLatin1Char('[') + reference->path + QLatin1Char(']'));
        else
            parts.append(std::get<QString>(segment));
    }
    return parts;
}

TEST(AssetPathReferences, ThePatternIsBuiltFromTheSupportedExtensions)
{
    EXPECT_TRUE(MarkdownHelper::assetPathPattern().isValid());
    // The text is compared whole, so a newly supported extension has to be added here too. The
    // lazy "+?" ends a path at the first extension the lookahead accepts: "assets/a.mp4.mov" stops
    // at ".mp4" because a full stop may follow, while "assets/a.mp4x" does not match.
    EXPECT_EQ(MarkdownHelper::assetPathPatternText(),
              QStringLiteral("`?(?:\\./|/)?(assets/(?!\\s)[^\\n\\r`]+?\\.(?:aac|bmp|flac|gif|heic|heif|jpeg|jpg|m4a|mov|"
                             "mp3|mp4|ogg|opus|png|svg|tif|tiff|wav|webp|wma))(?=$|[\\s`\"'\\]\\):,;!?\\.])`?"));
}

TEST(AssetPathReferences, SegmentsSplitTextAtRecognisedPaths)
{
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    // The match takes in one backtick and one "./" or "/" before the path but captures neither, so
    // they appear in no piece; of two leading backticks the first stays plain. Spaces may stand
    // inside a path, which is why the last row runs on through the second "assets/" to the first
    // accepted extension.
    const QList<Case> cases{
        {"spaces in folder and file", "Use assets/my clips/first take.mov now", {"Use ", "[assets/my clips/first take.mov]", " now"}},
        {"whitespace right after assets/ prevents a match", "assets/ clip.mp4", {"assets/ clip.mp4"}},
        {"upper case kept", "ASSETS/Video/CLIP.MP4", {"[ASSETS/Video/CLIP.MP4]"}},
        {"full stop stays plain", "See assets/a.png.", {"See ", "[assets/a.png]", "."}},
        {"parentheses and quotes stay plain", "(assets/a.png) \"assets/b.wav\"", {"(", "[assets/a.png]", ") \"", "[assets/b.wav]", "\""}},
        {"backticks disappear", "Open `assets/video/c.mp4` please", {"Open ", "[assets/video/c.mp4]", " please"}},
        {"./ and / disappear", "./assets/a.mp3 and /assets/b.mp3", {"[assets/a.mp3]", " and ", "[assets/b.mp3]"}},
        {"extension followed by a letter goes on", "assets/a.mp4x and more", {"assets/a.mp4x and more"}},
        {"unknown extension is never a path", "assets/readme.txt", {"assets/readme.txt"}},
        {"letters before stay plain", "myassets/a.gif", {"my", "[assets/a.gif]"}},
        {"shortest path that ends well", "assets/a.mp4.mov", {"[assets/a.mp4]", ".mov"}},
        {"no path: one plain piece", "nothing here", {"nothing here"}},
        {"a line end or backtick stops a path", "assets/a\nassets/b`c.png assets/d.wav", {"assets/a\nassets/b`c.png ", "[assets/d.wav]"}},
        {"a backtick before ./ and after", "``./assets/a.tiff`.", {"`", "[assets/a.tiff]", "."}},
        {"a path of any length", "assets/" + QString(5000, 'a') + ".png", {"[assets/" + QString(5000, 'a') + ".png]"}},
        {"the first start reaches past a later one", "assets/" + QString(5000, 'a') + " assets/b.png",
         {"[assets/" + QString(5000, 'a') + " assets/b.png]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segmentsOutline(c.text), c.expected);
    }
}

TEST(AssetPathReferences, TheTypeComesFromTheFolderWordThenTheExtension)
{
    struct Case {
        const char *name;
        QString path;
        std::optional<AssetModelType> type;
        QString displayFileName;
    };
    // Only the folder directly below assets/ can name the type: day1 does not hide "video", so a
    // .wav there is still video. "videos" is not a type word, so x.png falls back to its
    // extension.
    const QList<Case> cases{
        {"directly under assets: extension", "assets/a.webp", AssetModelType::sticker, "a.webp"},
        {"image folder wins over the sticker extension", "assets/image/a.webp", AssetModelType::image, "a.webp"},
        {"folder word in any case", "assets/AUDIO/x.mp4", AssetModelType::audio, "x.mp4"},
        {"plural folder is no type word", "assets/videos/x.png", AssetModelType::image, "x.png"},
        {"subfolder of a type folder", "assets/video/day1/x.wav", AssetModelType::video, "x.wav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AssetPathReference reference = MarkdownHelper::assetPathReference(c.path);
        EXPECT_EQ(reference.inferredType, c.type);
        EXPECT_EQ(reference.displayFileName, c.displayFileName);
        // The path keeps its spelling even where its type was found regardless of case.
        EXPECT_EQ(reference.path, c.path);
    }
}

AssetModel workspaceAsset(const QString &workspace, const QString &relative, AssetModelType type)
{
    AssetModel fields;
    // A fresh key for each asset lets a case tell by key alone which asset was found.
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(workspace + QStringLiteral("/assets/") + relative);
    fields.type = type;
    return AssetModel::make(fields);
}

TEST(AttachedAssetLookup, ResolvesByExactPathThenUnambiguousLowerCaseThenFileName)
{
    const QString ws = QStringLiteral("/projects/demo");
    const AssetModel clip = workspaceAsset(ws, QStringLiteral("video/Clip.mp4"), AssetModelType::video);
    // Differs from clip only in case, so both share one lower-case path and only an exact spelling
    // can choose between them.
    const AssetModel upper = workspaceAsset(ws, QStringLiteral("video/CLIP.mp4"), AssetModelType::video);
    const AssetModel song = workspaceAsset(ws, QStringLiteral("audio/song.mp3"), AssetModelType::audio);
    // Lies outside the workspace and so has no assets/ path of its own; its file name is the only
    // way to find it.
    AssetModel external = AssetModel::make([] {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/elsewhere/Outside.mov"));
        fields.isExternalPathReference = true;
        return fields;
    }());
    // The second song makes its lower-case path and its file name ambiguous, while its exact path
    // still resolves.
    const AttachedAssetLookup lookup = AttachedAssetLookup::build({clip, upper, song, external, song});

    struct Case {
        const char *name;
        QString path;
        std::optional<QUuid> expected;
    };
    const QList<Case> cases{
        {"exact path", "assets/video/Clip.mp4", clip.assetKey},
        {"exact path of the other case", "assets/video/CLIP.mp4", upper.assetKey},
        {"names differing in case: neither", "assets/video/clip.MP4", std::nullopt},
        {"same asset twice: exact path still", "assets/audio/song.mp3", song.assetKey},
        {"same asset twice: not by lower case", "assets/AUDIO/song.mp3", std::nullopt},
        {"same asset twice: not by file name", "assets/other/song.mp3", std::nullopt},
        {"external asset by its file name", "assets/video/outside.MOV", external.assetKey},
        {"unknown", "assets/video/none.mp4", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AssetModel> found = lookup.resolve(MarkdownHelper::assetPathReference(c.path));
        // Both sides are optional keys, so "found nothing" is compared like any other result.
        EXPECT_EQ(found ? std::optional(found->assetKey) : std::nullopt, c.expected);
    }
    EXPECT_FALSE(AttachedAssetLookup::build({}).resolve(MarkdownHelper::assetPathReference("assets/video/Clip.mp4")));
}

} // namespace
} // namespace quorvel
