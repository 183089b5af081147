/*
 * Tests how media files are found and described: from a library's FCPXML, from a walk of the
 * folder that belongs to the scope, and by merging the two lists into one record per file. The
 * canonical URI is the identity that ties these together, so links, proxies and repeated assets
 * must meet in one record. Tests of the walk use either real files or a generated source of
 * entries, which makes the entry budget and the deadline testable without a large tree. The last
 * group covers the order of merged records and the names of external volumes.
 */
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "final-cut-agent/media/MediaManifestWriter.h"
#include "final-cut-agent/media/VolumeFacts.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "shared/process/LoggingService.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace quorvel::QuorvelFCPMediaDiscoveryService;

namespace {

// symlink() does not create parent folders, so they are made first. The target is not checked.
// ASSERT_EQ returns from this helper only, which is also why it has to be a void function; the
// calling test goes on after a failure.
void makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Fields that are not set here keep the defaults of DiscoveredMediaInput, so tests see what
// makeDiscoveredMedia derives from the path alone.
QuorvelFCPDiscoveredMedia recordFor(const QString &path, std::optional<QString> kind = std::nullopt,
                                    std::optional<QString> preprocessing = std::nullopt)
{
    DiscoveredMediaInput input;
    input.sourcePath = path;
    input.preprocessingSourcePath = std::move(preprocessing);
    input.preprocessingRepresentationKind = std::move(kind);
    return makeDiscoveredMedia(input);
}

// Compares the name of the source path, so a record reached through a link is found under the
// link's name. The pointer leads into the list and is valid only while that list lives unchanged;
// with no match it is null.
const QuorvelFCPDiscoveredMedia *findByName(const QList<QuorvelFCPDiscoveredMedia> &media, const QString &fileName)
{
    for (const auto &item : media)
        if (QFileInfo(item.sourcePath).fileName() == fileName)
            return &item;
    return nullptr;
}

// Base for tests whose expected order depends on localized comparison. The pin has to be released
// because it is not tied to the object's lifetime.
class CollationPinned : public ::testing::Test {
protected:
    void SetUp() override { Collation::pinLocale(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { Collation::unpinLocale(); }
};

// --- The record -------------------------------------------------------------------------------

TEST(DiscoveredMediaRecord, LinkAndTargetShareOneIdentityAndUniteTheirAliases)
{
    // The canonical URI comes from the resolved path, so a link and its target share one discovery
    // key, while sourcePath keeps the path that was handed in. The comparison of resolvedPath with
    // clip needs a scratch folder whose own path contains no link.
    ScratchDir folder;
    const QString clip = folder.filePath(QStringLiteral("Media/clip.mov"));
    writeBytes(clip, "x");
    const QString link = folder.filePath(QStringLiteral("Links/alias.mov"));
    makeLink(clip, link);

    const auto direct = recordFor(clip);
    const auto viaLink = recordFor(link);
    EXPECT_EQ(direct.canonicalURI, viaLink.canonicalURI);
    EXPECT_EQ(discoveryKey(direct), QStringLiteral("canonical-uri:") + Paths::fileURLText(clip));
    EXPECT_EQ(viaLink.sourcePath, link);
    EXPECT_EQ(viaLink.resolvedPath, clip);

    // The two arguments stand for the two origins of media. Both paths must end up as aliases, so
    // that the file can still be found under either of them.
    const auto merged = mergeDiscoveredMedia({direct}, {viaLink});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_TRUE(merged[0].sourceAliases.contains(clip));
    EXPECT_TRUE(merged[0].sourceAliases.contains(link));
}

// "/a/.." is folded away before anything is derived from the path, so the URI and the alias show
// the short form too. No file is created here: a record can be made for a path that does not
// exist. Without a separate preprocessing path the source itself is used and labelled
// "source-media".
TEST(DiscoveredMediaRecord, PathsAreNormalisedAndPreprocessingDefaultsToTheSource)
{
    const auto media = recordFor(QStringLiteral("/Volumes/Media/a/../clip.mov"));
    EXPECT_EQ(media.sourcePath, QStringLiteral("/Volumes/Media/clip.mov"));
    EXPECT_EQ(media.sourceURI, QStringLiteral("file:///Volumes/Media/clip.mov"));
    EXPECT_EQ(media.preprocessingSourcePath, media.sourcePath);
    EXPECT_EQ(media.preprocessingRepresentationKind, QStringLiteral("source-media"));
    EXPECT_EQ(media.kind, QStringLiteral("video"));
    EXPECT_EQ(media.sourceAliases, QStringList{QStringLiteral("/Volumes/Media/clip.mov")});
}

// Only the extension of the last path component counts, without regard to letter case.
// "/a.mov/clip" is therefore "other": the dot belongs to the folder. Unknown extensions give
// "other" as well and not an empty kind.
TEST(DiscoveredMediaRecord, MediaKindFromTheExtension)
{
    const struct {
        const char *name;
        const char *path;
        const char *kind;
    } cases[] = {
        {"upper case", "/a/CLIP.MOV", "video"},     {"prores", "/a/clip.prores", "video"}, {"audio", "/a/tone.AIF", "audio"},
        {"image", "/a/still.heic", "image"},        {"subtitle", "/a/c.itt", "subtitle"},  {"text", "/a/notes.txt", "other"},
        {"no extension", "/a/clip", "other"},       {"dot in folder", "/a.mov/clip", "other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediaKind(QString::fromUtf8(c.path)), QString::fromUtf8(c.kind));
    }
}

// The component after a library bundle names the event and wins over the fallback, so
// "Lib.fcpbundle/Day 1/..." gives "Day 1" and not "Other". Outside a library, a folder ending in
// lower-case .fcpevent gives its name without the suffix. Otherwise the trimmed fallback is used,
// and a blank fallback gives no name.
TEST(DiscoveredMediaRecord, EventNameOfAMediaPath)
{
    const struct {
        const char *name;
        const char *path;
        std::optional<QString> fallback;
        std::optional<QString> expected;
    } cases[] = {
        {"event folder in the bundle", "/Users/a/Movies/Lib.fcpbundle/Day 1/Original Media/c.mov", QStringLiteral("Other"),
         QStringLiteral("Day 1")},
        {"bundle in capitals", "/Users/a/Movies/Lib.FCPBUNDLE/Day 1/Original Media/c.mov", std::nullopt, QStringLiteral("Day 1")},
        {"event bundle", "/Volumes/M/Old.fcpevent/c.mov", QStringLiteral("x"), QStringLiteral("Old")},
        {"event suffix case-sensitive", "/Volumes/M/Old.FCPEVENT/c.mov", QStringLiteral("  Fallback "), QStringLiteral("Fallback")},
        {"bundle is the last component", "/Users/a/Lib.fcpbundle", QStringLiteral("Fallback"), QStringLiteral("Fallback")},
        {"blank fallback", "/Volumes/M/c.mov", QStringLiteral("  "), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventNameForMediaPath(QString::fromUtf8(c.path), c.fallback), c.expected);
    }
}

// Accepts an absolute path or a file URL with no host or with localhost. Other schemes, relative
// paths and blank text give no path, so callers never get something that cannot be opened locally.
TEST(DiscoveredMediaRecord, LocalPathFromAMediaSource)
{
    // Percent escapes are decoded only if the whole text decodes. A lone percent sign, the cut-off
    // "%2" and "%FF", which is not valid UTF-8, all leave the text as it stands, while "%C3%A9"
    // becomes the single letter é. File names that really contain a percent sign thus keep
    // working.
    const struct {
        const char *name;
        const char *source;
        std::optional<QString> expected;
    } cases[] = {
        {"escaped space", "file:///Volumes/Media/My%20Clip.mov", QStringLiteral("/Volumes/Media/My Clip.mov")},
        {"host form", "file://localhost/Volumes/a.mov", QStringLiteral("/Volumes/a.mov")},
        {"plain path", "/Volumes/Media/a b.mov", QStringLiteral("/Volumes/Media/a b.mov")},
        {"surrounding blanks", "  /a.mov \n", QStringLiteral("/a.mov")},
        {"other scheme", "https://example.com/a.mov", std::nullopt},
        {"relative", "Media/a.mov", std::nullopt},
        {"blank", "   ", std::nullopt},
        {"lone percent sign", "file:///Media/100% Take 2.mov", QStringLiteral("/Media/100% Take 2.mov")},
        {"escape cut short", "file:///a b%2.mov", QStringLiteral("/a b%2.mov")},
        {"escapes that are not UTF-8", "file:///a b%FF.mov", QStringLiteral("/a b%FF.mov")},
        {"escapes beside a blank", "file:///a b%C3%A9.mov", QStringLiteral("/a b\u00e9.mov")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localPathFromMediaSource(QString::fromUtf8(c.source)), c.expected);
    }
}

TEST(DiscoveredMediaRecord, MergingKeepsTheFirstValuesAndAlwaysTheProxy)
{
    auto original = recordFor(QStringLiteral("/m/a.mov"), QStringLiteral("original-media"));
    original.displayName = QStringLiteral("First");
    auto proxy = recordFor(QStringLiteral("/m/a.mov"), QStringLiteral("proxy-media"), QStringLiteral("/m/a-proxy.mov"));
    proxy.displayName = QStringLiteral("Second");
    proxy.fcpAssetId = QStringLiteral("r9");

    // Runs the merge in both directions, since the proxy must win whichever entry comes first. The
    // asset id r9 exists on one side only and has to survive both ways, because an empty field is
    // filled from the other entry.
    for (const auto &[name, merged] : {std::pair{"original first", mergedEntry(original, proxy)},
                                       std::pair{"proxy first", mergedEntry(proxy, original)}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(merged.preprocessingSourcePath, QStringLiteral("/m/a-proxy.mov"));
        EXPECT_EQ(merged.preprocessingRepresentationKind, QStringLiteral("proxy-media"));
        EXPECT_EQ(merged.fcpAssetId, QStringLiteral("r9"));
    }
    EXPECT_EQ(mergedEntry(original, proxy).displayName, QStringLiteral("First"));
    // With the first name gone, the second one fills the gap: the first value wins only where
    // there is one.
    original.displayName.reset();
    EXPECT_EQ(mergedEntry(original, proxy).displayName, QStringLiteral("Second"));
}

// Blank, empty and absent attributes all give no value, so callers have a single case to test for.
// Other values come back trimmed.
TEST(DiscoveredMediaRecord, TrimmedXmlAttribute)
{
    const XmlDocument document = XmlDocument::parse(R"(<clip a="   " b="  Name  " c=""/>)");
    EXPECT_EQ(trimmedXMLAttribute("a", document.root()), std::nullopt);
    EXPECT_EQ(trimmedXMLAttribute("b", document.root()), QStringLiteral("Name"));
    EXPECT_EQ(trimmedXMLAttribute("c", document.root()), std::nullopt);
    EXPECT_EQ(trimmedXMLAttribute("d", document.root()), std::nullopt);
}

// --- The library FCPXML -----------------------------------------------------------------------

class FCPXMLDiscovery : public CollationPinned {
protected:
    // Every call overwrites the same library.fcpxml, so an earlier document is gone once the next
    // one is written.
    QString write(const QString &xml)
    {
        const QString path = m_folder.filePath(QStringLiteral("library.fcpxml"));
        writeBytes(path, xml.toUtf8());
        return path;
    }
    QString url(const QString &relative) const { return Paths::fileURLText(m_folder.filePath(relative)); }
    QString path(const QString &relative) const { return m_folder.filePath(relative); }

    ScratchDir m_folder;
};

TEST_F(FCPXMLDiscovery, AssetsGiveRecordsWithTheirClipsEventsAndProxies)
{
    // This file has to exist for the link to be resolved to it. The other paths in the document
    // are never created, so discovery must not depend on the media being present.
    writeBytes(path(QStringLiteral("shared.mov")), "x");
    makeLink(path(QStringLiteral("shared.mov")), path(QStringLiteral("links/shared-link.mov")));
    // Seven assets lead to four records. r1 has an original and a proxy, r2 only a proxy, r4 and
    // r5 are the same file through a link, and r6 lies in a library bundle. r3 is dropped for its
    // text file and the asset without an id is dropped too. The single arg() call fills all
    // placeholders in one pass, so a percent escape inside an inserted URL is not taken for
    // another placeholder.
    const QString fcpxml = write(QStringLiteral(R"(<fcpxml version="1.14"><resources>
  <asset id="r1" uid="U1" name="Interview Asset"><media-rep kind="original-media" src="%1"/><media-rep kind="proxy-media" src="%2"/></asset>
  <asset id="r2" name="Proxy only"><media-rep kind="proxy-media" src="%3"/></asset>
  <asset id="r3" name="Notes"><media-rep kind="original-media" src="%4"/></asset>
  <asset name="No id"><media-rep kind="original-media" src="%5"/></asset>
  <asset id="r4" name="Shared"><media-rep src="%6"/></asset>
  <asset id="r5" name="Shared again"><media-rep kind="proxy-media" src="%7"/></asset>
  <asset id="r6" name="In bundle"><media-rep kind="original-media" src="%8"/></asset>
</resources><library>
  <event name=" Day 1 "><asset-clip ref="r1" name="Interview"/><asset-clip ref="r4" name="Shared clip"/><asset-clip ref="r6" name="B"/></event>
  <event name="Day 2"><asset-clip ref="r1" name="interview"/><asset-clip ref="r5" name="Shared from link"/><asset-clip ref="r6" name="B2"/></event>
  <event><asset-clip ref="r2" name="Inherits"/></event>
</library></fcpxml>)")
                                         .arg(url(QStringLiteral("media/interview.mov")), url(QStringLiteral("proxies/interview.mov")),
                                              url(QStringLiteral("proxies/only.mov")), url(QStringLiteral("media/notes.txt")),
                                              url(QStringLiteral("media/noid.mov")), url(QStringLiteral("shared.mov")),
                                              url(QStringLiteral("links/shared-link.mov")),
                                              url(QStringLiteral("Lib.fcpbundle/Day 2/Original Media/b.mov"))));

    const auto media = discoverMedia(fcpxml, QStringLiteral("Default"));
    // Asserted, because the loop and the lookups below make sense only for the full list.
    ASSERT_EQ(media.size(), 4);
    // The comparison has to be strictly less, which checks the order and also that no source path
    // appears twice.
    for (qsizetype i = 1; i < media.size(); ++i)
        EXPECT_LT(Collation::localizedCaseInsensitiveCompare(media[i - 1].sourcePath, media[i].sourcePath), 0);

    const auto *interview = findByName(media, QStringLiteral("interview.mov"));
    ASSERT_TRUE(interview);
    EXPECT_EQ(interview->sourcePath, path(QStringLiteral("media/interview.mov")));
    // The original stays the source, while the proxy is what preprocessing reads.
    EXPECT_EQ(interview->preprocessingSourcePath, path(QStringLiteral("proxies/interview.mov")));
    EXPECT_EQ(interview->preprocessingRepresentationKind, QStringLiteral("proxy-media"));
    // The second clip is called "interview". Names that differ only in letter case are united, and
    // the first spelling stays.
    EXPECT_EQ(interview->timelineClipNames, QStringList{QStringLiteral("Interview")});
    // The clip's name goes before the asset's own name, "Interview Asset".
    EXPECT_EQ(interview->displayName, QStringLiteral("Interview"));
    EXPECT_EQ(interview->eventName, QStringLiteral("Day 1"));
    // eventName is the first event that uses the asset, with its blanks trimmed; eventNames lists
    // every such event in document order.
    EXPECT_EQ(interview->eventNames, (QStringList{QStringLiteral("Day 1"), QStringLiteral("Day 2")}));
    EXPECT_EQ(interview->fcpAssetUID, QStringLiteral("U1"));
    EXPECT_TRUE(interview->sourceAliases.contains(path(QStringLiteral("proxies/interview.mov"))));
    // The FCPXML speaks for the timeline only. The scope flag is left to the folder walk, so it
    // must be false here.
    EXPECT_TRUE(interview->inTimeline);
    EXPECT_FALSE(interview->inScope);

    const auto *proxyOnly = findByName(media, QStringLiteral("only.mov"));
    ASSERT_TRUE(proxyOnly);
    // With no original to point at, the proxy serves as the source as well.
    EXPECT_EQ(proxyOnly->preprocessingSourcePath, proxyOnly->sourcePath);
    EXPECT_EQ(proxyOnly->eventNames, QStringList{QStringLiteral("Default")}) << "an event without a name keeps the outer one";

    const auto *shared = findByName(media, QStringLiteral("shared.mov"));
    ASSERT_TRUE(shared) << "two assets of one file are one record";
    // r4 comes first in the document and gives the id. r5 adds its clip name, its link path as an
    // alias, and the proxy kind, which wins over the representation without a kind.
    EXPECT_EQ(shared->fcpAssetId, QStringLiteral("r4"));
    EXPECT_EQ(shared->timelineClipNames, (QStringList{QStringLiteral("Shared clip"), QStringLiteral("Shared from link")}));
    EXPECT_EQ(shared->preprocessingRepresentationKind, QStringLiteral("proxy-media"));
    EXPECT_TRUE(shared->sourceAliases.contains(path(QStringLiteral("links/shared-link.mov"))));

    const auto *inBundle = findByName(media, QStringLiteral("b.mov"));
    ASSERT_TRUE(inBundle);
    EXPECT_EQ(inBundle->eventName, QStringLiteral("Day 2")) << "the bundle's event folder wins over the first clip's event";

    // The text file is dropped for its kind, the other for lack of an asset id. Neither may come
    // back through the fallback on asset sources, because usable representations exist.
    EXPECT_FALSE(findByName(media, QStringLiteral("notes.txt")));
    EXPECT_FALSE(findByName(media, QStringLiteral("noid.mov")));
}

// When no asset has a usable media-rep, the src attribute on the asset itself is used. That path
// is simpler: it keeps files of every kind and does not link clips to the records.
TEST_F(FCPXMLDiscovery, SourcesOnAssetsAloneGiveRecordsThroughTheFallback)
{
    const QString fallbackOnly = write(QStringLiteral(R"(<fcpxml><resources>
  <asset id="r1" src="%1"/><asset id="r2" src="%2"/><asset id="r3" src="https://example.com/x.mov"/>
</resources><project name="P"><spine><asset-clip ref="r1" name="A"/></spine></project></fcpxml>)")
                                           .arg(url(QStringLiteral("b.mov")), url(QStringLiteral("notes.txt"))));
    auto media = discoverMedia(fallbackOnly, std::nullopt);
    // Two of three sources remain, as the web address gives no local path.
    ASSERT_EQ(media.size(), 2);
    // The clip "A" refers to this asset, yet the record is named after the file and its clip list
    // stays empty.
    EXPECT_EQ(media[0].displayName, QStringLiteral("b.mov"));
    EXPECT_EQ(media[1].kind, QStringLiteral("other")) << "no kind filter in the fallback";
    EXPECT_TRUE(media[0].timelineClipNames.isEmpty());
    EXPECT_EQ(media[0].eventName, std::nullopt);

    const QString mixed = write(QStringLiteral(R"(<fcpxml><resources>
  <asset id="r1" src="%1"/><asset id="r2"><media-rep src="%2"/></asset></resources></fcpxml>)")
                                    .arg(url(QStringLiteral("b.mov")), url(QStringLiteral("c.mov"))));
    media = discoverMedia(mixed, std::nullopt);
    // The choice is made once for the whole document and not per asset, so b.mov, which has only a
    // src attribute, is left out.
    ASSERT_EQ(media.size(), 1) << "one usable representation turns the fallback off";
    EXPECT_EQ(QFileInfo(media[0].sourcePath).fileName(), QStringLiteral("c.mov"));
    // A representation without a kind attribute gets the element's own name as its label.
    EXPECT_EQ(media[0].preprocessingRepresentationKind, QStringLiteral("media-rep"));
}

TEST_F(FCPXMLDiscovery, TheReadCapRefusesOneByteMore)
{
    const QString atCap = path(QStringLiteral("at-cap.fcpxml"));
    const QString overCap = path(QStringLiteral("over-cap.fcpxml"));
    // resize() sets the length without writing the content, so files of 256 MB cost little time.
    // Size is what is tested here; neither file holds an FCPXML.
    for (const auto &[file, size] : {std::pair{atCap, fcpxmlReadCap}, std::pair{overCap, fcpxmlReadCap + 1}}) {
        QFile sparse(file);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(size));
    }
    // The log is emptied first, so the count of 2 below belongs to the calls made here.
    clearApplicationLog();
    EXPECT_NO_THROW(checkFCPXMLSize(atCap));
    // A missing file passes the size check. Reporting it is left to discoverMedia, which uses a
    // different error code for it.
    EXPECT_NO_THROW(checkFCPXMLSize(path(QStringLiteral("missing.fcpxml"))));
    // The cap has to hold for the check itself and for discoverMedia, which must refuse the file
    // by its size before it tries to parse it.
    for (const auto &call : {std::function<void()>([&] { checkFCPXMLSize(overCap); }),
                             std::function<void()>([&] { discoverMedia(overCap, std::nullopt); })}) {
        try {
            call();
            ADD_FAILURE() << "an oversized FCPXML was accepted";
        } catch (const FCPMediaError &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("QuorvelFCPMediaDiscoveryService"));
            EXPECT_EQ(error.code(), 3);
            EXPECT_TRUE(error.description().contains(QStringLiteral("(256 MB)")));
            // 256 * 1024 * 1024 is 268435456, and the file is one byte longer. The message names
            // the file without its folder, while the log line below has the full path.
            EXPECT_TRUE(error.description().endsWith(QStringLiteral("[268435457 bytes > 268435456-byte limit; over-cap.fcpxml]")));
        }
    }
    // Waits for queued log lines to reach the file; reading it earlier could miss them.
    LoggingService::drain();
    const QString log = QString::fromUtf8(fileBytes(LoggingService::logFilePath()));
    EXPECT_EQ(log.count(QStringLiteral("[QuorvelFCPMediaDiscoveryService] ERROR: FCPXML at ") + overCap
                        + QStringLiteral(" is 268435457 bytes, exceeding the 268435456-byte read cap; refusing to load it to "
                                         "protect broker responsiveness.")),
              2);
    // A file of exactly the permitted size is accepted without an entry in the log.
    EXPECT_FALSE(log.contains(atCap));
}

TEST_F(FCPXMLDiscovery, MissingFilesAndNamedPipesFailWithoutBlocking)
{
    try {
        discoverMedia(path(QStringLiteral("absent.fcpxml")), std::nullopt);
        ADD_FAILURE();
    } catch (const FCPMediaError &error) {
        // Code 1 stands for a missing file and code 3 for an oversized one, so callers can tell
        // them apart without reading the text.
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), QStringLiteral("FCPXML file does not exist: ") + path(QStringLiteral("absent.fcpxml")));
    }
    // Opening a pipe for reading waits until a writer appears, and there is none here. If the code
    // opened it the ordinary way, this test would hang instead of failing.
    const QString pipe = path(QStringLiteral("pipe.fcpxml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW(discoverMedia(pipe, std::nullopt), FileSystemError);
    EXPECT_THROW(discoverMedia(write(QStringLiteral("<fcpxml>")), std::nullopt), XmlError);
}

// --- The walk of the scope's folder -----------------------------------------------------------

struct ProgressLog {
    // Pairs of entries visited and media found, in the order in which they were reported.
    std::vector<std::pair<qint64, qint64>> calls;
    WalkProgress callback()
    {
        // The callback holds a pointer to this log, so the log has to outlive the walk and must
        // not be moved after the callback is taken.
        return [this](qint64 visited, qint64 found) { calls.emplace_back(visited, found); };
    }
    bool has(qint64 visited, qint64 found) const
    {
        return std::find(calls.begin(), calls.end(), std::pair{visited, found}) != calls.end();
    }
};

class ScopedWalk : public CollationPinned {
protected:
    QString file(const QString &relative, const QByteArray &bytes = "x")
    {
        writeBytes(m_folder.filePath(relative), bytes);
        return m_folder.filePath(relative);
    }
    QString bundle() const { return m_folder.filePath(QStringLiteral("Lib.fcpbundle")); }

    ScratchDir m_folder;
};

// Each case lacks what is needed to choose a root folder. The result must then be empty but not
// marked as truncated, since nothing was cut short, and no progress may be reported because no
// walk begins.
TEST_F(ScopedWalk, ScopesWithoutAFolderGiveNothing)
{
    file(QStringLiteral("Lib.fcpbundle/Day 1/a.mov"));
    const struct {
        const char *name;
        ScopedWalkRequest request;
    } cases[] = {
        {"timeline", {QStringLiteral("timeline"), bundle(), std::nullopt, QStringLiteral("Day 1"), {}, {}}},
        {"library without a path", {QStringLiteral("library"), std::nullopt, std::nullopt, std::nullopt, {}, {}}},
        {"library path that is a file", {QStringLiteral("library"), bundle() + QStringLiteral("/Day 1/a.mov"), {}, {}, {}, {}}},
        {"event without a name", {QStringLiteral("event"), bundle(), std::nullopt, QStringLiteral("  "), {}, {}}},
    };
    // Taken by value, because the table is const and the progress callback has to be put into the
    // request.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        ProgressLog progress;
        c.request.progress = progress.callback();
        const auto result = enumerateScopedMediaFiles(c.request);
        EXPECT_TRUE(result.media.isEmpty());
        EXPECT_FALSE(result.truncated);
        EXPECT_TRUE(progress.calls.empty());
    }
}

// Both folder forms can exist for one event. The event bundle is used only while there is no plain
// folder of that name.
TEST_F(ScopedWalk, AnEventScopePrefersThePlainFolderOverTheEventBundle)
{
    file(QStringLiteral("Lib.fcpbundle/Day 1.fcpevent/bundled.mov"));
    ScopedWalkRequest request{QStringLiteral("Day 1"), bundle(), std::nullopt, QStringLiteral("Day 1"), m_folder.filePath("ws"), {}};
    auto result = enumerateScopedMediaFiles(request);
    ASSERT_EQ(result.media.size(), 1);
    EXPECT_EQ(result.media[0].displayName, QStringLiteral("bundled.mov"));
    // Inside a library the component after the bundle is taken as it stands, suffix included. Only
    // an event bundle outside a library loses its suffix.
    EXPECT_EQ(result.media[0].eventName, QStringLiteral("Day 1.fcpevent")) << "the folder inside the bundle names the event";

    // Now both folders exist and still a single file is listed: the plain folder replaces the
    // event bundle and is not added to it.
    file(QStringLiteral("Lib.fcpbundle/Day 1/plain.mov"));
    result = enumerateScopedMediaFiles(request);
    ASSERT_EQ(result.media.size(), 1);
    EXPECT_EQ(result.media[0].displayName, QStringLiteral("plain.mov"));
}

// Puts one example of every skip rule into a library: a text file, proxy and render folders,
// hidden files and folders, a workspace folder recognised by name at any depth, and the request's
// own workspace. Three entries remain.
TEST_F(ScopedWalk, ListsMediaFilesAndSkipsWhatItMustNotEnter)
{
    const QString clip = file(QStringLiteral("Lib.fcpbundle/Day 1/Original Media/CLIP.MOV"));
    file(QStringLiteral("Lib.fcpbundle/Day 1/notes.txt"));
    file(QStringLiteral("Lib.fcpbundle/Day 1/Proxy Media/proxy.mov"));
    file(QStringLiteral("Lib.fcpbundle/Day 1/Render Files/render.mov"));
    file(QStringLiteral("Lib.fcpbundle/Day 1/.hidden.mov"));
    file(QStringLiteral("Lib.fcpbundle/.standin/truth.mov"));
    file(QStringLiteral("Lib.fcpbundle/Day 1/deep/quorvel-fcp-workspace/agent.mov"));
    file(QStringLiteral("Lib.fcpbundle/ws/staged.mov"));
    file(QStringLiteral("Lib.fcpbundle/ws/inner/staged.mov"));
    file(QStringLiteral("elsewhere/outside.mov"));
    // A link to a file is listed under its own path, but with the canonical URI of its target. The
    // walk does not unite the two; that is the task of the merge.
    makeLink(clip, bundle() + QStringLiteral("/Day 2/link.mov"));
    makeLink(m_folder.filePath(QStringLiteral("elsewhere")), bundle() + QStringLiteral("/Day 2/folder-link"));
    // This link leads back to the library that contains it. Following folder links would go round
    // in circles and would also list files from outside the library.
    makeLink(bundle(), bundle() + QStringLiteral("/Day 2/loop"));
    // Its extension makes it look like media although it has no content to read.
    const QString pipe = bundle() + QStringLiteral("/Day 2/x.mov");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    ProgressLog progress;
    // The workspace lies inside the library here, so staged copies would be found again as sources
    // if the walk entered it.
    const auto result = enumerateScopedMediaFiles({QStringLiteral("library"), bundle(), std::nullopt, QStringLiteral("Fallback"),
                                                   bundle() + QStringLiteral("/ws"), progress.callback()});
    EXPECT_FALSE(result.truncated);
    QStringList names;
    for (const auto &item : result.media) {
        names << QFileInfo(item.sourcePath).fileName();
        EXPECT_TRUE(item.inScope);
        EXPECT_FALSE(item.inTimeline);
    }
    // The whole list is compared, which checks the order and that nothing else slipped in. The
    // clip with the upper-case extension is listed too.
    EXPECT_EQ(names, (QStringList{QStringLiteral("CLIP.MOV"), QStringLiteral("link.mov"), QStringLiteral("x.mov")}));
    EXPECT_EQ(result.media[0].kind, QStringLiteral("video"));
    // The event folder in the bundle goes before the "Fallback" name in the request.
    EXPECT_EQ(result.media[0].eventName, QStringLiteral("Day 1"));
    EXPECT_EQ(result.media[1].sourcePath, bundle() + QStringLiteral("/Day 2/link.mov"));
    EXPECT_EQ(result.media[1].canonicalURI, Paths::fileURLText(clip));
    ASSERT_FALSE(progress.calls.empty());
    // The closing report has to carry the final number of media found.
    EXPECT_EQ(progress.calls.back().second, 3);

    // A named pipe under a media name is found, but never counts as ready media.
    const auto record = makeManifestRecord(result.media[2], result.media[2].canonicalURI, QStringLiteral("library"), bundle(), {}, {});
    // The status must rest on the kind of file and not on existence alone, or a later read of the
    // pipe could block.
    EXPECT_EQ(record.status, QStringLiteral("missing"));
    const auto ready = makeManifestRecord(result.media[0], result.media[0].canonicalURI, QStringLiteral("library"), bundle(), {}, {});
    EXPECT_EQ(ready.status, QStringLiteral("ready"));
}

// Entries made up on the fly: walks of any length cost no files.
class GeneratedEntries final : public MediaWalkSource {
public:
    // name turns an index into a file name. onEach runs before each entry is handed out, which
    // lets a test move a clock from inside the walk.
    GeneratedEntries(qint64 count, std::function<QString(qint64)> name, std::function<void()> onEach = {})
        : m_count(count), m_name(std::move(name)), m_onEach(std::move(onEach))
    {
    }
    // onEach is not called once the entries are used up, so the request that finds the end costs
    // no time on a test clock.
    std::optional<MediaWalkEntry> next() override
    {
        if (m_next >= m_count)
            return std::nullopt;
        if (m_onEach)
            m_onEach();
        return MediaWalkEntry{QStringLiteral("/walk/") + m_name(m_next++), true, false};
    }
    // The entries are a flat list, so there is nothing below any of them to pass over.
    void skipDescendants() override {}
    // Indexes start at 0, so the next index is also the number of entries given out so far.
    qint64 handedOut() const { return m_next; }

private:
    qint64 m_count;
    std::function<QString(qint64)> m_name;
    std::function<void()> m_onEach;
    qint64 m_next = 0;
};

// A walk of exactly 500000 entries is complete. Only entry 500001 shows that there is more, so it
// is taken and counted before the walk stops, and both the report and the log give 500001.
TEST_F(ScopedWalk, TheNodeBudgetStopsTheWalkAfterItsLastEntry)
{
    const struct {
        const char *name;
        qint64 entries;
        bool truncated;
        qint64 visited;
    } cases[] = {
        {"exactly the budget", 500000, false, 500000},
        {"one entry more", 500001, true, 500001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so a warning found below belongs to that row.
        clearApplicationLog();
        GeneratedEntries source(c.entries, [](qint64 i) { return QStringLiteral("f%1.txt").arg(i); });
        ProgressLog progress;
        ScopedWalkRequest request{QStringLiteral("library"), {}, {}, {}, QStringLiteral("/ws"), progress.callback()};
        const auto result = walkScopedMedia(source, request, QStringLiteral("/walk"));
        EXPECT_EQ(result.truncated, c.truncated);
        // The generated names end in .txt, so the number of media found stays 0 however long the
        // walk is.
        EXPECT_EQ(progress.calls.back(), (std::pair<qint64, qint64>{c.visited, 0}));
        LoggingService::drain();
        const bool warned = fileBytes(LoggingService::logFilePath())
                                .contains("[QuorvelFCPMediaDiscoveryService] WARNING: in-scope media traversal TRUNCATED after "
                                          "500001 items (node budget 500000, deadline 120s) for scope=library root=/walk; "
                                          "discovered media coverage is BOUNDED and may be incomplete.");
        EXPECT_EQ(warned, c.truncated);
    }
}

TEST_F(ScopedWalk, TheDeadlineStopsTheWalk)
{
    // Time moves only through onEach, one second per entry, so the result does not depend on how
    // fast the machine is.
    const auto clock = std::make_shared<ManualClock>();
    // Puts the manual clock in place of the shared one while this object lives. It is created
    // before the walk because the walk reads the shared clock for its deadline.
    ScopedSharedClock installed(clock);
    GeneratedEntries source(1000, [](qint64 i) { return QStringLiteral("c%1.mov").arg(i); },
                            [&] { clock->advance(std::chrono::seconds(1)); });
    ProgressLog progress;
    ScopedWalkRequest request{QStringLiteral("library"), {}, {}, {}, QStringLiteral("/ws"), progress.callback()};
    const auto result = walkScopedMedia(source, request, QStringLiteral("/walk"));
    EXPECT_TRUE(result.truncated);
    // Entry 120 arrives when 120 s have passed. It is counted as visited but no longer examined,
    // so 119 of the 120 clips are in the result.
    EXPECT_EQ(progress.calls.back(), (std::pair<qint64, qint64>{120, 119}));
    EXPECT_EQ(source.handedOut(), 120) << "no entry is taken after the deadline";
}

TEST_F(ScopedWalk, ProgressIsReportedByEntriesAndByMedia)
{
    // Indexes that end in 9 are clips, one in ten. Entry 1000 has the index 999 and is itself a
    // clip, so the pair (1000, 100) holds only if the report comes after that entry has been
    // counted as media.
    GeneratedEntries source(2500, [](qint64 i) { return i % 10 == 9 ? QStringLiteral("c%1.mov").arg(i) : QStringLiteral("n%1.txt").arg(i); });
    ProgressLog progress;
    ScopedWalkRequest request{QStringLiteral("library"), {}, {}, {}, QStringLiteral("/ws"), progress.callback()};
    const auto result = walkScopedMedia(source, request, QStringLiteral("/walk"));
    EXPECT_EQ(result.media.size(), 250);
    EXPECT_TRUE(progress.has(1000, 100));
    EXPECT_TRUE(progress.has(2000, 200));
    // 2500 is not a multiple of 1000, so this pair shows that a closing report is made at the end
    // of the walk as well.
    EXPECT_EQ(progress.calls.back(), (std::pair<qint64, qint64>{2500, 250}));
}

// --- Uniting and volumes -----------------------------------------------------------------------

class MergeAndVolumes : public CollationPinned {};

// The timeline list comes first, so its display name goes before the plain file name found by the
// walk. The aliases of both sides are kept, and the record must carry both flags.
TEST_F(MergeAndVolumes, AFileKnownToBothSourcesIsOneRecord)
{
    DiscoveredMediaInput timelineInput;
    timelineInput.sourcePath = QStringLiteral("/m/a.mov");
    timelineInput.fcpAssetId = QStringLiteral("r1");
    timelineInput.displayName = QStringLiteral("Timeline name");
    timelineInput.inTimeline = true;
    timelineInput.sourceAliases = {QStringLiteral("/old/a.mov")};
    DiscoveredMediaInput scopedInput;
    scopedInput.sourcePath = QStringLiteral("/m/a.mov");
    scopedInput.displayName = QStringLiteral("a.mov");
    scopedInput.sourceAliases = {QStringLiteral("/other/a.mov")};

    // The same file with another asset id. Duplicates within one list have to be united too, and
    // r1 stays because it came first.
    auto second = makeDiscoveredMedia(timelineInput);
    second.fcpAssetId = QStringLiteral("r2");
    const auto merged = mergeDiscoveredMedia({makeDiscoveredMedia(timelineInput), second}, {makeDiscoveredMedia(scopedInput)});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_TRUE(merged[0].inTimeline);
    EXPECT_TRUE(merged[0].inScope);
    EXPECT_EQ(merged[0].fcpAssetId, QStringLiteral("r1"));
    EXPECT_EQ(merged[0].displayName, QStringLiteral("Timeline name"));
    EXPECT_TRUE(merged[0].sourceAliases.contains(QStringLiteral("/old/a.mov")));
    EXPECT_TRUE(merged[0].sourceAliases.contains(QStringLiteral("/other/a.mov")));
    EXPECT_TRUE(mergeDiscoveredMedia({}, {}).isEmpty());
}

// Records without an event come first, then events by name. Within an event the label decides,
// which is the clip name if there is one and the file name otherwise.
TEST_F(MergeAndVolumes, RecordsAreOrderedByEventThenLabel)
{
    const auto item = [](const char *path, std::optional<QString> event, QStringList clips) {
        DiscoveredMediaInput input;
        input.sourcePath = QString::fromUtf8(path);
        input.eventName = std::move(event);
        input.timelineClipNames = std::move(clips);
        return makeDiscoveredMedia(input);
    };
    const auto merged = mergeDiscoveredMedia(
        {item("/m/4.mov", QStringLiteral("Day 2"), {}), item("/m/3.mov", QStringLiteral("Day 1"), {QStringLiteral("Outro")}),
         item("/m/2.mov", QStringLiteral("Day 1"), {QStringLiteral("Intro")})},
        {item("/m/zz.mov", QStringLiteral("day 1"), {}), item("/m/1.mov", std::nullopt, {}),
         item("/m/b.mov", QStringLiteral("Day 1"), {})});
    QStringList files;
    for (const auto &media : merged)
        files << QFileInfo(media.sourcePath).fileName();
    // Six files go in and six must come out. With 1.mov first and 4.mov last, the four between
    // them are those of Day 1 in either spelling.
    ASSERT_EQ(files.size(), 6);
    EXPECT_EQ(files.first(), QStringLiteral("1.mov"));
    EXPECT_EQ(files.last(), QStringLiteral("4.mov"));
    const QStringList day1 = files.mid(1, 4);
    // By file name 2.mov would come before b.mov. Its label is "Intro", however, and b.mov sorts
    // before that.
    EXPECT_LT(day1.indexOf(QStringLiteral("b.mov")), day1.indexOf(QStringLiteral("2.mov"))) << "b.mov before Intro";
    EXPECT_LT(day1.indexOf(QStringLiteral("2.mov")), day1.indexOf(QStringLiteral("3.mov"))) << "Intro before Outro";
}

// Volumes come from a text in the format of Linux mountinfo, and both the external check and the
// label lookup are passed in, so no real device is needed.
TEST_F(MergeAndVolumes, ExternalVolumesAreNamedOnce)
{
    ScratchDir folder;
    const QString root = folder.path();
    QStringList files;
    for (const char *relative : {"internal/a.mov", "Backup/a.mov", "Backup/b.mov", "U1/a.mov", "U2/a.mov", "Blank/a.mov", "Mine Disk/a.mov"})
    {
        files << folder.filePath(QString::fromUtf8(relative));
        writeBytes(files.last(), "x");
    }
    // Mountinfo writes a blank in a path as \040. The scratch path gets the same treatment, or a
    // blank in it would split the line into the wrong fields.
    QString escapedRoot = root;
    escapedRoot.replace(QLatin1Char(' '), QStringLiteral("\\040"));
    // The Backup line has an extra "shared:1" before the hyphen: the number of optional fields
    // varies, so the parser has to look for the hyphen. The closing line is not a mount and must
    // be passed over without spoiling the others.
    const QByteArray mountInfo = QStringLiteral(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / %1/Backup rw shared:1 - ext4 /dev/sdb1 rw\n"
        "3 1 8:33 / %1/U1 rw - vfat /dev/sdc1 rw\n"
        "4 1 8:49 / %1/U2 rw - vfat /dev/sdd1 rw\n"
        "5 1 8:65 / %1/Blank rw - vfat /dev/sde1 rw\n"
        "6 1 8:81 / %1/Mine\\040Disk rw - vfat /dev/sdf1 rw\n"
        "garbage line\n").arg(escapedRoot).toUtf8();
    // The second argument decides by device number whether a volume is external, and here
    // everything but 8:1 is. The third supplies a label or nothing.
    const auto volumes = VolumeFacts::VolumeTable::fromMountInfo(
        mountInfo, [](const QString &device) { return device != QLatin1String("8:1"); },
        [](const VolumeFacts::Mount &mount) -> std::optional<QString> {
            // Two devices share one label, so the names must be reduced to a single "Untitled".
            if (mount.source == QLatin1String("/dev/sdc1") || mount.source == QLatin1String("/dev/sdd1"))
                return QStringLiteral("Untitled");
            // A blank label counts as a label without content and leads to the general wording "an
            // external volume". Backup and Mine Disk have no label at all and take the names of
            // their mount points.
            if (mount.source == QLatin1String("/dev/sde1"))
                return QStringLiteral("  ");
            return std::nullopt;
        });
    // Backup holds two existing files and is still named once. "an external volume" comes first
    // because letter case is ignored; in plain byte order the small a would put it last.
    EXPECT_EQ(externalVolumeNames(files + QStringList{folder.filePath(QStringLiteral("Backup/gone.mov"))}, volumes),
              (QStringList{QStringLiteral("an external volume"), QStringLiteral("Backup"), QStringLiteral("Mine Disk"),
                           QStringLiteral("Untitled")}));
    // This file lies on device 8:1, which is internal, so there is nothing to name.
    EXPECT_TRUE(externalVolumeNames({files.first()}, volumes).isEmpty());
    EXPECT_TRUE(externalVolumeNames({}, volumes).isEmpty());

    // A fixed disk without a label is internal and named after its mount point.
    const auto fixed = VolumeFacts::VolumeTable::fromMountInfo(
        QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:50 / %1 rw - tmpfs tmpfs rw\n").arg(escapedRoot).toUtf8(), {}, {});
    // Two mounts contain this path, "/" and the scratch folder. The deeper one has to be chosen,
    // as the root path below shows.
    const auto volume = fixed.volumeFor(files.first());
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->isInternal);
    EXPECT_EQ(volume->rootPath, root);
    EXPECT_EQ(volume->name, QFileInfo(root).fileName());
    // A path that does not exist gets no volume, even though its parent folder lies on a known
    // mount.
    EXPECT_FALSE(fixed.volumeFor(folder.filePath(QStringLiteral("gone.mov"))));
}

} // namespace
