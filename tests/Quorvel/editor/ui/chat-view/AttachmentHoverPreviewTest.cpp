/*
 * Checks the popover for an attachment: its rows of facts, its picture area and its name header,
 * from the plain formatting functions up to the widget made over real files. Most widget tests put
 * a file in a scratch folder, wrap it with previewAsset and run events until hasFinishedLoading,
 * and only then read rows, labels or pixels. Reading earlier would see a popover whose probes are
 * still running. Some facts come from the asset and others from the file; width, height and frame
 * rate stated in the metadata win over the probed ones.
 */
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentHoverPreview.h"
#include "platform/foundation/BoundedFile.h"
#include "shared/process/FFprobeService.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvel::testing {
namespace {

using namespace AttachmentPreviewFacts;

// Fills in only key, URL, type and any metadata. Duration, file size and MIME type stay unset
// until a test assigns them to the returned model, so a row for them shows what that test stated
// or what the file gave.
AssetModel previewAsset(const QString &path, AssetModelType type, QMap<QString, QString> metadata = {})
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    if (!metadata.isEmpty())
        fields.metadata = metadata;
    return AssetModel::make(fields);
}

// Gives the first row with that label and an empty string when there is none. A missing row and an
// empty value look the same here, so tests that care about presence compare rowLabels.
QString rowValue(const QList<AttachmentMetadataRow> &rows, const QString &label)
{
    for (const AttachmentMetadataRow &row : rows) {
        if (row.label == label)
            return row.value;
    }
    return {};
}

// Keeps the order of the rows, so one comparison checks which rows exist and how they are
// arranged.
QStringList rowLabels(const QList<AttachmentMetadataRow> &rows)
{
    QStringList labels;
    for (const AttachmentMetadataRow &row : rows)
        labels.append(row.label);
    return labels;
}

