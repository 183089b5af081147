/*
 * Checks which files a path given by the agent may reach. A plain path must stay inside the
 * workspace, an absolute one may also name a recorded media file, and a bracketed FCP reference is
 * looked up in the workspace's manifest and then held to the same limits. The recorded media come
 * from FCPWorkspaceMediaRoots and not from the manifest, which the agent can rewrite. Most tests
 * go through outcome(), which turns success and failure into one text, so that the exact messages
 * are compared too.
 */
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"
#include "final-cut-agent/toolapi/AgentMediaPaths.h"
#include "shared/local-api/LocalHTTPServerError.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace AgentMediaPaths;

// Lays out three sibling folders: the workspace, a media folder that the discovery has recorded
// files from, and an outside folder that nothing permits. The tests differ in how they try to get
// from the first to the other two.
class AgentMediaPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace = scratch.filePath("ws");
        media = scratch.filePath("media");
        outside = scratch.filePath("outside");
        // The folders have to come first, since opening a QFile for writing does not create
        // missing parent folders.
        for (const QString &folder : {workspace + "/assets/clips", workspace + "/.quorvel", media, outside})
            ASSERT_TRUE(QDir().mkpath(folder));
        write(workspace + "/assets/clips/a.mov");
        write(media + "/Beach.mov");
        write(media + "/notes.txt");
        write(outside + "/secret.txt");
        // The agent's own discovery found media in `media`, one clip since gone.
        QuorvelFCPDiscoveredMedia beach;
        beach.sourcePath = beach.resolvedPath = media + "/Beach.mov";
        QuorvelFCPDiscoveredMedia gone;
        // This path is recorded but no file is ever written for it. It allows a reference to pass
        // the permission check and fail later because the file is gone.
        gone.sourcePath = gone.resolvedPath = media + "/gone.mov";
        FCPWorkspaceMediaRoots::record(workspace, {beach, gone});
    }

    // The record is kept outside the fixture, so it would otherwise outlast the scratch folder and
    // be seen by the next test.
    void TearDown() override { FCPWorkspaceMediaRoots::clear(); }

    static void write(const QString &path, const QByteArray &bytes = "x")
    {
        QFile file(path);
        // A fatal assertion returns from the function it stands in, so it requires a void return
        // type. It ends this helper and not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The records are spliced in as raw text before the closing brace. A caller can therefore
    // close the array itself and add further keys, as the row with the padding does.
    void writeManifest(const QByteArray &records) { write(workspace + "/.quorvel/fcp_media_manifest.json", "{\"version\":1,\"records\":" + records + "}"); }

    QByteArray record(const QString &id, const QString &shortID, const QString &reference, const QString &resolved,
                      const QString &source = {}, const QString &status = "ready")
    {
        // The values go in without JSON escaping, so they must not contain quotes or backslashes.
        // The one arg call with all six values replaces them in a single pass, so a percent sign
        // in a path is not taken for a placeholder.
        return QStringLiteral(R"({"id":"%1","short_id":"%2","reference":"%3","resolved_path":"%4","source_path":"%5","status":"%6"})")
            .arg(id, shortID, reference, resolved, source, status)
            .toUtf8();
    }

    // The message of the failure, or the resolved path prefixed with "ok:".
    QString outcome(const QString &path, Options options)
    {
        try {
            return "ok:" + resolveWorkspaceFile(path, workspace, options);
        } catch (const LocalHTTPServerError &error) {
            // Whatever the cause, a refusal carries the same domain and code, so the message is
            // the only thing that tells them apart. An exception of another type is not caught and
            // fails the test.
            EXPECT_EQ(error.domain(), "QuorvelFCPWorkflowLocalAPIServer");
            EXPECT_EQ(error.code(), 1);
            return error.description();
        }
    }

    testing::ScratchDir scratch;
    QString workspace, media, outside;
};

