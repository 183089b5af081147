/*
 * Pins down the text rules around lakectl and the cloud backend: how configuration, names, URLs
 * and command lines are built, and how output, errors and marker files are read. Literal input
 * goes into CloudSyncEngine's static functions, and the results are compared with exact strings.
 * Where files matter, the tests use temporary ones and look at their content, permissions and
 * removal. The last test also creates an engine to follow its search for the executable.
 */
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"

#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "tests/testkit/LoggedText.h"
#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"
#include "tests/testkit/FileContents.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace quorvel {
namespace {

TEST(CloudSyncEngineRulesTest, TheConfigurationIsPrivateQuotedAndRemovedWithItsHolder)
{
    // Declared outside the block so that the file can be looked up again after its holder is gone.
    QString path;
    {
        const auto file = CloudSyncEngine::writeTemporaryLakectlConfig(QStringLiteral("http://h/it's"),
                                                                       QStringLiteral("a'b"));
        path = file->path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("quorvel-lakectl-"));
        EXPECT_TRUE(path.endsWith(".yaml"));
        EXPECT_TRUE(path.startsWith(Paths::privateTemporaryRoot()));
        struct ::stat status{};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &status), 0);
        // The mask drops the file type bits from st_mode. What remains must be read and write for
        // the owner and nothing for anyone else.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        const QString text = QString::fromUtf8(testing::fileBytes(path));
        // In a single-quoted YAML string a quote is written twice, so a'b is stored as 'a''b'.
        EXPECT_TRUE(text.contains("  access_key_id: 'a''b'\n"));
        EXPECT_TRUE(text.contains("  endpoint_url: 'http://h/it''s'\n"));
        EXPECT_TRUE(text.endsWith("  skip_non_regular_files: true"));
        // The holder clears two secrets: the token it was created with and the proxy password.
        EXPECT_EQ(file->redacted("key a'b and " + CloudSyncEngine::lakeFSProxyPassword()), "key [redacted] and [redacted]");
    }
    EXPECT_FALSE(QFile::exists(path));
}

// lakectl and the backend may print a secret as the engine wrote it: quoted for YAML, escaped
// for JSON or encoded for a URL. Every spelling is cleared.
TEST(CloudSyncEngineRulesTest, EverySpellingOfASecretIsRedacted)
{
    // The first token needs quoting in YAML only. The second adds characters that JSON or a URL
    // has to escape: double quotes, a slash, a backslash, spaces, a plus sign and an accented
    // letter.
    for (const QString &token : {QStringLiteral("tok'en-X"), QStringLiteral("tok'en-X \"q\"/\\ +é")}) {
        SCOPED_TRACE(token.toStdString());
        const auto file = CloudSyncEngine::writeTemporaryLakectlConfig(QStringLiteral("http://h/"), token);
        const QString yaml = QString::fromUtf8(testing::fileBytes(file->path()));
        const std::string json = nlohmann::json({{"key", token.toStdString()}}).dump();
        QString slashed = QString::fromStdString(json);
        // dump() leaves slashes as they are, but JSON also allows them to be written as \/, so
        // that spelling is tried as well.
        slashed.replace(QStringLiteral("/"), QStringLiteral("\\/"));
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(token));
        QString lowerHex = percent;
        // Lowers the two hex digits after each percent sign, since both cases are valid in a URL:
        // é goes from %C3%A9 to %c3%a9. The digits hold no percent sign, so searching on from at +
        // 1 finds the next escape.
        for (qsizetype at = lowerHex.indexOf(u'%'); at >= 0; at = lowerHex.indexOf(u'%', at + 1))
            lowerHex.replace(at + 1, 2, lowerHex.mid(at + 1, 2).toLower());
        const QString echoed = yaml + QStringLiteral("\n") + QString::fromStdString(json) + QStringLiteral("\n") + slashed
                               + QStringLiteral("\n?key=") + percent + QStringLiteral("&t=") + lowerHex;
        const QString cleared = file->redacted(echoed);
        EXPECT_TRUE(cleared.contains(QStringLiteral("[redacted]")));
        // These are the letters on either side of the apostrophe. No escaping alters them, so
        // finding one means that part of a token has survived.
        for (const QString &piece : {QStringLiteral("tok"), QStringLiteral("en-X")})
            EXPECT_FALSE(cleared.contains(piece, Qt::CaseInsensitive)) << piece.toStdString() << " in " << cleared.toStdString();
        EXPECT_FALSE(cleared.contains(CloudSyncEngine::lakeFSProxyPassword()));
    }
}

