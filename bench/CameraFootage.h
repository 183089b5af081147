// The camera footage the camera player benchmarks play: ffmpeg's test patterns under grain, encoded
// as cameras and encoders write them by default, each made once into the build folder beside the
// program and kept there.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorvel::bench {

// The length of every clip made.
inline constexpr double kClipSeconds = 20;

struct CameraClip {
    const char *name;
    const char *pattern; // a lavfi source of the picture's size and rate
    double fps;
    int frequency;
    QStringList video; // the encoder's settings
    const char *timing = nullptr; // filters giving the frames their times, after the grain
};

// x264 at `rate` with its buffer at `peak`, its defaults otherwise.
inline QStringList x264(const char *profile, const char *rate, const char *peak, const char *pixels)
{
    return {"-c:v", "libx264", "-profile:v", profile, "-b:v", rate, "-maxrate", peak, "-bufsize", peak, "-pix_fmt", pixels};
}

// x264 at its defaults, as cameras' files are cut and as encoders write them unless told
// otherwise: a key frame in 250 pictures at most, three B-pictures between the others, the middle
// one referred to by the two beside it, its scene-cut test on.
inline const QStringList &h264Camera()
{
    static const QStringList settings = x264("high", "32M", "40M", "yuv420p");
    return settings;
}

// x265 at its fastest preset, its groups of pictures at the default length (250) and its
// B-pictures referred to, as a 2.7K action camera writes 10-bit HEVC.
inline const QStringList &hevcCamera()
{
    static const QStringList settings{"-c:v",     "libx265",   "-preset",  "ultrafast", "-profile:v",   "main10",
                                      "-pix_fmt", "yuv420p10le", "-b:v",   "20M",       "-x265-params", "log-level=error:vbv-maxrate=24000:vbv-bufsize=24000",
                                      "-tag:v",   "hvc1"};
    return settings;
}

// A 4K camera's H.264 at x264's defaults and a camera's 4K bit rate.
inline const QStringList &h264Camera4K()
{
    static const QStringList settings = x264("high", "60M", "80M", "yuv420p");
    return settings;
}

// A camera's 10-bit 4:2:2 H.264 (High 4:2:2) at its defaults otherwise.
inline const QStringList &h264Camera422()
{
    static const QStringList settings = x264("high422", "50M", "60M", "yuv422p10le");
    return settings;
}

// A phone's H.264: no B-pictures, a key frame a second, its frames at the times the sensor gave
// them (a variable rate about 30 a second).
inline const QStringList &h264Phone()
{
    static const QStringList settings{"-c:v",     "libx264", "-profile:v", "high", "-bf",  "0",   "-g", "30", "-b:v", "20M",
                                      "-maxrate", "24M",     "-bufsize",   "24M",  "-pix_fmt", "yuv420p", "-fps_mode", "passthrough"};
    return settings;
}

// x264's defaults with open groups of pictures (B-pictures before a key frame referring across
// it), as some cameras write 24p.
inline const QStringList &h264OpenGroups()
{
    static const QStringList settings{"-c:v",     "libx264", "-profile:v", "high",     "-b:v",    "24M",    "-maxrate",
                                      "30M",      "-bufsize", "30M",       "-x264-params", "open-gop=1", "-pix_fmt", "yuv420p"};
    return settings;
}

inline const CameraClip kFirst{"first-h264", "testsrc2=s=1920x1080:r=30", 30, 440, h264Camera()};
inline const CameraClip kSecond{"second-h264", "smptehdbars=s=1920x1080:r=30", 30, 660, h264Camera()};
inline const CameraClip kSixty{"sixty-h264", "testsrc2=s=1920x1080:r=60", 60, 550, h264Camera()};
inline const CameraClip kInset{"inset-hevc-main10", "testsrc=s=2704x1520:r=30", 30, 880, hevcCamera()};
inline const CameraClip kFourK{"fourk-h264", "testsrc2=s=3840x2160:r=30", 30, 330, h264Camera4K()};
inline const CameraClip kFifty{"fifty-hevc-main10", "testsrc=s=1920x1080:r=50", 50, 770, hevcCamera()};
inline const CameraClip kSixty422{"sixty-h264-422-10bit", "testsrc2=s=1920x1080:r=60", 60, 500, h264Camera422()};
// The sensor's times: each frame up to 12 ms after its place at 30 a second.
inline const CameraClip kPhone{"phone-h264-vfr", "smptehdbars=s=1920x1080:r=30", 30, 600, h264Phone(),
                        "settb=1/90000,setpts=(N/30+0.012*mod(N\\,3))/TB"};
inline const CameraClip kOpenGroups{"open-gop-h264", "testsrc=s=1920x1080:r=24", 24, 720, h264OpenGroups()};

// The clip made once into the build folder beside this program and kept there: its name carries
// its recipe, so a changed recipe makes a new file. Empty when ffmpeg could not make it: the
// benchmarks that need it fail, never run without it.
inline QString cameraClip(const CameraClip &clip)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/camera-clips");
    QDir().mkpath(folder);
    const QStringList input{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("%1:d=%2,noise=alls=16:allf=t+u%3")
                                .arg(QLatin1String(clip.pattern))
                                .arg(kClipSeconds)
                                .arg(clip.timing ? QStringLiteral(",") + QLatin1String(clip.timing) : QString()),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(clip.frequency).arg(kClipSeconds)};
    const QStringList output = clip.video + QStringList{"-c:a", "aac", "-ac", "2", "-shortest"};
    const QString recipe = QString::fromLatin1(
        QCryptographicHash::hash((input + output).join(QLatin1Char(' ')).toUtf8(), QCryptographicHash::Md5).toHex().left(12));
    const QString path = QStringLiteral("%1/%2-%3.mp4").arg(folder, QLatin1String(clip.name), recipe);
    if (QFileInfo(path).size() > 0)
        return path;
    const QString partial = path + QStringLiteral(".part.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + input + output + QStringList{partial});
    if (!ffmpeg.waitForFinished(1800000) || ffmpeg.exitCode() != 0 || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return {};
    }
    return path;
}

} // namespace quorvel::bench
