/*
 * Makes short test clips by running ffmpeg on generated sources, and measures files by decoding
 * them to raw pictures or samples. The makers pass the text from runMediaTool to madeOrEmpty,
 * where an empty text means success and anything else becomes a warning and an empty path. The
 * flash and beep finders share two decoders, one giving a grey byte per frame and one giving mono
 * samples, and turn an index into seconds by dividing by the rate. The tools run synchronously,
 * and the clips are written with -y, so a second clip of the same name in a folder replaces the
 * first.
 */
#include "tests/testkit/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quorvel::testing {

unsigned colourClipRgb(int second, bool reversed)
{
    // k has to stay within 0 to 9, so reversed clips need a second of at most 9; a negative k
    // would wrap as unsigned and spill into the other channels. Second 3 gives red 86, green 164
    // and blue 105, that is 0x56A469; reversed, second 6 gives the same colour.
    const unsigned k = unsigned(reversed ? 9 - second : second);
    return ((20 + 22 * k) << 16) | ((230 - 22 * k) << 8) | (60 + 15 * k);
}

QString runMediaTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program cannot start or runs past ten minutes. The
    // exit status is tested before the exit code because the code means nothing after a crash. The
    // fixed " failed: " text keeps the result non-empty even when the tool wrote no error, since
    // callers read an empty string as success.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

QString probeMedia(const QString &file, const QString &entries, const QString &streams)
{
    QProcess process;
    // nw=1 and nk=1 drop the section wrappers and the key names, so bare values are left, such as
    // "30/1" for r_frame_rate.
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), streams,
                                              QStringLiteral("-show_entries"), entries, QStringLiteral("-of"),
                                              QStringLiteral("default=nw=1:nk=1"), file});
    // The outcome of the wait is not looked at: a probe that fails shows up as whatever reached
    // standard output, usually nothing.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

namespace {

QString madeOrEmpty(const QString &path, const QString &failure)
{
    // The warning puts the tool's own error into the test output, because the caller receives
    // nothing but an empty path.
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        return {};
    }
    return path;
}

} // namespace

QString makeColourClip(const QString &folder, const QString &name, int width, int height, int seconds, int fps, bool reversed)
{
    QStringList parts;
    QString labels;
    // Builds one single-second colour source for each second and gathers their labels in the same
    // order, which is the order concat plays them in.
    for (int second = 0; second < seconds; ++second) {
        // Chained arg() calls fill the lowest remaining placeholder, so their order must follow %1
        // to %5. The colour is written as six hex digits: second 0 becomes 0x14e63c.
        parts.append(QStringLiteral("color=c=0x%1:s=%2x%3:r=%4:d=1[c%5]")
                         .arg(colourClipRgb(second, reversed), 6, 16, QLatin1Char('0'))
                         .arg(width)
                         .arg(height)
                         .arg(fps)
                         .arg(second));
        labels += QStringLiteral("[c%1]").arg(second);
    }
    // For two seconds the graph reads "color=…[c0];color=…[c1];[c0][c1]concat=n=2:v=1:a=0[out]".
    // The count given to concat has to equal the number of labels before it.
    const QString graph = parts.join(QLatin1Char(';')) + QLatin1Char(';') + labels
        + QStringLiteral("concat=n=%1:v=1:a=0[out]").arg(seconds);
    const QString path = QDir(folder).filePath(name);
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"), QStringLiteral("[out]"),
                                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path}));
}

QString makeCameraClip(const QString &folder, const QString &name, int width, int height, int seconds, int fps,
                       int keyFrameInterval)
{
    const QString path = QDir(folder).filePath(name);
    // -bf 3 allows up to three B-frames in a row, so pictures are stored in another order than
    // they are shown. -g caps the distance between key frames, and with it how far back a seek
    // must start decoding.
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4").arg(width).arg(height).arg(fps).arg(seconds),
                                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                           QStringLiteral("veryfast"), QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-g"),
                                           QString::number(keyFrameInterval), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path}));
}

QList<QByteArray> decodeFramesWithFFmpeg(const QString &file, int width, int height, const QString &filters)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"), QStringLiteral("0:v:0")};
    if (!filters.isEmpty())
        arguments << QStringLiteral("-vf") << filters;
    // Raw video on standard output has no headers or separators, so the frame size alone tells
    // where one picture ends.
    arguments << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("rgba") << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(width) * height * 4;
    QList<QByteArray> frames;
    // Nothing here scales the picture, so width and height must be those left after the filters,
    // or the cuts fall across frames. A 2 × 2 picture takes 16 bytes, and 48 bytes give three
    // frames. The test for frameBytes above 0 prevents an endless loop at size zero, and an
    // incomplete last frame is dropped.
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
        frames.append(bytes.mid(at, frameBytes));
    return frames;
}

