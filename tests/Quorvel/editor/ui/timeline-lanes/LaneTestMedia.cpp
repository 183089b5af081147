#include "LaneTestMedia.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>

namespace quorvel::testing {

namespace {

QString madeWithFfmpeg(const QString &path, const QStringList &arguments)
{
    const QString error = runMediaTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                                             QStringLiteral("-y")}
                                                                     + arguments + QStringList{path});
    return error.isEmpty() && QFileInfo(path).size() > 0 ? path : QString();
}

} // namespace

const LaneTestMedia &LaneTestMedia::get()
{
    static const LaneTestMedia media = [] {
        static ScratchDir scratch;
        const QDir folder(scratch.path());
        LaneTestMedia made;
        made.colourClip = makeColourClip(scratch.path(), QStringLiteral("colours.mp4"), 320, 180, 4, 30);
        made.image = madeWithFfmpeg(folder.filePath(QStringLiteral("poster.png")),
                                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("color=c=0x%1:s=1600x1200").arg(imageRgb, 6, 16, QLatin1Char('0')),
                                     QStringLiteral("-frames:v"), QStringLiteral("1")});
        made.envelopeTone = madeWithFfmpeg(
            folder.filePath(QStringLiteral("envelope.wav")),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=if(lt(t\\,1)\\,0.8*sin(2*PI*440*t)\\,0):s=44100:d=2")});
        made.talkingClip = madeWithFfmpeg(
            folder.filePath(QStringLiteral("talking.mp4")),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=gray:s=320x180:d=2"),
             QStringLiteral("-i"), made.envelopeTone, QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
             QStringLiteral("-shortest")});
        return made;
    }();
    return media;
}

bool nearRgb(const QColor &seen, unsigned rgb, int tolerance)
{
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    return std::abs(seen.red() - r) <= tolerance && std::abs(seen.green() - g) <= tolerance
           && std::abs(seen.blue() - b) <= tolerance;
}

} // namespace quorvel::testing