// ImageMagick writes no EXIF block for a picture made from nothing: the orientation tag goes in
// as the camera would write it, an APP1 block right after the start marker.
bool addExifOrientation(const QString &jpegPath, quint16 orientation)
{
    QFile file(jpegPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = file.readAll();
    file.close();
    // A file that does not begin with the JPEG start marker is refused before anything is written,
    // and so stays as it was.
    if (!jpeg.startsWith("\xFF\xD8"))
        return false;
    // These literals contain zero bytes, so each is given its length; without it the text would
    // end at the first zero. "MM" declares high byte first, which the numbers below must follow.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff.append("\x00\x01", 2);                             // one entry
    tiff.append("\x01\x12\x00\x03\x00\x00\x00\x01", 8);         // Orientation, SHORT, count 1
    // Orientation 6 is written as 00 06, and two zero bytes fill up the four-byte value field.
    tiff.append(char(orientation >> 8)).append(char(orientation & 0xFF)).append("\x00\x00", 2);
    tiff.append("\x00\x00\x00\x00", 4);                     // no next directory
    QByteArray app1 = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker. The TIFF part is 26
    // bytes, 32 with the Exif prefix, so 34 is written.
    const int length = int(app1.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
    jpeg.insert(2, segment);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(jpeg) == jpeg.size();
}

// The popover content made over a real file, left to finish its probes.
QList<AttachmentMetadataRow> previewRows(const AssetModel &asset)
{
    AttachmentHoverPreview preview(asset);
    // An ASSERT needs a function that returns void, so a timeout is recorded as a failure here and
    // the rows gathered so far are still returned.
    EXPECT_TRUE(processEventsUntil([&] { return preview.hasFinishedLoading(); }, std::chrono::seconds(30)));
    return preview.metadataRows();
}

TEST(AttachmentPreviewFacts, TextTablesOfBitrateDurationAndAudioTrackWords)
{
    struct Bitrate {
        double input;
        const char *text;
    };
    // Below a thousand the number stays whole; 128000 / 1000 gives one decimal and 1500000 /
    // 1000000 gives two.
    for (const Bitrate &row : {Bitrate{999, "999 bps"}, Bitrate{128000, "128.0 kbps"}, Bitrate{1500000, "1.50 Mbps"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatBitrate(row.input), QLatin1String(row.text));
    }
    // The seconds are rounded before they are split into minutes: 59.5 becomes 60 and reads 1:00,
    // not 0:60. The hours part appears at 3600.
    EXPECT_EQ(formatDuration(59.5), QStringLiteral("1:00"));
    EXPECT_EQ(formatDuration(42), QStringLiteral("0:42"));
    EXPECT_EQ(formatDuration(3600), QStringLiteral("1:00:00"));

    struct Word {
        const char *name;
        QString value;
        std::optional<bool> known;
    };
    // Case and surrounding white space do not count. An unknown word gives nullopt, which is not
    // the same as false: "No" states that there is no track, "maybe" states nothing.
    const QList<Word> words{{"capitals", QStringLiteral("TRUE"), true},
                            {"spaces and a newline", QStringLiteral("  yes\n"), true},
                            {"zero", QStringLiteral("0"), false},
                            {"No", QStringLiteral("No"), false},
                            {"another word", QStringLiteral("maybe"), std::nullopt},
                            {"yes with a dot", QStringLiteral("yes."), std::nullopt}};
    for (const Word &word : words) {
        SCOPED_TRACE(word.name);
        EXPECT_EQ(metadataHasAudioTrack(previewAsset(QStringLiteral("/nowhere.mp4"), AssetModelType::video,
                                                     {{QStringLiteral("has_audio_track"), word.value}})),
                  word.known);
    }
    // A sticker in MP4 capitals is video, a GIF sticker a picture.
    EXPECT_EQ(visualPreviewKind(previewAsset(QStringLiteral("/a/b.MP4"), AssetModelType::sticker)), VisualPreviewKind::video);
    EXPECT_EQ(visualPreviewKind(previewAsset(QStringLiteral("/a/b.gif"), AssetModelType::sticker)), VisualPreviewKind::image);
}

// The "File Size" row counts in decimal kilobytes, megabytes and gigabytes only, whole KB, MB to
// one place and GB to two, ties to even, in the digits and separators of the user's locale.
TEST(AttachmentPreviewFacts, TheFileSizeRowIsWrittenInKilobytesToGigabytesInTheUsersLocale)
{
    struct Case {
        const char *name;
        quint64 bytes;
        const char *english;
        const char *german;
    };
    // Ties go to the even digit: 500 bytes are 0.5 KB and become 0, 1500 are 1.5 and become 2, and
    // 1.25 MB becomes 1.2. The unit is chosen before rounding, so 999'999 bytes read 1,000 KB and
    // not 1 MB. Zero has a wording of its own in both locales.
    const Case cases[] = {
        {"nothing", 0, "Zero KB", "Zero KB"},
        {"under a kilobyte", 500, "0 KB", "0 KB"},
        {"one and a half kilobytes", 1500, "2 KB", "2 KB"},
        {"just under a megabyte", 999'999, "1,000 KB", "1.000 KB"},
        {"one and a half megabytes", 1'500'000, "1.5 MB", "1,5 MB"},
        {"a tie at megabytes", 1'250'000, "1.2 MB", "1,2 MB"},
        {"a whole megabyte count", 12'000'000, "12 MB", "12 MB"},
        {"gigabytes", 2'350'000'000, "2.35 GB", "2,35 GB"},
        {"terabytes stay in gigabytes", 5'000'000'000'000, "5,000 GB", "5.000 GB"},
    };
    // Holds the default locale as it was. The default is shared by the whole process, so without
    // the reset at the end later tests would format numbers the German way.
    const QLocale before;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        AssetModel asset = previewAsset(QStringLiteral("/nowhere.wav"), AssetModelType::audio);
        asset.fileSize = row.bytes;
        for (const auto &[locale, expected] : {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), row.english},
                                               std::pair{QLocale(QLocale::German, QLocale::Germany), row.german}}) {
            QLocale::setDefault(locale);
            // The rows are made directly, with the other arguments empty, so the size can come
            // only from the asset's fileSize.
            EXPECT_EQ(rowValue(makeMetadataRows(asset, {}, {}, {}, {}), QStringLiteral("File Size")), QString::fromUtf8(expected))
                << qPrintable(locale.name());
        }
    }
    QLocale::setDefault(before);
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own
// ScratchDir.
class AttachmentHoverPreviewTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    QString root() const { return scratch.path(); }
};

TEST_F(AttachmentHoverPreviewTest, AQuarterTurnedVideoShowsItsSizeSwappedAndItsMetadataWins)
{
    const QString rotated = makeRotatedClip(root());
    ASSERT_FALSE(rotated.isEmpty());
    const auto rows = previewRows(previewAsset(rotated, AssetModelType::video));
    // The turn is already applied: the clip is wider than high before it and reads 240 by 320
    // after it.
    EXPECT_EQ(rowValue(rows, QStringLiteral("Pixel Size")), QStringLiteral("240 \u00D7 320"));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Frame Rate")), QStringLiteral("30.00 fps"));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Audio Track")), QStringLiteral("No"));

    // The same turned file with stated numbers: 1920 by 1080 is shown as given and not swapped,
    // since the turn belongs to the probed size. The stated "24" still gets the two decimals of a
    // frame rate.
    const auto stated = previewRows(previewAsset(rotated, AssetModelType::video,
                                                 {{QStringLiteral("width"), QStringLiteral("1920")},
                                                  {QStringLiteral("height"), QStringLiteral("1080")},
                                                  {QStringLiteral("fps"), QStringLiteral("24")}}));
    EXPECT_EQ(rowValue(stated, QStringLiteral("Pixel Size")), QStringLiteral("1920 \u00D7 1080"));
    EXPECT_EQ(rowValue(stated, QStringLiteral("Frame Rate")), QStringLiteral("24.00 fps"));
}

