// Source probing of movies that the real ffmpeg writes, with and without a start timecode.
#include "Quorvel/editor/services/fcpxml-export/FCPXMLBoxReader.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"

#include "shared/timeline-model/AssetModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;
using quorvel::testing::ScratchDir;

namespace {

// A short test-pattern movie; `extra` goes before the output name.
QString makeMovie(const ScratchDir &scratch, const QString &name, const QString &rate, const QStringList &extra)
{
    const QString path = scratch.filePath(name);
    QProcess ffmpeg;
    // The extra arguments come after the input and before the output name, so ffmpeg applies them
    // to the output. 0.4 s at 25 fps gives 10 frames, the count that the duration test expects.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=" + rate,
                                                        "-t", "0.4", "-c:v", "libx264", "-pix_fmt", "yuv420p"}
                                               + extra + QStringList{path});
    // False on a timeout and also when ffmpeg cannot be started. These are EXPECTs because ASSERT
    // needs a function that returns void.
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
}

// The type can differ from what the file holds, so one movie can also be passed off as audio or an
// image.
AssetModel videoAsset(const QString &path, AssetModelType type = AssetModelType::video)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = type;
    asset.fileURL = QUrl::fromLocalFile(path);
    return AssetModel::make(asset);
}

// `source` (a movie ffmpeg made with a start timecode) written again to `target` with its picture
// as it was and its timecode track made of `samples`, one packet each, through libavformat's own
// QuickTime writer.
void rewriteTimecodeSamples(const QString &source, const QString &target, const QList<QByteArray> &samples)
{
    AVFormatContext *in = nullptr;
    ASSERT_GE(avformat_open_input(&in, QFile::encodeName(source).constData(), nullptr, nullptr), 0);
    // Fills in stream details such as the average frame rate, which the loop below copies.
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVFormatContext *out = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "mov", QFile::encodeName(target).constData()), 0);
    int timecodeIndex = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        // Output streams are made in the order of the input's, so a packet's stream_index is valid
        // for both files and needs no mapping.
        AVStream *stream = avformat_new_stream(out, nullptr);
        ASSERT_GE(avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar), 0);
        // Packets are passed on without rescaling their timestamps, so the output asks for the
        // input's time base.
        stream->time_base = in->streams[i]->time_base;
        stream->avg_frame_rate = in->streams[i]->avg_frame_rate;
        // The timecode track is known by its tag and has to keep it. For the others 0 lets the
        // writer choose a tag that suits the container.
        if (in->streams[i]->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd'))
            timecodeIndex = int(i);
        else
            stream->codecpar->codec_tag = 0;
    }
    // Without a timecode stream in the source the new samples would have no track to go to.
    ASSERT_GE(timecodeIndex, 0);
    ASSERT_GE(avio_open(&out->pb, QFile::encodeName(target).constData(), AVIO_FLAG_WRITE), 0);
    AVDictionary *options = nullptr;
    // Keeps the writer from adding a timecode track of its own, so the one made from the samples
    // is the only one.
    av_dict_set(&options, "write_tmcd", "0", 0);
    ASSERT_GE(avformat_write_header(out, &options), 0);
    // avformat_write_header leaves the options it did not use in the dictionary, so it still has
    // to be freed.
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(in, packet) >= 0) {
        // The source's own timecode packets are left out; the given samples take their place
        // below.
        if (packet->stream_index != timecodeIndex) {
            EXPECT_GE(av_interleaved_write_frame(out, packet), 0);
        }
        // The writer has already taken the data of a packet it was given, so this releases the
        // skipped ones and does nothing to a blank packet.
        av_packet_unref(packet);
    }
    // One tick each: the writer ends the timecode track with the picture, so every sample must
    // start inside it.
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // av_new_packet also resets the packet's fields, so the stream index and times have to be
        // set after it.
        ASSERT_GE(av_new_packet(packet, int(samples[i].size())), 0);
        memcpy(packet->data, samples[i].constData(), size_t(samples[i].size()));
        packet->stream_index = timecodeIndex;
        packet->pts = packet->dts = i;
        packet->duration = 1;
        EXPECT_GE(av_interleaved_write_frame(out, packet), 0);
    }
    av_packet_free(&packet);
    // Flushes the packets still queued and writes the movie's index, so it must come before the
    // file is closed.
    EXPECT_GE(av_write_trailer(out), 0);
    // avformat_free_context does not close the file handle, so that is done first.
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
}

} // namespace

TEST(FCPXMLSourceProbeMedia, StartTimecodeShiftsTheSource)
{
    ScratchDir scratch;
    // The expected timecodeFrame counts the movie's frames and shiftFrames the project's. One hour
    // at 25 fps is 3600 * 25 = 90000 in both; the second row has them differ.
    const struct {
        const char *name;
        const char *rate;
        const char *timecode;
        quint32 timecodeFrame;
        qint64 projectFPS;
        qint64 shiftFrames;
        const char *format;
    } cases[] = {
        {"hour.mp4", "25", "01:00:00:00", 90000, 25, 90000, "FFVideoFormat240p25"},
        // 300 frames of 1001/30000 s are 10.01 s, which starts in frame 301 of a 30 fps project.
        {"ten.mov", "30000/1001", "00:00:10:00", 300, 30, 301, "FFVideoFormat240p2997"},
    };
    for (const auto &c : cases) {
        const QString path = makeMovie(scratch, c.name, c.rate, {"-timecode", c.timecode});
        const auto probe = Plan::probeSource(videoAsset(path), QUrl::fromLocalFile(path));
        // ASSERT, because both optionals are dereferenced below.
        ASSERT_TRUE(probe.timing) << c.name;
        ASSERT_TRUE(probe.format) << c.name;
        EXPECT_EQ(probe.format->name, c.format);
        EXPECT_EQ(probe.format->width, 320);
        EXPECT_EQ(probe.format->height, 240);
        FCPXMLSemanticPlan::Resource resource;
        resource.sourceTiming = probe.timing;
        EXPECT_EQ(Plan::timecodeStartFrames(resource, c.projectFPS), c.shiftFrames) << c.name;
        EXPECT_GT(probe.timing->duration.numerator, 0);
        // Our own box reader finds the same frame number as the demuxer.
        EXPECT_EQ(Plan::readSourceStartTimecode(QUrl::fromLocalFile(path), 0), c.timecodeFrame) << c.name;
    }
}