TEST(CloudSyncEngineRulesTest, TransientFailuresAndFailureTexts)
{
    EXPECT_TRUE(CloudSyncEngine::isTransientLakectlFailure("HTTP 503"));
    // Upper case on purpose: the match does not depend on case.
    EXPECT_TRUE(CloudSyncEngine::isTransientLakectlFailure("request TIMEOUT"));
    EXPECT_TRUE(CloudSyncEngine::isTransientLakectlFailure("unexpected EOF"));
    EXPECT_FALSE(CloudSyncEngine::isTransientLakectlFailure("permission denied"));
    EXPECT_EQ(CloudSyncEngine::lakectlFailureError("x", -2, "", "").description(),
              "failed to x (lakectl exit -2): no output");
    // Each stream is trimmed and the two are joined by a line break, giving "out" and "err" on
    // separate lines. When both are empty, as above, the text says "no output".
    EXPECT_EQ(CloudSyncEngine::lakectlFailureError("x", 1, " out \n", " err").description(),
              "failed to x (lakectl exit 1): out\nerr");
    // Empty output counts as no changes, just like the clean phrase in any case, while a line
    // naming a changed file does not.
    EXPECT_TRUE(CloudSyncEngine::outputIndicatesNoChanges(""));
    EXPECT_TRUE(CloudSyncEngine::outputIndicatesNoChanges("Working Tree Clean"));
    EXPECT_FALSE(CloudSyncEngine::outputIndicatesNoChanges("M notes.txt"));
}

TEST(CloudSyncEngineRulesTest, AResponseObjectIsReadWhateverItsSize)
{
    // An object over 32 MB: one long text member.
    const QByteArray large = R"({"project": ")" + QByteArray(33 * 1024 * 1024, 'x') + R"("})";
    // Compares the length of the member, because an object that came back empty would give 0.
    EXPECT_EQ(CloudSyncEngine::parseJSONObject(large).value("project").toString().size(), 33 * 1024 * 1024);
}