DissolveColourClips makeDissolveColourClips(const QString &folder, bool beyondRGB)
{
    DissolveColourClips clips;
    // Adds up red, green and blue over the two clips, for the average taken after the loop.
    int sum[3] = {0, 0, 0};
    for (const QString &colour : {QStringLiteral("red"), QStringLiteral("blue")}) {
        const QString path = QDir(folder).filePath(colour + (beyondRGB ? QStringLiteral("-beyond.mp4") : QStringLiteral(".mp4")));
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), QStringLiteral("color=c=%1:s=1920x1080:r=30:d=2").arg(colour),
                              QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
        if (beyondRGB)
            arguments << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-color_primaries")
                      << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("bt709");
        const QString made = madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"), arguments << path));
        (colour == QLatin1String("red") ? clips.red : clips.blue) = made;
        // Cropping to the 2 × 2 centre keeps the output at 16 bytes a frame; whole 1080p pictures
        // would take about 8 MB each, held in memory for the 60 frames of the clip. One pixel is
        // enough because the clip has a single colour.
        const QList<QByteArray> frames = made.isEmpty() ? QList<QByteArray>() : decodeFramesWithFFmpeg(made, 2, 2, QStringLiteral("crop=2:2"));
        // Returns a fresh struct, so a failure on blue also drops the red path already stored and
        // the caller never gets half a pair.
        if (frames.isEmpty())
            return {};
        // Bytes 0 to 2 are red, green and blue; alpha is left out. The cast to quint8 matters
        // where char is signed, as 254 would otherwise be added as -2.
        for (int channel = 0; channel < 3; ++channel)
            sum[channel] += quint8(frames.first()[channel]);
    }
    // Adding 1 before halving rounds a half upwards: channel values 255 and 0 give 256 / 2 = 128.
    clips.halfMix = unsigned((sum[0] + 1) / 2) << 16 | unsigned((sum[1] + 1) / 2) << 8 | unsigned((sum[2] + 1) / 2);
    return clips;
}

QString makeQuarterColourMovie(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    // The box covers the picture in the second quarter of each half second. At 30 fps that edge
    // falls between frames: frame 7 (0.233 s) is still red and frame 8 (0.267 s) is the first blue
    // one.
    const QString failure = runMediaTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("color=c=red:s=64x64:r=30:d=1"), QStringLiteral("-vf"),
         QStringLiteral("drawbox=c=blue:t=fill:enable='gte(mod(t,0.5),0.25)'"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    return madeOrEmpty(path, failure);
}

QuarterColourGif makeQuarterColourGif(const QString &folder)
{
    const QString gif = QDir(folder).filePath(QStringLiteral("quarters.gif"));
    const QString movie = QDir(folder).filePath(QStringLiteral("quarters.mp4"));
    // At 4 fps the second holds frames 0 to 3. Frame 0 keeps the red ground, and each box fills
    // exactly one later frame, chosen by its number n. -loop 0 makes the GIF repeat without end.
    QString failure = runMediaTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("color=c=red:s=64x64:r=4:d=1,drawbox=c=lime:t=fill:enable='eq(n,1)',drawbox=c=blue:t=fill:enable='eq(n,2)',"
                        "drawbox=c=yellow:t=fill:enable='eq(n,3)'"),
         QStringLiteral("-loop"), QStringLiteral("0"), gif});
    // The movie is made from the finished GIF, not from the colour source, so both show the same
    // pictures; fps=30 repeats each one to fill its quarter second. It is skipped after a failure,
    // which keeps the first error text.
    if (failure.isEmpty())
        failure = runMediaTool(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), gif,
                                QStringLiteral("-vf"), QStringLiteral("fps=30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"), movie});
    // One check serves both runs, since failure holds the message of whichever went wrong.
    if (madeOrEmpty(movie, failure).isEmpty())
        return {};
    return {gif, movie};
}

QString makeRotatedClip(const QString &folder)
{
    const QString plain = QDir(folder).filePath(QStringLiteral("upright.mp4"));
    const QString path = QDir(folder).filePath(QStringLiteral("rotated.mov"));
    QString failure = runMediaTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=320x240:r=30:d=1"),
                                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                    QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), plain});
    // The second run copies the encoded stream unchanged and passes the turn as stream metadata,
    // so the stored pictures stay 320 × 240 and turning them is left to the reader of the file.
    if (failure.isEmpty())
        failure = runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                          QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                                                          QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), path});
    return madeOrEmpty(path, failure);
}

