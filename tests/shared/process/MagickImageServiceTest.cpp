/*
 * Checks how the ImageMagick command is located, which arguments reach it and how its failures
 * come back as MagickImageServiceError. The fixture holds the two environment variables that could
 * steer the lookup without a value, and a test that needs an override sets its own on top. Some
 * tests run the real tool and measure the images it writes, while others put a plain system
 * program in its place to show the argument list or to outlast a time limit.
 */
#include "shared/process/MagickImageService.h"

#include "shared/config/LaunchEnvironment.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

class MagickTest : public ::testing::Test {
protected:
    // Without this, a MAGICK_PATH in the shell that starts the tests would change the tool found.
    // A test's own ScopedEnvironment is a local, so it is undone before this member is.
    ScopedEnvironment m_magickPath{"MAGICK_PATH", std::nullopt};
    ScopedEnvironment m_resources{"QUORVEL_APP_RESOURCES_DIR", std::nullopt};
};

// Lists where the tool would be looked for, in order, without running anything.
QStringList candidates(const QStringList &launchArguments)
{
    return TerminalService::resolveExecutable(MagickImageService::descriptor()).candidatePaths(launchArguments);
}

} // namespace

TEST_F(MagickTest, DevelopmentPathsOnlyInDevelopmentAfterThePackagedConvert)
{
    const QStringList development{"/opt/homebrew/bin/magick", "/usr/local/bin/magick", "/usr/bin/magick"};
    EXPECT_EQ(candidates({"Quorvel"}), QStringList{"/usr/bin/convert"});
    EXPECT_EQ(candidates({"Quorvel", "--development"}), QStringList{"/usr/bin/convert"} + development);
    // With both flags given, --production wins and the development paths drop out again.
    EXPECT_EQ(candidates({"Quorvel", "--development", "--production"}), QStringList{"/usr/bin/convert"});

    ScratchDir empty;
    // The empty folder hides the packaged convert, and the launch arguments below leave out
    // --development, so a magick installed on the machine cannot satisfy the lookup either.
    ScopedSystemToolDirectory system(empty.path());
    LaunchEnvironment::ScopedOverride launch({"Quorvel"}, std::nullopt);
    EXPECT_EQ(MagickImageService::executableURL(), std::nullopt);
    const auto error = errorOf<MagickImageServiceError>([] { MagickImageService::run({"-version"}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "ImageMagick (magick) binary was not found in the bundle or PATH.");
    const auto asyncError = errorOf<MagickImageServiceError>([] { runTask(MagickImageService::runAsync({"-version"})); });
    ASSERT_TRUE(asyncError);
    EXPECT_EQ(asyncError->errorCase(), MediaToolError::Case::binaryNotFound);
}

TEST_F(MagickTest, OverrideWinsAndMissingOverrideIsSkipped)
{
    ScratchDir dir;
    const QString tool = dir.filePath("magick");
    writeExecutable(tool);
    {
        ScopedEnvironment env("MAGICK_PATH", tool.toUtf8());
        EXPECT_EQ(MagickImageService::executableURL(), QUrl::fromLocalFile(tool));
    }
    // An override that names an absent file does not end the search: the lookup goes on to the
    // packaged convert.
    ScopedEnvironment env("MAGICK_PATH", dir.filePath("absent").toUtf8());
    EXPECT_EQ(MagickImageService::executableURL(), QUrl::fromLocalFile("/usr/bin/convert"));
    // A path passed by the caller is used even while MAGICK_PATH names something else.
    EXPECT_EQ(MagickImageService::executableURL(tool), QUrl::fromLocalFile(tool));
}

TEST_F(MagickTest, ResizesARealImage)
{
    ScratchDir dir;
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::blue);
    ASSERT_TRUE(source.save(dir.filePath("in.png")));

    MagickImageService::run(dir.filePath("in.png"), {"-resize", "50%"}, dir.filePath("half.png"));
    EXPECT_EQ(QImage(dir.filePath("half.png")).size(), QSize(20, 10));

    MagickImageService::RunOptions inFolder;
    inFolder.workingDirectory = dir.path();
    // The relative names resolve against the working directory, and the quotes around 200% are
    // removed as a shell would. The 40x20 source doubles to 80x40; -flip mirrors it and leaves the
    // size alone.
    runTask(MagickImageService::runCommandStringAsync("in.png", "-resize '200%' -flip", "double.png", inFolder));
    EXPECT_EQ(QImage(dir.filePath("double.png")).size(), QSize(80, 40));

    const auto failed = errorOf<MagickImageServiceError>([&] { MagickImageService::run({dir.filePath("none.png"), dir.filePath("x.png")}); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorCase(), MediaToolError::Case::nonZeroExit);
    // The exit code and the error text come from the installed tool, so the expected sentence is
    // built from the values the error carries.
    EXPECT_EQ(failed->description(),
              "ImageMagick exited with code " + QString::number(failed->status()) + ". " + failed->standardError());
}

TEST_F(MagickTest, ArgumentOrderAndCommandTextsAsTheToolSeesThem)
{
    // /bin/echo stands in for the tool only to show the exact argument vector it receives.
    ScopedEnvironment env("MAGICK_PATH", "/bin/echo");
    EXPECT_EQ(MagickImageService::run("/in a.png", {"-resize", "50%"}, "/out.png").stdout, "/in a.png -resize 50% /out.png\n");
    // The quotes are gone, and the leading word magick is passed on like any other argument.
    EXPECT_EQ(MagickImageService::runCommandString("/i.png", "magick -flip 'a b'", "/o.png").stdout,
              "/i.png magick -flip a b /o.png\n");
    EXPECT_EQ(runTask(MagickImageService::runAsync({"-x", "y"})).stdout, "-x y\n");
}

TEST_F(MagickTest, FileNamesThatLookLikeOptionsStayFiles)
{
    ScratchDir dir;
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(dir.filePath("-write.png")));
    MagickImageService::RunOptions inFolder;
    inFolder.workingDirectory = dir.path();
    // The names must be relative here, because an absolute path starts with a slash and could not
    // be taken for an option such as -write.
    MagickImageService::run("-write.png", {"-resize", "50%"}, "-half.png", inFolder);
    EXPECT_EQ(QImage(dir.filePath("-half.png")).size(), QSize(20, 10));
}

TEST_F(MagickTest, TimeOut)
{
    ScopedEnvironment env("MAGICK_PATH", "/bin/sleep");
    MagickImageService::RunOptions options;
    options.timeout = 0.2;
    const auto error = errorOf<MagickImageServiceError>([&] { MagickImageService::run({"5"}, options); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MediaToolError::Case::timedOut);
    EXPECT_TRUE(error->description().endsWith(" seconds."));
    EXPECT_EQ(error->description(), "ImageMagick timed out after 0.2 seconds.");
}
