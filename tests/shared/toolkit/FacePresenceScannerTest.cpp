#include "shared/toolkit/FacePresenceScanner.h"

#include "platform/process/ChildProcess.h"
#include "tests/testkit/MappedLibraries.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// A photograph of three people that Debian's dlib package ships with its examples.
const QString kFacePhoto = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg");

void expectTimes(const std::vector<double> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9 * std::max(1.0, std::abs(expected[i]))) << "at " << i;
}

std::vector<double> evenly(double first, double last, int count)
{
    std::vector<double> result;
    for (int i = 0; i < count; ++i)
        result.push_back(count == 1 ? first : first + i * (last - first) / (count - 1));
    return result;
}

void runFfmpeg(const QStringList &arguments)
{
    SpawnOptions options;
    options.program = QStringLiteral("ffmpeg");
    options.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-y")}
                        + arguments;
    auto child = ChildProcess::spawn(options);
    const auto output = child->communicate({}, ChildProcess::Clock::now() + 60s);
    ASSERT_TRUE(child->waitForExit(10s).value_or(ExitStatus::exited(-1)).succeeded()) << output.standardError.constData();
}

class FaceScanFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QFile::exists(kFacePhoto)) << "libdlib19.1 ships the example photograph";
        s_scratch = new quorvel::testing::ScratchDir;
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    static QString path(const QString &name) { return s_scratch->filePath(name); }

    static quorvel::testing::ScratchDir *s_scratch;
};

quorvel::testing::ScratchDir *FaceScanFiles::s_scratch = nullptr;

} // namespace

TEST(FacePresenceScannerSampleTimes, Table)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double duration;
        int minimum;
        int maximum;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {10, 6, 90, evenly(0.5, 9.5, 10)},
        {2, 6, 90, {0.1, 0.46, 0.82, 1.18, 1.54, 1.9}},
        {300, 6, 90, evenly(15, 285, 90)},
        {0.03, 6, 90, evenly(0, 0.03, 6)},
        {0, 6, 90, {0}},
        {-4, 6, 90, {0}},
        {inf, 6, 90, {0}},
        {std::nan(""), 6, 90, {0}},
        {0.01, 6, 90, {0}},
        {10, 1, 1, {5}},
        {10, 20, 4, evenly(0.5, 9.5, 4)},  // crossed bounds: the maximum wins
        {1e300, 6, 90, evenly(5e298, 1e300 - 5e298, 90)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.duration);
        expectTimes(FacePresenceScanner::sampleTimes(c.duration, c.minimum, c.maximum), c.expected);
    }
}

// dlib stays out of a process until its first face scan, which loads it and finds the faces: in a
// process of its own, as the scans of the other tests have loaded it for good. Only dlib itself
// is looked for: this test program links the tests' shared library of every library, and OpenCV
// (the editor's background removal) brings BLAS, LAPACK and the Fortran runtime with it; the idle
// agent's own test checks that none of them is mapped there.
TEST_F(FaceScanFiles, TheFirstScanLoadsTheDetector)
{
    if (!quorvel::testing::inFreshProcess())
        return;
    const QStringList detectorLibraries{QStringLiteral("libdlib")};
    EXPECT_EQ(quorvel::testing::librariesNamed(quorvel::testing::mappedLibraries(::getpid()), detectorLibraries)
                  .join(", ")
                  .toStdString(),
              "");
    EXPECT_EQ(FacePresenceScanner::imageContainsFace(kFacePhoto), std::optional<bool>(true));
    EXPECT_EQ(quorvel::testing::librariesNamed(quorvel::testing::mappedLibraries(::getpid()), {QStringLiteral("libdlib")})
                  .size(),
              1);
}

TEST_F(FaceScanFiles, ImageScan)
{
    EXPECT_EQ(FacePresenceScanner::imageContainsFace(kFacePhoto), std::optional<bool>(true));

    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(QColor(128, 128, 128));
    ASSERT_TRUE(blank.save(path(QStringLiteral("blank.png"))));
    EXPECT_EQ(FacePresenceScanner::imageContainsFace(path(QStringLiteral("blank.png"))), std::optional<bool>(false));

    QFile text(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image\n");
    text.close();
    EXPECT_EQ(FacePresenceScanner::imageContainsFace(text.fileName()), std::nullopt);
    EXPECT_EQ(FacePresenceScanner::imageContainsFace(path(QStringLiteral("missing.jpg"))), std::nullopt);
}

// The scan reads a thumbnail, never the whole picture: a photo far larger than the reader's
// allocation limit allows in full is still examined.
TEST_F(FaceScanFiles, LargePhotosAreReadAsThumbnails)
{
    struct Case {
        const char *name;
        const char *size;
        const char *file;
    };
    const Case cases[] = {
        {"camera photo", "8192:5464", "camera.jpg"},
        {"twenty-megapixel 4:3", "5200:3900", "four-three.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString large = path(QLatin1String(c.file));
        // The photograph scaled up to cover the size, then cropped to it: the faces stay large.
        runFfmpeg({QStringLiteral("-i"), kFacePhoto, QStringLiteral("-vf"),
                   QStringLiteral("scale=%1:force_original_aspect_ratio=increase,crop=%1").arg(QLatin1String(c.size)),
                   QStringLiteral("-q:v"), QStringLiteral("8"), large});
        EXPECT_EQ(FacePresenceScanner::imageContainsFace(large), std::optional<bool>(true));
    }
}

TEST_F(FaceScanFiles, VideoScan)
{
    const QString faceVideo = path(QStringLiteral("face.mp4"));
    runFfmpeg({QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"), kFacePhoto, QStringLiteral("-t"),
               QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-vf"),
               QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
               faceVideo});
    FacePresenceScanner::VideoScanStats stats;
    EXPECT_EQ(FacePresenceScanner::videoContainsFace(faceVideo, 6, 90, &stats), std::optional<bool>(true));
    EXPECT_EQ(stats.framesDecoded, 1);  // the first sampled frame already shows a face

    const QString blankVideo = path(QStringLiteral("blank.mp4"));
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("color=c=gray:s=320x240:d=2:r=10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
               blankVideo});
    EXPECT_EQ(FacePresenceScanner::videoContainsFace(blankVideo, 6, 90, &stats), std::optional<bool>(false));
    EXPECT_EQ(stats.framesDecoded, 6);

    const QString audioOnly = path(QStringLiteral("tone.wav"));
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=1"),
               audioOnly});
    EXPECT_EQ(FacePresenceScanner::videoContainsFace(audioOnly, 6, 90), std::nullopt);
    EXPECT_EQ(FacePresenceScanner::videoContainsFace(path(QStringLiteral("missing.mp4")), 6, 90), std::nullopt);
}