QString makeAlphaClip(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("alpha.mov"));
    // PNG in a QuickTime file can hold an alpha channel, which yuv420p H.264 as used for the other
    // clips cannot. format=rgba keeps the 0.5 opacity in the pixels handed to the encoder.
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=red@0.5:s=320x240:r=10:d=2,format=rgba"),
                                           QStringLiteral("-c:v"), QStringLiteral("png"), path}));
}

QString makeTone(const QString &folder, double seconds)
{
    const QString path = QDir(folder).filePath(QStringLiteral("tone.wav"));
    // No volume filter follows, so the tone stays at the sine source's own level of 1/8 of full
    // scale.
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + QString::number(seconds),
                                           path}));
}

QString makeFlashBeepClip(const QString &folder, const QString &name, double seconds, double at, double period)
{
    const QString path = QDir(folder).filePath(name);
    // With at 0.5 and period 1, t = 1.55 gives mod(1.05, 1) = 0.05, below 0.1, so the window is
    // open. The gte factor keeps it shut before the first flash, where the mod term alone would
    // already open it whole periods earlier.
    const QString window = period > 0 ? QStringLiteral("gte(t,%1)*lt(mod(t-%1,%2),0.1)").arg(at).arg(period)
                                      : QStringLiteral("gte(t,%1)*lt(t,%2)").arg(at).arg(at + 0.1);
    // Picture and sound take their timing from the same window expression, so they cannot
    // disagree. The sound is muted outside the window, and volume=4 then lifts the sine from 1/8
    // to 1/2 of full scale. The mute switches per audio frame rather than per sample, so a beep's
    // edges can lie slightly off the window's.
    return madeOrEmpty(
        path, runMediaTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("color=c=black:s=160x120:r=30:d=%1,drawbox=c=white:t=fill:enable='%2'").arg(seconds).arg(window),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=f=1000:sample_rate=48000:d=%1,volume=0:enable='not(%2)',volume=4").arg(seconds).arg(window),
                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                            QStringLiteral("-shortest"), path}));
}

QString makeCountedFlashBeepClip(const QString &folder, const QString &name, double seconds, int fps)
{
    const QString path = QDir(folder).filePath(name);
    // Column k spans 32 pixels and shows bit k of frame number N as luma 235 or 16: frame 5,
    // binary 101, lights columns 0 and 2. Ten bits count to 1023 and then start again. The 0.0001
    // added to T keeps a frame whose time rounds to just under a half second inside its flash. The
    // single quotes stop the commas from being read as filter separators.
    const QString picture =
        QStringLiteral("color=c=black:s=320x180:r=%1:d=%2,format=yuv420p,geq=lum='if(lt(Y,90),16+219*mod(floor(N/pow(2,floor(X/32))),2),"
                       "if(lt(mod(T+0.0001,0.5),0.1),235,16))':cb=128:cr=128")
            .arg(fps)
            .arg(seconds);
    // Here the condition is the reverse of the picture's: volume=0 applies from 0.1 s to the end
    // of each half second, leaving the first tenth audible.
    const QString sound =
        QStringLiteral("sine=f=1000:sample_rate=48000:d=%1,volume=0:enable='gte(mod(t+0.00001,0.5),0.1)',volume=4").arg(seconds);
    // scenecut=0 stops x264 from placing a key frame at a flash, which would break up the long
    // group of pictures.
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"), picture, QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"), sound, QStringLiteral("-c:v"),
                                           QStringLiteral("libx264"), QStringLiteral("-x264-params"), QStringLiteral("scenecut=0"),
                                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                           QStringLiteral("aac"), QStringLiteral("-shortest"), path}));
}

namespace {

// The decoded stream of `file` chosen by `arguments` (its map, filters and raw format).
QByteArray decodedStream(const QString &file, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file} + arguments
                                                + QStringList{QStringLiteral("-")});
    // A failed decode gives no bytes, which the finders below treat as a file without flashes or
    // beeps.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