TEST(CloudSyncEngineRulesTest, CloudProjectNames)
{
    struct Case {
        const char *name;
        QString display;
        QString expected;
    };
    // Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the
    // ends go: " -- " and " #" each turn into "-". The result is cut to 100 characters and can be
    // empty.
    const Case cases[] = {
        {"punctuation and spaces", "  My Trip -- Day #2!  ", "my-trip-day-2"},
        {"only punctuation", "#!?", ""},
        {"accents kept", QStringLiteral("Café Été"), QStringLiteral("café-été")},
        {"long", QString(150, u'a'), QString(100, u'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudSyncEngine::cloudProjectName(c.display), c.expected);
    }
}

TEST(CloudSyncEngineRulesTest, BackendURLs)
{
    // The slash ending the base and the one starting the path become one; a missing slash is
    // added, as in the next check, where the base's own prefix is kept too.
    EXPECT_EQ(CloudSyncEngine::makeBackendURL("http://h:1/", "/api/x").toString(), "http://h:1/api/x");
    EXPECT_EQ(CloudSyncEngine::makeBackendURL("https://h/prefix", "api/x", {{"ref", "a b&c"}}).toString(QUrl::FullyEncoded),
              "https://h/prefix/api/x?ref=a%20b%26c");
    // One base for each way to fail: a scheme that is not accepted, no scheme at all, and no host.
    for (const QString &base : {QStringLiteral("ftp://h"), QStringLiteral("h"), QStringLiteral("http://")}) {
        try {
            CloudSyncEngine::makeBackendURL(base, "/x");
            ADD_FAILURE() << base.toStdString();
        } catch (const CloudSyncError &error) {
            EXPECT_EQ(error.description(), "invalid base URL: " + (base.endsWith(u'/') ? base.chopped(1) : base));
        }
    }
    // The slash inside an id is encoded, which keeps the id a single path segment. A bare ".." has
    // nothing to encode and would still mean the parent folder, so it is refused.
    EXPECT_EQ(CloudSyncEngine::projectPath("../x", "/files"), "/api/cloud/projects/..%2Fx/files");
    EXPECT_THROW(CloudSyncEngine::projectPath(".."), CloudSyncError);
}

TEST(CloudSyncEngineRulesTest, EntryFilterAndURIs)
{
    // Of the names starting with a dot only two pass, and "user" and "opencode.json" are left out
    // although they are not hidden. The input order is kept.
    EXPECT_EQ(CloudSyncEngine::syncableEntries({"assets", ".project_metadata.json", ".current_spec.yaml",
                                                ".cloud_project", ".lakefs_ref.yaml", ".opencode_x", ".other",
                                                "user", ".DS_Store", "opencode.json"}),
              (QStringList{"assets", ".project_metadata.json", ".current_spec.yaml"}));
    // Surrounding spaces, line breaks and slashes are trimmed before the URI is put together, and
    // a branch or ref URI ends in a slash.
    EXPECT_EQ(CloudSyncEngine::lakefsBranchURI(" r ", " main\n"), "lakefs://r/main/");
    EXPECT_EQ(CloudSyncEngine::lakefsRefURI("r", " /dev/ "), "lakefs://r/dev/");
    EXPECT_EQ(CloudSyncEngine::lakefsPathURI("r", "main", "/data/a.txt"), "lakefs://r/main/data/a.txt");
    // A path that is only a slash means the root of the branch, without a doubled slash.
    EXPECT_EQ(CloudSyncEngine::lakefsPathURI("r", "main", " / "), "lakefs://r/main/");
    // The ref is the first segment after the repository, and the deeper path is ignored. A URI
    // that stops at the repository has no ref.
    EXPECT_EQ(CloudSyncEngine::refName("lakefs://r/dev/deep/path"), "dev");
    EXPECT_EQ(CloudSyncEngine::refName("/dev/"), "dev");
    EXPECT_EQ(CloudSyncEngine::refName("lakefs://r"), std::nullopt);
    EXPECT_EQ(CloudSyncEngine::absoluteRepositoryPath(" data "), "/data");
}

TEST(CloudSyncEngineRulesTest, PassthroughRewriting)
{
    // Supplies what a short command leaves out: the repository, the current branch and the
    // workspace folder.
    CloudSyncEngine::LakectlPassthroughContext context;
    context.lakefsRepo = QStringLiteral("r");
    context.currentBranch = QStringLiteral("main");
    context.workspaceURL = QStringLiteral("/ws");
    context.baseURI = QStringLiteral("lakefs://r/main/");
    struct Case {
        QStringList in;
        QStringList out;
    };
    // Bare names become full URIs, with a closing slash for branches and none for commits. A new
    // branch without a source gets the current one, while a given -s keeps its flag and has only
    // its value expanded. Other options and the s3 address pass through unchanged.
    const Case cases[] = {
        {{"branch", "create", "feature"}, {"branch", "create", "lakefs://r/feature/", "--source", "lakefs://r/main/"}},
        {{"branch", "create", "lakefs://r/x/", "-s", "dev"}, {"branch", "create", "lakefs://r/x/", "-s", "lakefs://r/dev/"}},
        {{"merge", "feature", "main", "--strategy", "dest-wins"},
         {"merge", "lakefs://r/feature/", "lakefs://r/main/", "--strategy", "dest-wins"}},
        {{"cherry-pick", "abc123", "main"}, {"cherry-pick", "lakefs://r/abc123", "lakefs://r/main/"}},
        {{"show", "commit", "abc"}, {"show", "commit", "lakefs://r/abc"}},
        {{"tag", "list"}, {"tag", "list", "lakefs://r"}},
        {{"fs", "cat", "data/a.txt"}, {"fs", "cat", "lakefs://r/main/data/a.txt"}},
        {{"import", "--from", "s3://b/p", "--to", "data"}, {"import", "--from", "s3://b/p", "--to", "lakefs://r/main/data"}},
        {{"local", "status"}, {"local", "status", "/ws"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.join(' ').toStdString());
        EXPECT_EQ(CloudSyncEngine::rewritePassthroughArguments(c.in, context).first, c.out);
    }
    EXPECT_EQ(CloudSyncEngine::normalizePassthroughArguments({"Status"}), (QStringList{"local", "status"}));
    // The project option is taken out here, but in the next check the capitalized form is not
    // recognized and stays among the arguments.
    EXPECT_EQ(CloudSyncEngine::splitPassthroughArguments({"--project=demo", "fs", "ls"}).first, (QStringList{"fs", "ls"}));
    EXPECT_EQ(CloudSyncEngine::splitPassthroughArguments({"--Project", "demo", "fs"}).first,
              (QStringList{"--Project", "demo", "fs"}));
    const QStringList uriCheckout{"local", "checkout", "--ref", "lakefs://r/dev/"};
    // With the ref given as a full URI no branch is recorded, yet the branch to verify is still
    // read from the arguments: "dev", not the current "main".
    const auto [rewritten, recorded] = CloudSyncEngine::rewritePassthroughArguments(uriCheckout, context);
    EXPECT_EQ(recorded, std::nullopt);
    EXPECT_EQ(CloudSyncEngine::passthroughBranchToVerify(uriCheckout, rewritten, "main", recorded), "dev");
}

TEST(CloudSyncEngineRulesTest, LinkFilesAndTheLakectlSearch)
{
    testing::ScratchDir workspace;
    // The value is trimmed before it is written, so the spaces and the line break do not reach the
    // file.
    CloudProjectWorkspaceLinkService::writeLink(" proj \n", ".cloud_project", workspace.path());
    EXPECT_EQ(testing::fileBytes(workspace.filePath(".cloud_project")), "proj");
    try {
        CloudProjectWorkspaceLinkService::writeLink("\n", ".cloud_branch", workspace.path());
        ADD_FAILURE();
    } catch (const CloudProjectWorkspaceLinkService::LinkWriteError &error) {
        EXPECT_EQ(error.description(), "Refusing to write an empty cloud link value to .cloud_branch.");
    }
    // Written directly, because writeLink refuses to store a blank value. Reading such a marker
    // must give no branch, not an empty name.
    testing::writeCloudTestFile(workspace.filePath(".cloud_branch"), "  \n");
    EXPECT_EQ(CloudSyncEngine::readCloudBranch(workspace.path()), std::nullopt);
    // A file far larger than any identifier is no marker, and the log says why it was passed over.
    testing::writeCloudTestFile(workspace.filePath(".cloud_project"), QByteArray(100 * 1024, 'p'));
    EXPECT_EQ(CloudSyncEngine::readCloudProjectID(workspace.path()), std::nullopt);
    EXPECT_TRUE(testing::loggedText().contains("ignored .cloud_project: ")) << testing::loggedText().right(400).toStdString();

    // Nothing executable anywhere: the dependency text. The hint's "QuorvelCLI" copy wins.
    const CloudSyncEngine nowhere(nullptr, nullptr, nullptr, workspace.path());
    try {
        nowhere.locateLakectl();
        ADD_FAILURE();
    } catch (const CloudSyncError &error) {
        EXPECT_EQ(error.errorCase(), CloudSyncError::Case::dependency);
        EXPECT_EQ(error.description(), "lakectl not found. Expected an extracted Quorvel runtime, a bundled runtime, "
                                       "or a system install at /opt/homebrew/bin/lakectl or /usr/local/bin/lakectl");
    }
    // Both copies exist before the search is repeated, so the result shows which one is preferred
    // and not merely which one is there.
    for (const QString &path : {workspace.filePath("QuorvelCLI/lakectl"), workspace.filePath("lakectl")}) {
        testing::writeCloudTestFile(path, "#!/bin/sh\n");
        // A file that was merely written is not executable, so the owner's execute permission is
        // added for it to count as a find.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // The same engine finds the copy now, so its earlier failure was not remembered.
    EXPECT_EQ(nowhere.locateLakectl(), workspace.filePath("QuorvelCLI/lakectl"));
}

} // namespace
} // namespace quorvel
