#include "shared/process/TerminalService.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/LaunchEnvironment.h"

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QStringList split(const char *text)
{
    return TerminalService::splitArguments(QString::fromUtf8(text));
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

TerminalService::ExecutableDescriptor ffmpegDescriptor()
{
    return {QStringLiteral("ffmpeg"), QStringLiteral("FFMPEG_PATH"), QStringLiteral("FFmpeg"),
            TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg")),
            {}};
}

TerminalService::ExecutableDescriptor magickDescriptor()
{
    return {QStringLiteral("magick"), QStringLiteral("MAGICK_PATH"), QStringLiteral("Tools"), {},
            {QStringLiteral("/opt/homebrew/bin/magick"), QStringLiteral("/usr/local/bin/magick"),
             QStringLiteral("/usr/bin/magick")}};
}

} // namespace

TEST(SplitArguments, Table)
{
    const struct {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"a  b", {"a", "b"}},
        {"'a b' 'c d'", {"a b", "c d"}},
        {"\"a b\" \"c d\"", {"a b", "c d"}},
        {"x'y z'w", {"xy zw"}},
        {"a\\ b", {"a b"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"'a\\b'", {"a\\b"}},
        {"\"it's\"", {"it's"}},
        {"'say \"hi\"'", {"say \"hi\""}},
        {"a '' b", {"a", "b"}},
        {"''", {}},
        {"'abc def", {"abc def"}},
        {"abc\\", {"abc"}},
        {"\t one\ntwo\r\n", {"one", "two"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split(c.text), c.expected) << c.text;
    EXPECT_EQ(TerminalService::splitCommandLine(QStringLiteral("-i in.mov")), QStringList({"-i", "in.mov"}));
}

TEST(ExecutableLookup, ManagedRuntimePathsLiveInTheSupportFolder)
{
    const QString support = PlatformPaths::quorvelSupportDirectory();
    EXPECT_EQ(TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg")),
              QStringList({support + "/runtimes/ffmpeg/ffmpeg", support + "/FFmpeg/ffmpeg"}));
}

TEST(ExecutableLookup, CandidateOrder)
{
    ScopedEnv env("FFMPEG_PATH", "/env/ffmpeg");
    ScopedEnv resources("QUORVEL_APP_RESOURCES_DIR", "/res\n");
    const auto resolution = TerminalService::resolveExecutable(ffmpegDescriptor(), QStringLiteral("/custom/ffmpeg"));
    const QStringList managed = ffmpegDescriptor().managedCandidatePaths;
    EXPECT_EQ(resolution.candidatePaths({}),
              QStringList({"/custom/ffmpeg", "/env/ffmpeg", "/res/FFmpeg/ffmpeg"}) + managed);
    EXPECT_EQ(resolution.applicationCandidatePaths(), QStringList({"/res/FFmpeg/ffmpeg"}) + managed);
}

TEST(ExecutableLookup, EmptySourcesCountAsAbsent)
{
    ScopedEnv env("FFMPEG_PATH", "");
    ScopedEnv resources("QUORVEL_APP_RESOURCES_DIR", " \n\t");
    const auto resolution = TerminalService::resolveExecutable(ffmpegDescriptor(), QString());
    EXPECT_EQ(resolution.customPath, std::nullopt);
    EXPECT_EQ(resolution.environmentPath, std::nullopt);
    EXPECT_EQ(resolution.appResourcesPath, std::nullopt);
    EXPECT_EQ(resolution.candidatePaths({}), ffmpegDescriptor().managedCandidatePaths);
}

TEST(ExecutableLookup, DevelopmentPathsOnlyInDevelopmentMode)
{
    ScopedEnv env("MAGICK_PATH", "");
    const auto resolution = TerminalService::resolveExecutable(magickDescriptor());
    const QStringList dev = magickDescriptor().developmentCandidatePaths;
    EXPECT_EQ(resolution.candidatePaths({"app", "--development"}).mid(resolution.candidatePaths({}).size()), dev);
    EXPECT_EQ(resolution.candidatePaths({"app", "--development", "--production"}), resolution.candidatePaths({}));
    EXPECT_FALSE(resolution.candidatePaths({"app"}).contains("/usr/bin/magick"));
    EXPECT_FALSE(resolution.applicationCandidatePaths().contains("/usr/bin/magick"));
}

TEST(ExecutableLookup, DevelopmentFlagReadFromLaunchArguments)
{
    ScopedEnv env("MAGICK_PATH", "");
    const auto resolution = TerminalService::resolveExecutable(magickDescriptor());
    LaunchEnvironment::ScopedOverride launch({"Quorvel", "--development"}, std::nullopt);
    EXPECT_EQ(resolution.candidatePaths().last(), QStringLiteral("/usr/bin/magick"));
}

TEST(ExecutableLookup, BundleResourcesOfferOnlyExecutableFiles)
{
    quorvel::testing::ScratchDir bundle;
    const QString resources = bundle.filePath("Contents/Resources");
    QDir().mkpath(resources + "/FFmpeg");
    const auto place = [](const QString &path, bool executable) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    const auto descriptor = ffmpegDescriptor();
    const QString contents = bundle.filePath("Contents");

    place(resources + "/FFmpeg/ffmpeg", false);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), std::nullopt);
    place(resources + "/ffmpeg", true);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), resources + "/ffmpeg");
    QFile::setPermissions(resources + "/FFmpeg/ffmpeg", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), resources + "/FFmpeg/ffmpeg");
}