TEST(FCPXMLSourceProbeMedia, NoTimecodeButAFormat)
{
    ScratchDir scratch;
    // This movie does have a timecode track, unlike the plain one further down; both must end
    // without timing.
    const QString zero = makeMovie(scratch, "zero.mp4", "25", {"-timecode", "00:00:00:00"});
    const auto atZero = Plan::probeSource(videoAsset(zero), QUrl::fromLocalFile(zero));
    EXPECT_EQ(atZero.timing, std::nullopt) << "frame 0 means no start timecode";
    ASSERT_TRUE(atZero.format);
    // The frame duration is kept as 100/2500 and not reduced to 1/25.
    EXPECT_EQ(atZero.format->frameDuration, (FCPXMLSemanticPlan::RationalTime{100, 2500}));

    const QString plain = makeMovie(scratch, "plain.mp4", "25", {});
    EXPECT_EQ(Plan::probeSource(videoAsset(plain), QUrl::fromLocalFile(plain)).timing, std::nullopt);
    // 0.4 s at 25 fps is 10 frames. The same file passed as an image has no running length and
    // gives 0.
    EXPECT_EQ(Plan::mediaDurationFrames(videoAsset(plain), QUrl::fromLocalFile(plain), 25), 10);
    EXPECT_EQ(Plan::mediaDurationFrames(videoAsset(plain, AssetModelType::image), QUrl::fromLocalFile(plain), 25), 0);

    // A turned recording reports its displayed size.
    const QString turned = scratch.filePath("turned.mov");
    QProcess copy;
    // The streams are copied, so the coded picture stays 320x240 and only the rotation is added.
    copy.start("ffmpeg", {"-v", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned});
    ASSERT_TRUE(copy.waitForFinished(60000));
    const auto rotated = Plan::probeSource(videoAsset(turned), QUrl::fromLocalFile(turned));
    ASSERT_TRUE(rotated.format);
    EXPECT_EQ(rotated.format->width, 240);
    EXPECT_EQ(rotated.format->height, 320);
    // The format name follows the displayed height, 320, and not the coded 240.
    EXPECT_TRUE(rotated.format->name.startsWith("FFVideoFormat320p"));

    QFile::copy(plain, scratch.filePath("cut.mp4"));
    QFile cut(scratch.filePath("cut.mp4"));
    // ffmpeg writes an MP4's index after the media data by default, so half the file has none and
    // cannot be opened. The probe answers with an empty result, as it does for a file that does
    // not exist.
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    EXPECT_EQ(Plan::probeSource(videoAsset(cut.fileName()), QUrl::fromLocalFile(cut.fileName())), Plan::SourceProbe{});
    EXPECT_EQ(Plan::probeSource(videoAsset(plain, AssetModelType::audio), QUrl::fromLocalFile(plain)), Plan::SourceProbe{})
        << "only video assets are probed";
    EXPECT_EQ(Plan::probeSource(videoAsset(scratch.filePath("none.mp4")), QUrl::fromLocalFile(scratch.filePath("none.mp4"))),
              Plan::SourceProbe{});
}

// The start frame is the first timecode sample long enough to hold one, however many shorter
// samples come before it; a track of short samples only gives no start.
TEST(FCPXMLSourceProbeMedia, ShortTimecodeSamplesArePassedOver)
{
    ScratchDir scratch;
    const QString camera = makeMovie(scratch, "camera.mov", "25", {"-timecode", "00:00:04:00"});
    QByteArray frame100(4, '\0');
    // QuickTime stores a timecode sample as a big-endian 32-bit frame number, hence the four
    // bytes.
    qToBigEndian(quint32(100), frame100.data());
    const struct {
        const char *name;
        int shortSamples;
        bool startFound;
    } cases[] = {{"after-3", 3, true}, {"after-200", 200, true}, {"only-short", 200, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two bytes are too few for a 32-bit frame number, so each of these samples has to be
        // skipped.
        QList<QByteArray> samples(c.shortSamples, QByteArray(2, '\x01'));
        if (c.startFound)
            samples.append(frame100);
        const QString path = scratch.filePath(QString::fromLatin1(c.name) + ".mov");
        rewriteTimecodeSamples(camera, path, samples);
        const auto probe = Plan::probeSource(videoAsset(path), QUrl::fromLocalFile(path));
        // The format comes from the picture and must be found even where the timecode track gives
        // no start.
        ASSERT_TRUE(probe.format);
        if (!c.startFound) {
            EXPECT_EQ(probe.timing, std::nullopt);
            continue;
        }
        ASSERT_TRUE(probe.timing);
        // The timecode's own frame duration, 512/12800 s as ffmpeg describes the track.
        EXPECT_EQ(probe.timing->start, (FCPXMLSemanticPlan::RationalTime{51200, 12800}));
    }
}
