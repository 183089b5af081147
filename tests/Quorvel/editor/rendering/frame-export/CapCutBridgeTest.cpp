// The CapCut bridge against helper doubles: small scripts written here that answer the way the
// real helper does (exit status, standard error, one JSON object on standard output).

#include "Quorvel/editor/rendering/frame-export/CapCutBridge.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PropertyList.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

class CapCutBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { qunsetenv("QUORVEL_APP_RESOURCES_DIR"); }
    void TearDown() override { qunsetenv("QUORVEL_APP_RESOURCES_DIR"); }

    // An executable "CapCutBridge" in `folder` running `body`; it records its arguments and the
    // cache folder it was given in "calls.txt" beside it.
    QString writeHelper(const QString &folder, const QByteArray &body)
    {
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/CapCutBridge");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\n"
                   "printf 'cache=%s\\n' \"$CAPCUTAPI_DRAFT_CACHE_DIR\" >> \"$(dirname \"$0\")/calls.txt\"\n"
                   + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QString calls(const QString &folder) const
    {
        QFile file(folder + QStringLiteral("/calls.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The helper named through CAPCUT_BRIDGE_PATH as its folder.
    std::unique_ptr<LaunchEnvironment::ScopedOverride> useHelperFolder(const QString &folder,
                                                                       QHash<QString, QString> environment = {})
    {
        environment.insert(QStringLiteral("CAPCUT_BRIDGE_PATH"), folder);
        return std::make_unique<LaunchEnvironment::ScopedOverride>(QStringList{QStringLiteral("quorvel")}, environment);
    }

    ScratchDir scratch;
};

template <typename F>
std::optional<CapCutBridgeError> bridgeError(F call)
{
    try {
        call();
    } catch (const CapCutBridgeError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST_F(CapCutBridgeTest, FailedRunsAreReportedInTheirOwnWords)
{
    struct Case {
        const char *name;
        QByteArray body;
        CapCutBridgeError::Case errorCase;
        QString description;
    };
    const Case cases[] = {
        {"exit 2", "echo '{\"success\": true}'; echo 'the cache is locked' >&2; exit 2", CapCutBridgeError::Case::nonZeroExit,
         QStringLiteral("CapCutBridge exited with code 2. Stderr: the cache is locked\n")},
        {"ended by a signal", "echo 'stopping' >&2; kill -9 $$", CapCutBridgeError::Case::nonZeroExit,
         QStringLiteral("CapCutBridge exited with code 9. Stderr: stopping\n")},
        {"plain text", "echo 'all good'", CapCutBridgeError::Case::invalidJSON,
         QStringLiteral("CapCutBridge returned invalid JSON: all good\n")},
        {"array", "echo '[1, 2]'", CapCutBridgeError::Case::invalidJSON, QStringLiteral("CapCutBridge returned invalid JSON: [1, 2]\n")},
        {"not UTF-8", "printf '\\377\\376'", CapCutBridgeError::Case::invalidJSON,
         QStringLiteral("CapCutBridge returned invalid JSON: <non-utf8>")},
        {"failure without error", "echo '{\"success\": false}'", CapCutBridgeError::Case::apiError,
         QStringLiteral("CapCutBridge error: Unknown error\n")},
        {"failure with detail", "echo '{\"success\": false, \"error\": \"no such draft\", \"detail\": \"id D9\"}'",
         CapCutBridgeError::Case::apiError, QStringLiteral("CapCutBridge error: no such draft\nid D9")},
        {"endless reply, cut at its cap", "yes '{}'", CapCutBridgeError::Case::invalidJSON,
         QStringLiteral("CapCutBridge returned invalid JSON: ") + QStringLiteral("{}\n").repeated(1398101) + QLatin1Char('{')},
        {"long standard error", "head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3", CapCutBridgeError::Case::nonZeroExit,
         QStringLiteral("CapCutBridge exited with code 3. Stderr: ") + QString(300000, QLatin1Char('e'))},
    };
    const QString folder = scratch.filePath(QStringLiteral("helper"));
    const auto environment = useHelperFolder(folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHelper(folder, c.body);
        const auto error = bridgeError([] { CapCutBridge::parseYAML(QStringLiteral("/projects/a.qrvyml")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.errorCase);
        EXPECT_EQ(error->description(), c.description);
    }
}

TEST_F(CapCutBridgeTest, RepliesGiveTheResultAndTheDraftPaths)
{
    const QString folder = scratch.filePath(QStringLiteral("helper"));
    const auto environment = useHelperFolder(folder);

    // A reply without "result" is the result; standard error larger than a pipe's buffer does
    // not stall the helper.
    writeHelper(folder, "head -c 200000 /dev/zero | tr '\\0' x >&2; echo '{\"success\": true, \"path\": \"/drafts/top\", \"draft_id\": \"D1\"}'");
    const QJsonObject whole = CapCutBridge::parseYAML(QStringLiteral("/projects/a.qrvyml"));
    EXPECT_EQ(whole.value(QStringLiteral("draft_id")).toString(), QStringLiteral("D1"));
    EXPECT_EQ(CapCutBridge::saveDraft(QStringLiteral("D1")), QUrl::fromLocalFile(QStringLiteral("/drafts/top")));
    EXPECT_EQ(CapCutBridge::moveIntoCapCut(QStringLiteral("D1"), true), QUrl::fromLocalFile(QStringLiteral("/drafts/top")));

    // A nested result's path serves save-draft only.
    writeHelper(folder, "echo '{\"success\": true, \"result\": {\"result\": {\"path\": \"/drafts/nested\"}}}'");
    EXPECT_EQ(CapCutBridge::saveDraft(QStringLiteral("D2"), QUrl::fromLocalFile(QStringLiteral("/exports/here"))),
              QUrl::fromLocalFile(QStringLiteral("/drafts/nested")));
    const auto missing = bridgeError([] { CapCutBridge::moveIntoCapCut(QStringLiteral("D2"), false); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->description(), QStringLiteral("CapCutBridge returned invalid JSON: Missing 'path' in move-into-capcut result"));

    const QString cache = CapCutBridge::draftCacheDirectory();
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(cache.startsWith(isolatedHome()));
    EXPECT_EQ(calls(folder), QStringLiteral("parse-yaml|--file|/projects/a.qrvyml|cache=%1\n"
                                            "save-draft|--id|D1|cache=%1\n"
                                            "move-into-capcut|--id|D1|--overwrite|cache=%1\n"
                                            "save-draft|--id|D2|--to|/exports/here|cache=%1\n"
                                            "move-into-capcut|--id|D2|cache=%1\n")
                                 .arg(cache));
}

TEST_F(CapCutBridgeTest, TheHelperIsFoundThroughItsVariableThenInTheResources)
{
    const QString named = scratch.filePath(QStringLiteral("named"));
    const QString resources = scratch.filePath(QStringLiteral("Resources"));
    writeHelper(named, "echo '{\"success\": true, \"result\": {\"from\": \"named\"}}'");
    writeHelper(resources + QStringLiteral("/CapCutBridge"), "echo '{\"success\": true, \"result\": {\"from\": \"resources\"}}'");
    qputenv("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
    {
        // The named folder, and a cache folder the application already names is passed on.
        const auto environment = useHelperFolder(named, {{QStringLiteral("CAPCUTAPI_DRAFT_CACHE_DIR"), QStringLiteral("/caches/mine")}});
        EXPECT_EQ(CapCutBridge::run({QStringLiteral("parse-yaml")}).value(QStringLiteral("from")).toString(), QStringLiteral("named"));
        EXPECT_EQ(calls(named), QStringLiteral("parse-yaml|cache=/caches/mine\n"));
    }
    {
        // A missing path falls back to the resources' folder "CapCutBridge" holding the helper.
        const auto environment = useHelperFolder(scratch.filePath(QStringLiteral("gone")));
        EXPECT_EQ(CapCutBridge::run({QStringLiteral("parse-yaml")}).value(QStringLiteral("from")).toString(), QStringLiteral("resources"));
    }
    // Nowhere: neither variable nor resources.
    qputenv("QUORVEL_APP_RESOURCES_DIR", scratch.filePath(QStringLiteral("empty")).toUtf8());
    const LaunchEnvironment::ScopedOverride nothing(QStringList{QStringLiteral("quorvel")});
    EXPECT_FALSE(CapCutBridge::locateHelper());
    const auto error = bridgeError([] { CapCutBridge::parseYAML(QStringLiteral("/projects/a.qrvyml")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), CapCutBridgeError::Case::helperNotFound);
    EXPECT_EQ(error->description(), QStringLiteral("CapCutBridge helper not found in app resources."));
}

// The most this process's memory has held since the mark was last set, in bytes (0 where the
// system does not tell).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void resetPeakResidentBytes()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// A failure reports the helper's standard error whole up to its cap, and only its first 64 MiB
// beyond: a helper writing standard error without end is read to its end without the editor
// holding it.
TEST_F(CapCutBridgeTest, AFailureReportsTheStandardErrorUpToItsCap)
{
    const QString folder = scratch.filePath(QStringLiteral("helper"));
    const auto environment = useHelperFolder(folder);
    const QString prefix = QStringLiteral("CapCutBridge exited with code 3. Stderr: ");
    {
        SCOPED_TRACE("under the cap");
        const qsizetype length = 3 * 1024 * 1024 + 1;
        writeHelper(folder, "head -c " + QByteArray::number(length) + " /dev/zero | tr '\\0' e >&2; exit 3");
        const auto error = bridgeError([] { CapCutBridge::parseYAML(QStringLiteral("/projects/a.qrvyml")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), prefix + QString(length, QLatin1Char('e')));
    }
    SCOPED_TRACE("past the cap");
    const qsizetype cap = 64 * 1024 * 1024;
    const qsizetype beyond = 16 * cap;
    writeHelper(folder, "{ head -c " + QByteArray::number(cap) + " /dev/zero | tr '\\0' e; head -c "
                            + QByteArray::number(beyond) + " /dev/zero | tr '\\0' f; } >&2; exit 3");
    resetPeakResidentBytes();
    const qint64 before = peakResidentBytes();
    const auto error = bridgeError([] { CapCutBridge::parseYAML(QStringLiteral("/projects/a.qrvyml")); });
    const qint64 grown = peakResidentBytes() - before;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description().size(), prefix.size() + cap);
    EXPECT_TRUE(error->description().startsWith(prefix));
    EXPECT_EQ(error->description().indexOf(QLatin1Char('f'), prefix.size()), -1);
    // The kept bytes and the texts made of them come to some seven times the cap, far below the
    // gigabyte written past it.
    EXPECT_LT(grown, 10 * cap) << grown;
}

// The default cache folder lies in the support folder under the running application's bundle
// identifier, or under "Quorvel" for a program outside a bundle.
TEST_F(CapCutBridgeTest, TheCacheFolderIsNamedByTheMainBundlesIdentifier)
{
    const auto cacheFolder = [] { return CapCutBridge::draftCacheDirectory().mid(PlatformPaths::applicationSupportDirectory().size()); };
    if (inBundleCopy(PropertyList::serialize(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("quorvellabs.QuorvelApp")}}))) {
        EXPECT_EQ(cacheFolder(), QStringLiteral("/quorvellabs.QuorvelApp/CapCutCache"));
        return;
    }
    EXPECT_EQ(cacheFolder(), QStringLiteral("/Quorvel/CapCutCache"));
}