TEST_F(AgentMediaPathsTest, PlainPathsFollowTheInputAndOutputRules)
{
    // A link inside the workspace whose target lies outside. The text of "escape/secret.txt" looks
    // harmless, so the path has to be resolved before it is compared with the workspace.
    ASSERT_TRUE(QFile::link(outside, workspace + "/escape"));
    struct Case {
        const char *name;
        QString path;
        Options options;
        QString expected;
    };
    const QString clip = "ok:" + workspace + "/assets/clips/a.mov";
    // The rules depend on the use: a folder or a path that does not exist yet is fine as an output
    // and refused as an input, while absolute paths and references are refused as outputs. Any
    // ".." is refused, even in assets/../assets/clips/a.mov, which would end up inside. notes.txt
    // fails although Beach.mov in the same folder passes, because files are recorded and not their
    // folders.
    const std::vector<Case> cases{
        {"trimmed relative input", " assets/clips/a.mov\n", existingInput, clip},
        {"missing quotes the raw string", " assets/nope.mov\n", existingInput, "File not found:  assets/nope.mov\n"},
        {"doubled separator", "assets//clips/a.mov", existingInput, clip},
        {"leading dot piece", "./assets/clips/a.mov", existingInput, clip},
        {"only a dot", "./", outputDestination, "Workspace path escaped the Final Cut workspace: ./"},
        {"dot dot inside", "assets/../assets/clips/a.mov", existingInput, "Workspace path must not contain '..': assets/../assets/clips/a.mov"},
        {"empty", "  ", existingInput, "File path is empty or malformed:   "},
        {"folder as input", "assets", existingInput, "Path is a directory, not a file: assets"},
        {"folder as output", "assets", outputDestination, "ok:" + workspace + "/assets"},
        {"new output", "assets/audio/captions_1.json", outputDestination, "ok:" + workspace + "/assets/audio/captions_1.json"},
        {"absolute output", workspace + "/x.json", outputDestination,
         "Absolute paths are only allowed for existing media inputs, not as an output/destination path: " + workspace + "/x.json"},
        {"absolute input in workspace", workspace + "/assets/clips/a.mov", existingInput, clip},
        {"absolute input elsewhere", outside + "/secret.txt", existingInput,
         "Absolute paths must name media inside the Final Cut workspace or the library's media files: " + outside + "/secret.txt"},
        {"the library's media", media + "/Beach.mov", existingInput, "ok:" + media + "/Beach.mov"},
        {"a file beside it", media + "/notes.txt", existingInput,
         "Absolute paths must name media inside the Final Cut workspace or the library's media files: " + media + "/notes.txt"},
        {"link out of the workspace", "escape/secret.txt", existingInput, "Workspace path escaped the Final Cut workspace: escape/secret.txt"},
        {"reference as output", "[FCP::Event::Asset::E/A#ab]", outputDestination,
         "FCP media references can only be used as existing input files: [FCP::Event::Asset::E/A#ab]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages about relative paths quote the text as it was given, with its spaces and line
        // feed, although the lookup itself uses the trimmed path.
        EXPECT_EQ(outcome(c.path, c.options), c.expected);
    }
}

TEST_F(AgentMediaPathsTest, MediaFoldersComeFromTheAgentsOwnRecordNeverFromTheManifest)
{
    // The manifest is the agent's to rewrite: a record of its own naming another folder widens nothing.
    const QString secret = outside + "/secret.txt";
    // Both records are well formed, ready and name files that exist. The difference is that
    // secret.txt was not recorded by the discovery in SetUp.
    writeManifest("[" + record("abc123", "abc1", "[FCP::Event::Asset::E/Beach#abc1]", media + "/Beach.mov") + ","
                  + record("def456", "def4", "[FCP::Event::Asset::E/Secret#def4]", secret) + "]");
    EXPECT_EQ(outcome(media + "/Beach.mov", existingInput), "ok:" + media + "/Beach.mov");
    EXPECT_EQ(outcome(secret, existingInput),
              "Absolute paths must name media inside the Final Cut workspace or the library's media files: " + secret);
    // The lookup in the manifest succeeds here, and the resolved file is then refused. A reference
    // is therefore no way around the rule for absolute paths.
    EXPECT_EQ(outcome("[FCP::Event::Asset::E/Secret#def4]", existingInput),
              "FCP media reference names a file outside the Final Cut workspace and the library's media files: [FCP::Event::Asset::E/Secret#def4]");
    // The list keeps the vanished clip, so being listed says nothing about whether the file
    // exists. A folder that no discovery ran for has an empty list, as the next line shows.
    EXPECT_EQ(mediaRoots(workspace), (QStringList{media + "/Beach.mov", media + "/gone.mov"}));
    EXPECT_TRUE(mediaRoots(outside).isEmpty());
}

TEST_F(AgentMediaPathsTest, ReferencesAreParsedAtTheLastHash)
{
    // The asset name may contain a hash itself: of "A#B#AbC1" the part after the last one is the
    // id, returned in lower case as abc1.
    EXPECT_EQ(parseFCPMediaReference("[FCP::Event::Asset::E/A#B#AbC1]"), "abc1");
    // In turn: no digits after the hash, a letter that is not hexadecimal, no closing bracket, and
    // no hash at all.
    for (const char *invalid : {"[FCP::Event::Asset::E/A#]", "[FCP::Event::Asset::E/A#abg]", "[FCP::Event::Asset::E/A#ab", "[FCP::Event::Asset::E/A]"}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(parseFCPMediaReference(invalid));
    }
}

TEST_F(AgentMediaPathsTest, ReferencesAreLookedUpInTheManifest)
{
    const QString beach = media + "/Beach.mov";
    // The digits are in upper case while the records hold abc1, so a match shows that case is
    // ignored.
    const QString ref = "[FCP::Event::Asset::E/Beach#ABC1]";
    struct Case {
        const char *name;
        QByteArray records;
        QString reference;
        QString expected;
    };
    // A record matches by its short id or by the start of its id, so abc1 also finds abc1999, and
    // the first match in the file wins. The full reference is compared after that, which is how a
    // renamed asset is reported as stale. The status must be exactly "ready"; "Ready" is refused.
    // One broken record invalidates the whole manifest, even when an earlier record would match.
    // The padding is 65 x 1024 x 1024 bytes, just past the bound of 64 MB.
    const std::vector<Case> cases{
        {"short id, upper-case digits", "[" + record("ffff", "abc1", ref, beach) + "]", ref, "ok:" + beach},
        {"first in file order wins", "[" + record("1", "abc1", ref, beach) + "," + record("abc1999", "zz", "other", "/nope") + "]", ref, "ok:" + beach},
        {"leading part of the id", "[" + record("abc1999", "zz", ref, beach) + "]", ref, "ok:" + beach},
        {"stale", "[" + record("1", "abc1", "[FCP::Event::Asset::E/Sea#abc1]", beach) + "]", ref,
         "FCP media reference is stale. Current reference is [FCP::Event::Asset::E/Sea#abc1]"},
        {"not ready", "[" + record("1", "abc1", ref, beach, {}, "Ready") + "]", ref, "FCP media is not ready: " + ref},
        {"blank resolved path falls back", "[" + record("1", "abc1", ref, "   ", beach) + "]", ref, "ok:" + beach},
        {"both blank", "[" + record("1", "abc1", ref, "", "") + "]", ref, "FCP media manifest record is missing a source path: " + ref},
        {"file gone", "[" + record("1", "abc1", ref, media + "/gone.mov") + "]", ref, "FCP media file not found: " + media + "/gone.mov"},
        {"no match", "[" + record("1", "dd", ref, beach) + "]", ref, "FCP media reference not found in manifest: " + ref},
        {"one record lacks short_id", "[" + record("1", "abc1", ref, beach) + R"(,{"id":"2","reference":"r","resolved_path":"","source_path":"","status":"ready"}])", ref,
         "FCP media manifest is invalid: records[1]: the key \"short_id\" is missing."},
        {"malformed", "[]", "[FCP::Event::Asset::E/Beach#xyz]", "Invalid FCP media reference: [FCP::Event::Asset::E/Beach#xyz]"},
        {"valid but past the reading bound", "[" + record("1", "abc1", ref, beach) + "],\"pad\":\"" + QByteArray(65 << 20, 'x') + "\"", ref,
         "FCP media manifest is too large to read: Refusing to read " + workspace
             + "/.quorvel/fcp_media_manifest.json: it is larger than 64 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous manifest, as the file is truncated on opening. The next call must
        // read it anew and not answer from an earlier row.
        writeManifest(c.records);
        // The reference is wrapped in white space here, and the expected messages quote it
        // trimmed, unlike those for relative paths.
        EXPECT_EQ(outcome(" " + c.reference + "\n", existingInput), c.expected);
    }
    QFile::remove(workspace + "/.quorvel/fcp_media_manifest.json");
    // Without a manifest the error names the path where it was looked for, which differs from a
    // manifest that lacks the reference.
    EXPECT_EQ(outcome(ref, existingInput), "FCP media manifest not found at " + workspace + "/.quorvel/fcp_media_manifest.json");
}

TEST(MediaContentTypeTest, ExtensionsMapCaseInsensitively)
{
    // The extension is matched without regard to case. An unknown extension and a missing one both
    // give the general binary type, so a caller gets a usable value in either case.
    EXPECT_EQ(AgentMediaPaths::mediaContentType("/a/b.MOV"), "video/quicktime");
    EXPECT_EQ(AgentMediaPaths::mediaContentType("/a/b.m4a"), "audio/mp4");
    EXPECT_EQ(AgentMediaPaths::mediaContentType("/a/b.xyz"), "application/octet-stream");
    EXPECT_EQ(AgentMediaPaths::mediaContentType("/a/noext"), "application/octet-stream");
}

} // namespace
} // namespace quorvel
