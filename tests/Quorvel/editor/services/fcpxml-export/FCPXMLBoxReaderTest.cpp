/*
 * Builds small MP4 structures byte by byte and checks how the FCPXML export reads a source's start
 * timecode from them, then how it turns rates and times into frames. The helpers nest as the
 * format does: integers go into boxes, boxes into sample tables, and those into tracks and a
 * movie. The reader tests climb the same way, from single integers through lists of boxes and the
 * choice of a track to whole files on disk. The last two tests need no files and cover frame
 * durations, format names and the shift that a start timecode gives a segment.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLBoxReader.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"

#include "shared/timeline-model/SegmentModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;
using quorvel::testing::ScratchDir;

namespace {

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size field counts its own 8 header bytes: box("free", "ab") is 10 bytes long and says 10.
// Four characters are read from type, so it must have at least that many.
QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the header
// 16 bytes long; that size counts the header too.
QByteArray box64(const char *type, const QByteArray &payload)
{
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + payload.size())) + payload;
}

// Only the part up to the track id matters, plus some padding. Version 0 has 4-byte times, so the
// id comes after 4 + 4 + 4 = 12 bytes; version 1 has 8-byte times, so it comes after 4 + 8 + 8 =
// 20. The version byte itself is the first of these, hence 11 and 19 zeros.
QByteArray trackHeader(quint32 id, int version = 0)
{
    QByteArray payload(1, char(version));
    payload += QByteArray(version == 1 ? 19 : 11, '\0') + be32(id) + QByteArray(8, '\0');
    return box("tkhd", payload);
}

// The handler type follows 8 bytes: version and flags, then a reserved field.
QByteArray handler(const char *type)
{
    return box("hdlr", QByteArray(8, '\0') + QByteArray(type, 4) + QByteArray(12, '\0'));
}

// The tests fill this by position, so the order of the fields matters: {100, {}, 4} is a 32-bit
// chunk offset of 100, no 64-bit one, and samples of 4 bytes.
struct SampleTable {
    std::optional<quint32> stco;
    std::optional<quint64> co64;
    quint32 sampleSize = 4;
    quint32 sampleCount = 1;
    // Counts as the sample's size only when sampleSize is 0; with a fixed size the format does not
    // use the entries.
    quint32 firstEntry = 0;
};

QByteArray sampleTable(const SampleTable &table)
{
    QByteArray children;
    if (table.stco)
        children += box("stco", be32(0) + be32(1) + be32(*table.stco));
    if (table.co64)
        children += box("co64", be32(0) + be32(1) + be64(*table.co64));
    // One entry is written whatever the count says, so a table with sampleCount 0 still carries a
    // size that the reader must not take for a sample.
    children += box("stsz", be32(0) + be32(table.sampleSize) + be32(table.sampleCount) + be32(table.firstEntry));
    return box("stbl", children);
}

// Without an id the track header is left out altogether, which gives a track that can be known
// only by its handler.
QByteArray track(std::optional<quint32> id, const char *handlerType, const SampleTable &table, int version = 0)
{
    return box("trak", (id ? trackHeader(*id, version) : QByteArray()) + box("mdia", handler(handlerType) + box("minf", sampleTable(table))));
}

} // namespace

TEST(FCPXMLBoxReader, BigEndianReadsStayInsideTheBuffer)
{
    const QByteArray bytes = be64(0x0102030405060708ull);
    EXPECT_EQ(Plan::readUInt32BE(bytes, 4), 0x05060708u);
    EXPECT_EQ(Plan::readUInt64BE(bytes, 0), 0x0102030405060708ull);
    // The buffer has 8 bytes: four from offset 5 would end at 9, one past the end, while offset 4
    // above is the last that fits.
    EXPECT_EQ(Plan::readUInt32BE(bytes, 5), std::nullopt);
    EXPECT_EQ(Plan::readUInt32BE(bytes, -1), std::nullopt);
    EXPECT_EQ(Plan::readUInt64BE(bytes, 1), std::nullopt);
}

TEST(FCPXMLBoxReader, ChildBoxesEndAtTheFirstMalformedBox)
{
    // The first box takes bytes 0 to 9. The second starts at 10 with a 16-byte header and 3 bytes
    // of payload, 19 in all, which are the numbers expected below. The third claims 4 bytes, less
    // than its own header, so the list ends there and the sound "moov" after it is not reported.
    const QByteArray buffer = box("free", "ab") + box64("mdat", "xyz") + be32(4) + QByteArray("bad!") + box("moov", "");
    const auto boxes = Plan::childBoxes(buffer, 0, buffer.size());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], (Plan::MP4Box{"mdat", 10, 16, 19}));
    const QByteArray overlong = box("free", "") + be32(1000) + QByteArray("moov");
    EXPECT_EQ(Plan::childBoxes(overlong, 0, overlong.size()).size(), 1) << "a box past its parent's end stops the list";
    // The size is the largest 64-bit number, so adding it to an offset would wrap round to a small
    // value and seem to fit; the box must be refused all the same.
    const QByteArray huge = be32(1) + QByteArray("moov") + be64(~0ull) + QByteArray(16, '\0');
    EXPECT_TRUE(Plan::childBoxes(huge, 0, huge.size()).isEmpty());
    EXPECT_TRUE(Plan::childBoxes(QByteArray("\x00\x00\x00\x08\xff\xfe\xfd\xfc", 8), 0, 8).isEmpty()) << "a type that is not ASCII";
}

TEST(FCPXMLBoxReader, LocatesTheTimecodeTrack)
{
    const SampleTable at100{100, {}, 4};
    const struct {
        const char *label;
        QByteArray movie;
        // 0 takes the first timecode track that has a sample; any other value has to match the
        // track id, except for a track that has no header to compare with.
        quint32 wanted;
        std::optional<Plan::TimecodeSampleLocation> location;
    } cases[] = {
        {"first timecode track", track(1, "vide", {50}) + track(2, "tmcd", at100), 0, Plan::TimecodeSampleLocation{100, 4}},
        {"the wanted id", track(1, "tmcd", {50}) + track(2, "tmcd", at100), 2, Plan::TimecodeSampleLocation{100, 4}},
        {"version 1 header", track(7, "tmcd", at100, 1), 7, Plan::TimecodeSampleLocation{100, 4}},
        {"no id, timecode handler", track(std::nullopt, "tmcd", at100), 9, Plan::TimecodeSampleLocation{100, 4}},
        {"64-bit chunk offsets", track(1, "tmcd", {std::nullopt, 0x100000000ull}), 0, Plan::TimecodeSampleLocation{0x100000000ull, 4}},
        {"sizes from the first entry", track(1, "tmcd", {100, {}, 0, 3, 4}), 0, Plan::TimecodeSampleLocation{100, 4}},
        {"no samples: the next track", track(1, "tmcd", {50, {}, 0, 0, 4}) + track(2, "tmcd", at100), 0,
         Plan::TimecodeSampleLocation{100, 4}},
        {"no timecode track", track(1, "vide", at100), 0, std::nullopt},
        {"another id wanted", track(1, "tmcd", at100), 2, std::nullopt},
        {"empty", QByteArray(), 0, std::nullopt},
    };
    // The tracks that must be passed over point at 50, so picking the wrong one shows up as a
    // wrong offset.
    for (const auto &c : cases)
        EXPECT_EQ(Plan::locateTimecodeSample(c.movie, c.wanted), c.location) << c.label;
}

TEST(FCPXMLBoxReader, ReadsTheStartFrameFromAFile)
{
    ScratchDir scratch;
    // The file is closed, and so flushed, when the lambda returns; the reader then finds all the
    // bytes on disk.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(scratch.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    // ftyp, a 64-bit mdat holding the sample, then moov pointing at it.
    const QByteArray head = box("ftyp", "isom") + box64("mdat", be32(90000) + QByteArray("rest"));
    // The video track comes first and points at byte 8, so a reader that ignored the handler type
    // would return a number from the wrong place.
    const auto movie = [&](const SampleTable &table) { return box("moov", track(1, "vide", {8}) + track(2, "tmcd", table)); };
    // The ftyp box is 12 bytes and the mdat header 16, so the frame number 90000 lies at byte 28.
    const quint32 sampleAt = quint32(box("ftyp", "isom").size() + 16);
    EXPECT_EQ(Plan::readSourceStartTimecode(write("good.mp4", head + movie({sampleAt})), 0), 90000u);
    EXPECT_EQ(Plan::readSourceStartTimecode(write("short.mp4", head + movie({sampleAt, {}, 2})), 0), std::nullopt)
        << "a sample of 2 bytes holds no frame number";
    EXPECT_EQ(Plan::readSourceStartTimecode(write("zero.mp4", box("ftyp", "isom") + be32(0) + QByteArray("mdat") + movie({8})), 0),
              std::nullopt)
        << "a box running to the end of the file ends the search";
    EXPECT_EQ(Plan::readSourceStartTimecode(write("past.mp4", head + movie({1u << 30})), 0), std::nullopt);
    const QByteArray whole = head + movie({sampleAt});
    // The last box is the timecode track's stsz, 24 bytes long; without the final 20 only 4 of
    // them remain, and the boxes around it run past the end too.
    EXPECT_EQ(Plan::readSourceStartTimecode(write("cut.mp4", whole.left(whole.size() - 20)), 0), std::nullopt) << "truncated";
    // A movie box of 70 MiB (its sample tables padded by a large free box, the file left sparse)
    // is loaded whole; so is one whose declared size runs past the end of the file, up to that end.
    const qint64 padding = 70 * 1024 * 1024;
    const QByteArray timecode = track(2, "tmcd", {sampleAt});
    const struct {
        const char *name;
        // The first value is exact: a 16-byte header, the track, the free box's 16-byte header and
        // its padding. The second, 1 TiB, goes far beyond the file, yet the track inside is
        // complete and still found.
        quint64 declared; // the movie box's size as its header gives it
    } large[] = {{"large.mp4", quint64(16 + timecode.size() + 16 + padding)}, {"declared-past-the-end.mp4", quint64(1) << 40}};
    for (const auto &c : large) {
        SCOPED_TRACE(c.name);
        QFile sparse(scratch.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        sparse.write(head + be32(1) + QByteArray("moov") + be64(c.declared) + timecode + be32(1) + QByteArray("free") + be64(16 + padding));
        // Growing the file by its size alone supplies the free box's payload without writing 70
        // MiB. The movie comes after the sample, so the sample stays at byte 28.
        sparse.resize(sparse.size() + padding);
        sparse.close();
        EXPECT_EQ(Plan::readSourceStartTimecode(QUrl::fromLocalFile(sparse.fileName()), 0), 90000u);
    }
    EXPECT_EQ(Plan::readSourceStartTimecode(QUrl("https://example.com/a.mp4"), 0), std::nullopt);
    EXPECT_EQ(Plan::readSourceStartTimecode(QUrl::fromLocalFile(scratch.path()), 0), std::nullopt) << "a folder is no file";
    EXPECT_EQ(Plan::readTopLevelBoxPayload("moov", "/dev/zero"), std::nullopt) << "a device is never read";
}

TEST(FCPXMLSourceProbe, FrameDurationsAndFormatNames)
{
    // Whole rates become 100 over a hundred times the rate, so 25 gives 100/2500; the NTSC rates
    // keep their factor of 1001, so 29.97 gives 1001/30000. A rate that would round to zero is
    // raised to 1, as 0.4 shows. The name carries the rate in hundredths when it is not whole:
    // 24000/1001 is 23.976, written 2398.
    const struct {
        double rate;
        FCPXMLSemanticPlan::RationalTime duration;
        const char *rateText;
    } cases[] = {
        {23.976, {1001, 24000}, "2398"}, {24, {100, 2400}, "24"}, {25, {100, 2500}, "25"},     {29.97, {1001, 30000}, "2997"},
        {30, {100, 3000}, "30"},         {50, {100, 5000}, "50"}, {59.94, {1001, 60000}, "5994"}, {60, {100, 6000}, "60"},
        {0.4, {100, 100}, "1"},
    };
    for (const auto &c : cases) {
        const auto duration = Plan::frameDuration(c.rate);
        ASSERT_TRUE(duration) << c.rate;
        EXPECT_EQ(*duration, c.duration) << c.rate;
        EXPECT_EQ(Plan::formatName(1080, *duration), QStringLiteral("FFVideoFormat1080p") + c.rateText);
    }
    // No rate here has a usable duration: zero, negative, infinite, not a number, or too large to
    // hold as a fraction of integers.
    for (const double rate : {0.0, -25.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300})
        EXPECT_EQ(Plan::frameDuration(rate), std::nullopt) << rate;
    EXPECT_EQ(Plan::formatName(2160, {100, 2500}), QStringLiteral("FFVideoFormat2160p25"));
    EXPECT_EQ(Plan::formatName(720, {1001, 48000}), QStringLiteral("FFVideoFormat720p4795"));
}

TEST(FCPXMLSourceProbe, TimecodeShiftsSourceStarts)
{
    FCPXMLSemanticPlan::Resource resource;
    resource.sourceTiming = FCPXMLSemanticPlan::Resource::SourceTiming{{100, 25}, {250, 25}};
    // The start is 100/25, or 4 seconds, which makes 100 frames at 25 per second and 120 at 30.
    EXPECT_EQ(Plan::timecodeStartFrames(resource, 25), 100);
    EXPECT_EQ(Plan::timecodeStartFrames(resource, 30), 120);
    resource.sourceTiming->start = {1001, 30000};
    // 1001/30000 of a second is 1.001 frames at 30 per second, and a part of a frame counts as a
    // whole one, so the result is 2.
    EXPECT_EQ(Plan::timecodeStartFrames(resource, 30), 2);
    EXPECT_EQ(Plan::timecodeStartFrames(FCPXMLSemanticPlan::Resource{}, 30), 0);

    SegmentModel segment;
    segment.type = AssetModelType::video;
    segment.sourceStart = 1.5;
    // 1.5 seconds at 30 frames per second are 45 frames, and the start timecode adds the 2 from
    // above; without a resource, as in the next line, nothing is added.
    EXPECT_EQ(Plan::sourceStartFrames(segment, 30, &resource), 47);
    EXPECT_EQ(Plan::sourceStartFrames(segment, 30, nullptr), 45);
    // These kinds have no running source, so the answer is 0 even though sourceStart is still 1.5
    // and the resource has a timecode.
    for (const auto type : {AssetModelType::image, AssetModelType::text, AssetModelType::subtitle, AssetModelType::caption}) {
        segment.type = type;
        EXPECT_EQ(Plan::sourceStartFrames(segment, 30, &resource), 0);
    }
    // The loop left the type at caption, which answers 0 whatever its start is, so a kind with a
    // running source is set to reach the conversion.
    segment.type = AssetModelType::audio;
    segment.sourceStart = 1e300;
    EXPECT_EQ(Plan::sourceStartFrames(segment, 30, nullptr), std::nullopt) << "no wrapped frame count";
}
