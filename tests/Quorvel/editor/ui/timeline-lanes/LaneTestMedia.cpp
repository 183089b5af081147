/*
 * Makes the tests' sound, image and video files on demand and caches their paths. Each accessor
 * builds its file in one shared scratch folder on the first call and returns the stored path from
 * then on. A failed ffmpeg run is cached as well, so its empty path lasts for the rest of the
 * process.
 */
#include "LaneTestMedia.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>

namespace quorvel::testing {

namespace {

// Both statics live until the program exits, so the folder object outlasts every test that uses a
// cached path.
const QString &laneMediaFolder()
{
    static ScratchDir scratch;
    static const QString path = scratch.path();
    return path;
}

// The output path goes last, where ffmpeg expects it. A run counts as good only if no error came
// back and the file has content.
QString madeWithFfmpeg(const QString &name, const QStringList &arguments)
{
    const QString path = QDir(laneMediaFolder()).filePath(name);
    const QString error = runMediaTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                                             QStringLiteral("-y")}
                                                                     + arguments + QStringList{path});
    return error.isEmpty() && QFileInfo(path).size() > 0 ? path : QString();
}

} // namespace

QString LaneTestMedia::colourClip()
{
    static const QString path = makeColourClip(laneMediaFolder(), QStringLiteral("colours.mp4"), 320, 180, 4, 30);
    return path;
}

QString LaneTestMedia::image()
{
    // The colour is padded to six hex digits, giving "0x2050e0"; a smaller red value would
    // otherwise lose its leading zero.
    static const QString path = madeWithFfmpeg(
        QStringLiteral("poster.png"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("color=c=0x%1:s=1600x1200").arg(imageRgb, 6, 16, QLatin1Char('0')),
                                       QStringLiteral("-frames:v"), QStringLiteral("1")});
    return path;
}

QString LaneTestMedia::envelopeTone()
{
    // The backslashes keep the expression's commas from being read as separators between filters.
    static const QString path =
        madeWithFfmpeg(QStringLiteral("envelope.wav"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("aevalsrc=if(lt(t\\,1)\\,0.8*sin(2*PI*440*t)\\,0):s=44100:d=2")});
    return path;
}

QString LaneTestMedia::longTone()
{
    static const QString path =
        madeWithFfmpeg(QStringLiteral("long-tone.wav"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                         QStringLiteral("sine=f=440:r=8000:d=600")});
    return path;
}

QString LaneTestMedia::hourTone()
{
    static const QString path =
        madeWithFfmpeg(QStringLiteral("hour-tone.wav"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                         QStringLiteral("sine=f=440:r=4000:d=3600")});
    return path;
}

QString LaneTestMedia::talkingClip()
{
    // Calling envelopeTone() here creates the sound first if no test has asked for it yet.
    static const QString path = madeWithFfmpeg(
        QStringLiteral("talking.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=gray:s=320x180:d=2"),
         QStringLiteral("-i"), envelopeTone(), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")});
    return path;
}

// Alpha is ignored and the limits are inclusive: for 0x2050e0 and a tolerance of 10, red may run
// from 22 to 42.
bool nearRgb(const QColor &seen, unsigned rgb, int tolerance)
{
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    return std::abs(seen.red() - r) <= tolerance && std::abs(seen.green() - g) <= tolerance
           && std::abs(seen.blue() - b) <= tolerance;
}

} // namespace quorvel::testing