TEST_F(AttachmentHoverPreviewTest, AnExifSixJpegShowsItsTurnedSize)
{
    const QString jpeg = QDir(root()).filePath(QStringLiteral("portrait.jpg"));
    ASSERT_EQ(runMediaTool(QStringLiteral("convert"),
                           {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("xc:#3366cc"),
                            jpeg}),
              QString());
    // Orientation 6 asks for a quarter turn, so the stored 4000 by 3000 must be reported as 3000
    // by 4000, both by imagePixelSize and by the finished popover.
    ASSERT_TRUE(addExifOrientation(jpeg, 6));
    const auto bytes = BoundedFile::read(jpeg, imageFileLimit);
    EXPECT_EQ(imagePixelSize(bytes), QSize(3000, 4000));
    const auto rows = previewRows(previewAsset(jpeg, AssetModelType::image));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Pixel Size")), QStringLiteral("3000 \u00D7 4000"));
    EXPECT_EQ(rowLabels(rows).first(), QStringLiteral("Type"));
}

TEST_F(AttachmentHoverPreviewTest, AnAudioFileShowsItsFormatBetweenDurationAndFileSize)
{
    const QString tone = makeTone(root(), 2);
    ASSERT_FALSE(tone.isEmpty());
    AssetModel asset = previewAsset(tone, AssetModelType::audio);
    // Duration and file size are stated on the asset; sample rate, channels and bitrate have to
    // come from the file. No MIME type is given, and the expected labels have no row for it.
    asset.duration = 2;
    asset.fileSize = QFileInfo(tone).size();
    const auto rows = previewRows(asset);
    EXPECT_EQ(rowLabels(rows), (QStringList{QStringLiteral("Type"), QStringLiteral("Duration"), QStringLiteral("Sample Rate"),
                                            QStringLiteral("Channels"), QStringLiteral("Bitrate"), QStringLiteral("File Size")}));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Type")), QStringLiteral("Audio"));
    // The expected rate is asked of the file itself, so the check holds whatever rate the tone was
    // made with.
    EXPECT_EQ(rowValue(rows, QStringLiteral("Sample Rate")), probeMedia(tone, QStringLiteral("stream=sample_rate"), QStringLiteral("a:0")) + QStringLiteral(" Hz"));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Channels")), QStringLiteral("1"));
    EXPECT_TRUE(rowValue(rows, QStringLiteral("Bitrate")).endsWith(QStringLiteral("kbps")));

    // On screen a row is a caption-2 label beside a caption value, both 10 pixels.
    AttachmentHoverPreview preview(asset);
    ASSERT_TRUE(processEventsUntil([&] { return preview.hasFinishedLoading(); }, std::chrono::seconds(30)));
    // Keyed by the shown text. A text that is not on screen gives size 0, so a missing label fails
    // the checks below as well.
    QMap<QString, int> sizes;
    for (const QLabel *label : preview.findChildren<QLabel *>())
        sizes.insert(label->text(), label->font().pixelSize());
    EXPECT_EQ(sizes.value(QStringLiteral("Type")), 10);
    EXPECT_EQ(sizes.value(QStringLiteral("Audio")), 10);
}