namespace {

// The decoded frames of `file`, one after another at its frame rate, each as the grey level of its
// centre; and that rate.
std::pair<QByteArray, double> centreLevels(const QString &file)
{
    // The middle quarter of the width and height is scaled down to one pixel, so each frame
    // becomes one byte. passthrough neither repeats nor drops frames, which lets a byte's index
    // serve as its frame number.
    const QByteArray frames = decodedStream(file, {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"),
                                                   QStringLiteral("crop=iw/4:ih/4,scale=1:1"), QStringLiteral("-fps_mode"),
                                                   QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                                   QStringLiteral("-pix_fmt"), QStringLiteral("gray")});
    const QString rate = probeMedia(file, QStringLiteral("stream=r_frame_rate"));
    // ffprobe gives the rate as a fraction, so "30000/1001" becomes about 29.97. The lower bound
    // of 1 prevents a division by zero for "0/0" or an empty answer; the rate is then 0, and the
    // callers' test for fps above 0 skips their loops.
    return {frames, rate.section(u'/', 0, 0).toDouble() / std::max(1.0, rate.section(u'/', 1, 1).toDouble())};
}

// The sound of `file`, mono at `rate`, as 16-bit samples.
QByteArray monoSamples(const QString &file, int rate)
{
    return decodedStream(file, {QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
                                QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-f"), QStringLiteral("s16le")});
}

// Used both to decode the sound and to turn sample numbers into seconds, so the two must stay the
// same value.
constexpr int beepRate = 48000;

// 3277 is a tenth of 32768, rounded. The 1 kHz beeps made above peak near 16384, well past it.
bool loud(qint16 sample) { return std::abs(int(sample)) > 3277; }

} // namespace

double firstFlashSeconds(const QString &file, double after)
{
    const auto [frames, fps] = centreLevels(file);
    for (qsizetype frame = 0; fps > 0 && frame < frames.size(); ++frame) {
        const double time = double(frame) / fps;
        // The small allowance keeps a frame whose computed time lands a rounding error below
        // `after`. The cast to quint8 is needed where char is signed, as white would otherwise
        // read as -1. When `after` falls inside a flash, the result is the next bright frame, not
        // the flash's start.
        if (time >= after - 1e-9 && quint8(frames[frame]) > 128)
            return time;
    }
    return -1;
}

double firstBeepSeconds(const QString &file, double after)
{
    const QByteArray bytes = monoSamples(file, beepRate);
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
    // A negative `after` is raised to 0 so the index cannot start before the buffer; 0.5 s starts
    // at sample 24000. Samples are two bytes each, hence half the byte count.
    for (qsizetype i = qsizetype(std::max(0.0, after) * beepRate); i < bytes.size() / 2; ++i)
        if (loud(samples[i]))
            return double(i) / beepRate;
    return -1;
}

QList<double> flashOnsets(const QString &file, double after)
{
    const auto [frames, fps] = centreLevels(file);
    QList<double> onsets;
    for (qsizetype frame = 0; fps > 0 && frame < frames.size(); ++frame) {
        const double time = double(frame) / fps;
        const bool bright = quint8(frames[frame]) > 128;
        // A flash begins where a bright frame follows a dark one, or at frame 0. Levels 0, 255,
        // 255, 0, 255 give onsets at frames 1 and 4. The frame before is compared even if it lies
        // before `after`, so a flash already under way there is not listed.
        if (time >= after - 1e-9 && bright && (frame == 0 || quint8(frames[frame - 1]) <= 128))
            onsets << time;
    }
    return onsets;
}

QList<double> beepOnsets(const QString &file, double after)
{
    const QByteArray bytes = monoSamples(file, beepRate);
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
    QList<double> onsets;
    // A beep's sine crosses zero every half period: a beep ends after 10 ms without a loud sample.
    qsizetype lastLoud = -beepRate;
    // The scan begins at `after` with no look back, so a beep already sounding there is listed as
    // starting at that point, unlike in flashOnsets.
    for (qsizetype i = qsizetype(std::max(0.0, after) * beepRate); i < bytes.size() / 2; ++i) {
        if (!loud(samples[i]))
            continue;
        // The limit is 480 samples, while a 1 kHz period is 48, so the dips within a beep never
        // split it. Starting lastLoud a full second before sample 0 lets a beep at the very start
        // count.
        if (i - lastLoud > beepRate / 100)
            onsets << double(i) / beepRate;
        lastLoud = i;
    }
    return onsets;
}

void expectFlashesWithBeepsASecondApart(const QList<double> &flashes, const QList<double> &beeps, double first, qsizetype count)
{
    // The size checks must come before the loop, which indexes both lists up to count. ASSERT
    // leaves this function alone, so the calling test carries on after a failure here.
    ASSERT_EQ(flashes.size(), count);
    ASSERT_GE(beeps.size(), count);
    for (qsizetype i = 0; i < count; ++i) {
        // With first 0.5 and count 3, flashes are expected near 0.5, 1.5 and 2.5 s, within 0.05 s.
        // The beep is compared with the measured flash, so this second check is about sync between
        // picture and sound.
        EXPECT_NEAR(flashes[i], first + double(i), 1.5 / 30) << "flash " << i;
        EXPECT_NEAR(beeps[i], flashes[i], 1.5 / 30) << "beep " << i;
    }
}

} // namespace quorvel::testing