// A video the probe cannot open shows only what the asset itself says; its audio track is named
// only when the metadata gives a recognised word.
TEST_F(AttachmentHoverPreviewTest, AnUnreadableVideoShowsOnlyWhatTheAssetSays)
{
    const QString broken = root() + QStringLiteral("/unreadable.mp4");
    {
        // The inner block closes the file, which writes out its buffered bytes before any probe
        // reads it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'z'));
    }
    struct Case {
        const char *name;
        QString hasAudioTrack;
        QStringList labels;
    };
    // No Pixel Size or Frame Rate row: the file yields neither and the asset states neither.
    const QStringList plain{QStringLiteral("Type"), QStringLiteral("Duration"), QStringLiteral("File Size"), QStringLiteral("MIME")};
    const Case cases[] = {
        {"no word", QString(), plain},
        {"a word it does not know", QStringLiteral("maybe"), plain},
        {"yes", QStringLiteral("Yes"),
         {QStringLiteral("Type"), QStringLiteral("Duration"), QStringLiteral("Audio Track"), QStringLiteral("File Size"),
          QStringLiteral("MIME")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> metadata;
        // An empty word leaves the key out altogether, so the first case tests a missing entry and
        // not an empty one.
        if (!c.hasAudioTrack.isEmpty())
            metadata.insert(QStringLiteral("has_audio_track"), c.hasAudioTrack);
        AssetModel asset = previewAsset(broken, AssetModelType::video, metadata);
        asset.duration = 12;
        asset.fileSize = 8192;
        asset.mimeType = QStringLiteral("video/mp4");
        const auto rows = previewRows(asset);
        EXPECT_EQ(rowLabels(rows), c.labels);
        EXPECT_EQ(rowValue(rows, QStringLiteral("MIME")), QStringLiteral("video/mp4"));
        if (c.labels.contains(QStringLiteral("Audio Track"))) {
            EXPECT_EQ(rowValue(rows, QStringLiteral("Audio Track")), QStringLiteral("Yes"));
        }
    }
}

// A value keeps to two lines beside its label: a long MIME type ends its second line with "…",
// a short value stays whole on one line.
TEST_F(AttachmentHoverPreviewTest, AValueTakesAtMostTwoLines)
{
    const QString path = QDir(root()).filePath(QStringLiteral("notes.docx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 not really a document");
    file.close();
    const QString mime = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    // Here the MIME type comes in through the metadata map; the asset's own mimeType field stays
    // unset.
    AssetModel asset = previewAsset(path, AssetModelType::text, {{QStringLiteral("mimeType"), mime}});
    AttachmentHoverPreview preview(asset);
    ASSERT_TRUE(processEventsUntil([&] { return preview.hasFinishedLoading(); }, std::chrono::seconds(30)));
    // The heights measured below exist only once the popover has been shown and its layout has
    // run.
    preview.show();
    QCoreApplication::processEvents();
    QMap<QString, const QLabel *> values;
    for (const QLabel *value : preview.findChildren<QLabel *>(QStringLiteral("previewValue")))
        values.insert(value->text(), value);
    ASSERT_TRUE(values.contains(QStringLiteral("Text")));
    const QLabel *type = values.value(QStringLiteral("Text"));
    EXPECT_LE(type->height(), type->fontMetrics().lineSpacing() + 1) << "one line";
    // The long value is found by its beginning, because its shown text has been cut and no longer
    // equals the full MIME type.
    const QLabel *cut = nullptr;
    for (const QLabel *value : values)
        if (value->text().startsWith(QStringLiteral("application/")))
            cut = value;
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    // With the ellipsis and the line break taken out, what remains must be the beginning of the
    // full type: text may be lost only at the end. The removals work on a copy, so the label keeps
    // its text.
    EXPECT_TRUE(mime.startsWith(cut->text().remove(QChar(0x2026)).remove(QLatin1Char('\n'))));
    // This check and the next hold the height between one line and two, with one pixel allowed for
    // rounding.
    EXPECT_LE(cut->height(), 2 * cut->fontMetrics().lineSpacing() + 1) << "two lines at most";
    EXPECT_GT(cut->height(), cut->fontMetrics().lineSpacing()) << "the second line is used";
}

// The playback file is probed and pictured wherever it lies, a file the asset references from
// outside the project as well; only what is not a regular file is never opened (a pipe would
// hold the probe), and shows what the asset itself says.
TEST_F(AttachmentHoverPreviewTest, TheFileIsReadWhereverItLiesButOnlyARegularFile)
{
    ScratchDir elsewhere;
    const QString outside = makeRotatedClip(elsewhere.path());
    ASSERT_FALSE(outside.isEmpty());
    const QString pipe = QDir(root()).filePath(QStringLiteral("pipe.mp4"));
    // Nothing ever writes to this pipe, so an ordinary open for reading would block and the wait
    // for loading would run out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The folder and the pipe both carry a video's extension, so a check of the name alone would
    // let them through.
    const QString folder = QDir(root()).filePath(QStringLiteral("folder.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *name;
        QString path;
        QStringList labels;
        bool pictured;
    } cases[] = {
        {"a file referenced from outside the project", outside,
         {"Type", "Pixel Size", "Duration", "Frame Rate", "Audio Track", "MIME"}, true},
        {"a named pipe", pipe, {"Type", "Duration", "MIME"}, false},
        {"a folder", folder, {"Type", "Duration", "MIME"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset = previewAsset(c.path, AssetModelType::video, {{QStringLiteral("mimeType"), QStringLiteral("video/quicktime")}});
        // Set for all three, so the cases differ only in what kind of file lies at the path.
        asset.isExternalPathReference = true;
        asset.duration = 1;
        AttachmentHoverPreview preview(asset);
        ASSERT_TRUE(processEventsUntil([&] { return preview.hasFinishedLoading(); }, std::chrono::seconds(30)));
        EXPECT_EQ(rowLabels(preview.metadataRows()), c.labels);
        EXPECT_EQ(preview.showsThumbnail(), c.pictured);
    }
    // A URL that is not a local file gives no path to read.
    EXPECT_FALSE(readablePath(QUrl(QStringLiteral("https://example.com/a.mp4"))));
}

// A probe that takes long (a slow disk, a busy machine) still gives the video's facts: the popover
// waits for ffprobe for as long as it runs. Here its stream report comes 11 s late.
TEST_F(AttachmentHoverPreviewTest, AProbeThatTakesLongStillGivesTheFacts)
{
    const QString rotated = makeRotatedClip(root());
    ASSERT_FALSE(rotated.isEmpty());
    const std::optional<QUrl> ffprobe = FFprobeService::executableURL();
    ASSERT_TRUE(ffprobe);
    // The path goes between single quotes in the script below, and a quote inside it would end the
    // quoting early.
    ASSERT_FALSE(ffprobe->toLocalFile().contains(u'\''));
    // The script sleeps only when -show_streams is among its arguments; the spaces put around "$*"
    // let it match as a whole word in first or last place too. It then hands over to the real
    // ffprobe with the arguments unchanged. The object is a named local so that it lasts until the
    // rows have been read.
    const ScopedToolStandIn late("FFPROBE_PATH", scratch.filePath(QStringLiteral("late/ffprobe")),
                                 "#!/bin/sh\ncase \" $* \" in *\" -show_streams \"*) sleep 11;; esac\nexec '"
                                     + QFile::encodeName(ffprobe->toLocalFile()) + "' \"$@\"\n");
    // previewRows waits up to 30 s, which leaves 19 s after the delay for the probes themselves.
    const auto rows = previewRows(previewAsset(rotated, AssetModelType::video));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Pixel Size")), QStringLiteral("240 \u00D7 320"));
    EXPECT_EQ(rowValue(rows, QStringLiteral("Frame Rate")), QStringLiteral("30.00 fps"));
}

TEST_F(AttachmentHoverPreviewTest, ClosingThePopoverMidProbeRunsNothingAfter)
{
    const QString rotated = makeRotatedClip(root());
    ASSERT_FALSE(rotated.isEmpty());
    int finished = 0;
    {
        // Made with new so that it can be destroyed at a chosen moment. No events run between its
        // construction and the delete, so a finished probe cannot have been reported yet.
        auto *preview = new AttachmentHoverPreview(previewAsset(rotated, AssetModelType::video));
        QObject::connect(preview, &AttachmentHoverPreview::loaded, [&] { ++finished; });
        delete preview; // the probe is still running
    }
    // The probe's end, and whatever it queued, come first.
    ASSERT_TRUE(backgroundWorkSettled());
    // The count is read only after the background work has ended; read earlier, a zero would prove
    // nothing.
    EXPECT_EQ(finished, 0);
}

// Shown as the popover shows it: the header cuts a long name in the middle, keeping its
// extension, inside the 280-point width; the picture area shows the clip's first frame fitted
// whole on its plate, or, for a file that gives no picture, the symbol over "Loading preview…".
TEST_F(AttachmentHoverPreviewTest, TheHeaderCutsALongNameInTheMiddleAndTheAreaShowsTheFrameOrItsPlaceholder)
{
    const QString name = QStringLiteral("holiday-in-the-mountains-with-the-whole-family-final-cut-version-three.mp4");
    const QString clip = makeColourClip(root(), name, 640, 360, 2);
    ASSERT_FALSE(clip.isEmpty());
    const QString broken = root() + QStringLiteral("/broken.mp4");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    struct Case {
        const char *name;
        QString path;
        bool framed;
    };
    const Case cases[] = {{"a real clip", clip, true}, {"bytes that do not decode", broken, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette ground = page.palette();
        // This ground has a lightness of 31, well under the limit of 90 by which ink is recognised
        // below.
        ground.setColor(QPalette::Window, QColor(30, 30, 32));
        page.setPalette(ground);
        // The page is the parent and deletes the popover at the end of each round.
        auto *preview = new AttachmentHoverPreview(previewAsset(c.path, AssetModelType::video), &page);
        // Also a file that cannot be probed ends its loading: what it could not tell stays unknown.
        ASSERT_TRUE(processEventsUntil([&] { return preview->hasFinishedLoading(); }, std::chrono::seconds(30)));
        // The size is taken only after loading, when the rows are there, and the page takes it
        // over so that the grabbed image holds the whole popover.
        preview->adjustSize();
        page.resize(preview->size());
        page.show();
        ASSERT_TRUE(processEventsUntil([&] { return page.isVisible(); }));
        const QImage image = page.grab().toImage();
        QWidget *area = preview->findChild<QWidget *>(QStringLiteral("previewArea"));
        ASSERT_TRUE(area);
        // The area's own position is relative to its parent, while the image is read in the page's
        // coordinates, so the corner is mapped first.
        const QRect frame(area->mapTo(&page, QPoint(0, 0)), area->size());
        EXPECT_EQ(frame.height(), 140);
        const QColor centre = image.pixelColor(frame.center());
        if (c.framed) {
            EXPECT_TRUE(preview->showsThumbnail());
            // The colour is packed as red, green and blue from the high byte down: 0x3366cc would
            // give 51, 102 and 204. The tolerance of 24 leaves room for what video coding and
            // scaling change.
            const unsigned first = colourClipRgb(0);
            EXPECT_NEAR(centre.red(), int(first >> 16 & 0xff), 24);
            EXPECT_NEAR(centre.green(), int(first >> 8 & 0xff), 24);
            EXPECT_NEAR(centre.blue(), int(first & 0xff), 24);
            auto *label = preview->findChild<QLabel *>(QStringLiteral("previewName"));
            ASSERT_TRUE(label);
            EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
            EXPECT_TRUE(label->text().endsWith(QStringLiteral(".mp4")));
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("holiday")));
            // The full name stays available to assistive tools although the visible text is cut.
            EXPECT_EQ(label->accessibleName(), name);
            // The label's right edge, in the popover's coordinates, must leave at least 10 of the
            // 280 free.
            EXPECT_LE(label->mapTo(preview, QPoint(label->width(), 0)).x(), AttachmentHoverPreview::previewWidth - 10);
        } else {
            EXPECT_FALSE(preview->showsThumbnail());
            // Two bands of ink on the plate: the symbol above, the line of text below it.
            QList<int> inkRows;
            // A row counts as ink as soon as one pixel is lighter than 90, and the inner loop
            // stops there.
            for (int y = frame.top(); y <= frame.bottom(); ++y) {
                bool ink = false;
                for (int x = frame.left(); x <= frame.right() && !ink; ++x)
                    ink = image.pixelColor(x, y).lightness() > 90;
                if (ink)
                    inkRows.append(y);
            }
            ASSERT_FALSE(inkRows.isEmpty());
            int bands = 1;
            // A gap between neighbouring ink rows starts a new band: rows 50, 51, 60, 61 make two.
            // The count begins at 1 because the list is known not to be empty.
            for (qsizetype i = 1; i < inkRows.size(); ++i)
                bands += inkRows[i] > inkRows[i - 1] + 1 ? 1 : 0;
            EXPECT_EQ(bands, 2);
            // The plate is 140 high, so the ink has to keep clear of the outer 30 rows at the top
            // and at the bottom.
            EXPECT_GT(inkRows.first(), frame.top() + 30) << "centred on the plate";
            EXPECT_LT(inkRows.last(), frame.bottom() - 30);
        }
    }
}

} // namespace
} // namespace quorvel::testing
