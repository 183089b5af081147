/*
 * Gathers facts about one asset and shows them under its name in a small panel, with a thumbnail
 * for visual kinds. The constructor lays out the panel with a spinner and starts a coroutine. That
 * coroutine takes what the asset's metadata says, fills the gaps from ffprobe or the image file,
 * waits for the thumbnail and then builds the text rows. The free functions are its steps: they
 * parse, choose and format, and report an unknown value as nothing, which leaves out its row.
 * Cancellation is checked before the coroutine touches the widgets.
 */
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentHoverPreview.h"

#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentPreviewArea.h"
#include "Quorvel/editor/ui/chrome/ChatViewText.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFprobeService.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace AttachmentPreviewFacts {

namespace {

// An asset without metadata reads like one that lacks the key, so callers need just one test.
QString previewMetadataValue(const AssetModel &asset, const QString &key)
{
    return asset.metadata ? asset.metadata->value(key) : QString();
}

// The whole text must be a decimal integer: "1920" gives 1920, while "12.5" or a blank value gives
// nothing.
std::optional<qint64> wholeDecimal(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// The first video or audio stream of an ffprobe report.
std::optional<QJsonObject> firstStream(const QByteArray &report, const QString &codecType)
{
    // The size limit is checked before parsing, so a huge report costs no JSON work and counts as
    // having no streams.
    if (report.size() > probeReportLimit)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(report);
    if (!document.isObject())
        return std::nullopt;
    // Streams are tried in the report's order, so with several audio tracks the first one supplies
    // the facts.
    for (const QJsonValue &stream : document.object().value(QStringLiteral("streams")).toArray()) {
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == codecType)
            return stream.toObject();
    }
    return std::nullopt;
}

bool hasStream(const QByteArray &report, const QString &codecType)
{
    return firstStream(report, codecType).has_value();
}

// Reads ffprobe's fractions: "30000/1001" gives about 29.97, a bare "25" counts as 25/1, and
// "0/0", which stands for an unknown rate, gives nothing. The denominator's flag starts as true so
// that the bare form passes.
std::optional<double> probeRate(const QString &fraction)
{
    const QStringList parts = fraction.split(QLatin1Char('/'));
    bool okNumerator = false;
    bool okDenominator = true;
    const double numerator = parts.value(0).toDouble(&okNumerator);
    const double denominator = parts.size() > 1 ? parts[1].toDouble(&okDenominator) : 1.0;
    if (!okNumerator || !okDenominator || denominator <= 0)
        return std::nullopt;
    const double rate = numerator / denominator;
    return std::isfinite(rate) && rate > 0 ? std::optional(rate) : std::nullopt;
}

// The display rotation of a stream in degrees: the display matrix's side data, else the old
// "rotate" tag.
double probeRotation(const QJsonObject &stream)
{
    // The first entry with a numeric rotation wins, and zero counts as an answer. A rotation given
    // as a string is passed over.
    for (const QJsonValue &side : stream.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonValue rotation = side.toObject().value(QStringLiteral("rotation"));
        if (rotation.isDouble())
            return rotation.toDouble();
    }
    // The tag holds text. When it is absent or no number, the conversion fails and the stream
    // counts as not rotated.
    bool ok = false;
    const double tag = stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate")).toString().toDouble(&ok);
    return ok ? tag : 0;
}

// Takes a JSON number or a number written as a string, as ffprobe gives "48000" for a sample rate.
// Any other kind of value reads as blank text and fails; zero, negative and infinite values count
// as unknown.
std::optional<double> positiveNumber(const QJsonValue &value)
{
    bool ok = false;
    const double number = value.isDouble() ? value.toDouble() : value.toString().toDouble(&ok);
    if (!value.isDouble() && !ok)
        return std::nullopt;
    return std::isfinite(number) && number > 0 ? std::optional(number) : std::nullopt;
}

QString withTwoDecimals(double value)
{
    return formatFixed(value, 2);
}

// ffprobe's report of a local regular file, else nothing.
QCoro::Task<std::optional<QByteArray>> probeReport(QUrl url, CancellationToken token)
{
    const auto path = readablePath(url);
    if (!path)
        co_return std::nullopt;
    MediaToolRunOptions options;
    options.cancellation = token;
    // The run ends its child on the token but waits for the child to go; the preview stops
    // waiting at once and leaves the run, which holds only its own copies, to end on its own.
    QCoro::Task<TerminalProcessResult> running = unlessCancelled(
        FFprobeService::runAsync({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                  QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("--"), *path},
                                 options, token),
        token);
    // A file ffprobe cannot read (it says so by failing) only leaves its values unknown.
    std::optional<TerminalProcessResult> result;
    try {
        result = co_await std::move(running);
    } catch (const CancelledError &) {
        // Passed on instead of being taken for an unreadable file; swallowed here, it would let
        // the caller carry on with a preview nobody wants.
        throw;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // Output from a failed run is dropped whole, so a partial report is not parsed.
    if (result->exitCode != 0)
        co_return std::nullopt;
    co_return result->stdout.toUtf8();
}

} // namespace

// The switch has no default, which lets the compiler point out a type left without a symbol. The
// return after it covers a value outside the enumeration.
QString attachmentSymbolName(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video:
        return QStringLiteral("film");
    case AssetModelType::audio:
        return QStringLiteral("waveform");
    case AssetModelType::image:
        return QStringLiteral("photo");
    case AssetModelType::text:
        return QStringLiteral("textformat");
    case AssetModelType::subtitle:
        return QStringLiteral("captions.bubble");
    case AssetModelType::sticker:
        return QStringLiteral("sparkles");
    case AssetModelType::caption:
        return QStringLiteral("text.bubble");
    }
    return QStringLiteral("doc");
}

// Raises the first letter of the raw name and leaves the rest alone.
QString typeName(AssetModelType type)
{
    const QString raw = toRaw(type);
    return raw.left(1).toUpper() + raw.mid(1);
}

// Decides three things: whether the panel has a picture area, which probe runs, and whether an
// "Audio Track" row may appear. Stickers can be either moving or still, so the file extension
// settles it: mov and mp4 count as video, anything else as an image.
VisualPreviewKind visualPreviewKind(const AssetModel &asset)
{
    switch (asset.type) {
    case AssetModelType::video:
        return VisualPreviewKind::video;
    case AssetModelType::image:
        return VisualPreviewKind::image;
    case AssetModelType::sticker: {
        QString extension = QFileInfo(asset.playbackFileURL().path()).suffix().toLower();
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        while (extension.endsWith(QLatin1Char('.')))
            extension.chop(1);
        return extension == QStringLiteral("mov") || extension == QStringLiteral("mp4") ? VisualPreviewKind::video
                                                                                         : VisualPreviewKind::image;
    }
    default:
        return VisualPreviewKind::none;
    }
}

std::optional<QSize> metadataPixelSize(const AssetModel &asset)
{
    const auto width = wholeDecimal(previewMetadataValue(asset, QStringLiteral("width")));
    const auto height = wholeDecimal(previewMetadataValue(asset, QStringLiteral("height")));
    // Both sides must be known, since half a size is of no use. The upper bound is checked while
    // the values are still 64 bits wide, as the narrowing to int below could otherwise change
    // them.
    if (!width || !height || *width <= 0 || *height <= 0 || *width > INT_MAX || *height > INT_MAX)
        return std::nullopt;
    return QSize(int(*width), int(*height));
}

// Tries the keys in order, and a value that cannot be used does not end the search: with fps "n/a"
// and frame_rate "25" the result is 25.
std::optional<double> metadataFrameRate(const AssetModel &asset)
{
    for (const char *key : {"fps", "frame_rate", "framerate"}) {
        const QString text = previewMetadataValue(asset, QLatin1String(key));
        // Qt's number parsing skips leading white space, so text that starts with it has to be
        // turned away here.
        if (text.isEmpty() || text.front().isSpace())
            continue;
        bool ok = false;
        const double rate = text.toDouble(&ok);
        if (ok && std::isfinite(rate) && rate > 0)
            return rate;
    }
    return std::nullopt;
}

// Three answers are possible. " Yes " gives true and "0" gives false, while an absent or
// unfamiliar word gives nothing and leaves the question to the probe.
std::optional<bool> metadataHasAudioTrack(const AssetModel &asset)
{
    const QString word = Text::trimmingWhitespaceAndNewlines(previewMetadataValue(asset, QStringLiteral("has_audio_track")))
                             .toCaseFolded();
    if (word == QStringLiteral("true") || word == QStringLiteral("1") || word == QStringLiteral("yes"))
        return true;
    if (word == QStringLiteral("false") || word == QStringLiteral("0") || word == QStringLiteral("no"))
        return false;
    return std::nullopt;
}

// The asset's own field wins even when it is zero; the metadata text is read just when that field
// is unset.
std::optional<quint64> resolvedFileSize(const AssetModel &asset)
{
    if (asset.fileSize)
        return asset.fileSize;
    bool ok = false;
    const quint64 size = previewMetadataValue(asset, QStringLiteral("fileSizeBytes")).toULongLong(&ok, 10);
    return ok ? std::optional(size) : std::nullopt;
}

std::optional<QString> resolvedMimeType(const AssetModel &asset)
{
    if (asset.mimeType)
        return asset.mimeType;
    // The key's presence decides, not its content.
    if (asset.metadata && asset.metadata->contains(QStringLiteral("mimeType")))
        return asset.metadata->value(QStringLiteral("mimeType"));
    return std::nullopt;
}

VideoFacts videoFactsFromProbeReport(const QByteArray &report)
{
    VideoFacts facts;
    const auto video = firstStream(report, QStringLiteral("video"));
    const bool hasAudio = hasStream(report, QStringLiteral("audio"));
    if (!video) {
        // No video stream still answers the sound question if the report is a JSON object. For
        // anything else the answer stays unknown, so no row claims "No".
        if (QJsonDocument::fromJson(report).isObject())
            facts.hasAudioTrack = hasAudio;
        return facts;
    }
    const int width = std::abs(video->value(QStringLiteral("width")).toInt());
    const int height = std::abs(video->value(QStringLiteral("height")).toInt());
    // The sign is dropped and half turns fall away: -90 and 270 both become 90, while 180 becomes
    // 0.
    const double rotation = std::fmod(std::abs(probeRotation(*video)), 180.0);
    // The small tolerance takes in rotations that are not stored as exact whole degrees.
    const bool quarterTurn = std::abs(rotation - 90.0) < 0.001;
    if (width > 0 && height > 0) {
        // The facts hold the size as displayed. A phone clip stored as 1920 by 1080 with a
        // rotation of -90 is reported as 1080 by 1920.
        facts.width = quarterTurn ? height : width;
        facts.height = quarterTurn ? width : height;
    }
    // The average rate is preferred; the stream's base rate steps in when the average is unknown,
    // as with "0/0".
    facts.frameRate = probeRate(video->value(QStringLiteral("avg_frame_rate")).toString());
    if (!facts.frameRate)
        facts.frameRate = probeRate(video->value(QStringLiteral("r_frame_rate")).toString());
    facts.hasAudioTrack = hasAudio;
    return facts;
}

// Each field stands alone, so a stream without a bit rate still gives its sample rate and
// channels.
AudioMetadata audioFactsFromProbeReport(const QByteArray &report)
{
    AudioMetadata facts;
    const auto audio = firstStream(report, QStringLiteral("audio"));
    if (!audio)
        return facts;
    facts.sampleRate = positiveNumber(audio->value(QStringLiteral("sample_rate")));
    const int channels = audio->value(QStringLiteral("channels")).toInt();
    // A count that is absent or not a number reads as 0, which means unknown here.
    if (channels != 0)
        facts.channels = channels;
    facts.bitRate = positiveNumber(audio->value(QStringLiteral("bit_rate")));
    return facts;
}

// Asks the reader for the size and does not decode the picture. The reader's own transform is off,
// and the turn is applied by hand at the end: a photo stored as 4000 by 3000 with a quarter turn
// gives 3000 by 4000. Bytes in no known format give nothing.
std::optional<QSize> imagePixelSize(const QByteArray &imageBytes)
{
    QBuffer buffer;
    buffer.setData(imageBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    // Orientations 5 to 8 all include a quarter turn.
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

// Steps are decimal: 2,500,000 is shown in Mbps as 2.5 with two decimals, 128,000 in kbps with
// one, and 800 in plain bps.
QString formatBitrate(double bitsPerSecond)
{
    if (bitsPerSecond >= 1'000'000)
        return withTwoDecimals(bitsPerSecond / 1'000'000) + QStringLiteral(" Mbps");
    if (bitsPerSecond >= 1'000)
        return formatFixed(bitsPerSecond / 1'000, 1) + QStringLiteral(" kbps");
    return formatFixed(bitsPerSecond, 0) + QStringLiteral(" bps");
}

QString formatFileByteCount(quint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    struct Unit {
        double size;
        int decimals;
        const char *name;
    };
    // The unit is picked before rounding, so 999,999 bytes stays in KB and rounds up to a thousand
    // of them. Larger units get more decimals.
    const Unit unit = bytes < 1'000'000       ? Unit{1e3, 0, "KB"}
                      : bytes < 1'000'000'000 ? Unit{1e6, 1, "MB"}
                                              : Unit{1e9, 2, "GB"};
    // Rounded on the value's shortest decimal form, ties to even, as the system's number
    // formatter rounds: 1,250,000 bytes is "1.2 MB", 1,350,000 bytes "1.4 MB".
    const QString exact = QString::number(double(bytes) / unit.size, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = exact.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? exact : exact.left(point);
    const QString fraction = point < 0 ? QString() : exact.mid(point + 1);
    // Padding with zeros gives a short fraction its full number of digits: 1.5 GB has the fraction
    // "5", kept becomes "50", and the scaled value is 150.
    const QString kept = (fraction + QString(unit.decimals, QLatin1Char('0'))).left(unit.decimals);
    qint64 scaled = (whole + kept).toLongLong();
    const QString dropped = fraction.mid(unit.decimals);
    // The digits cut off decide the rounding. For 1,250,000 bytes, 1.25 leaves 12 and a lone 5,
    // and 12 is even, so it stays. For 1,350,000 the 13 is odd and becomes 14. For 1,251,000 the
    // cut digits are "51", past the half, so 12 becomes 13.
    if (!dropped.isEmpty()) {
        const int first = dropped.at(0).digitValue();
        const bool pastHalf = std::any_of(dropped.begin() + 1, dropped.end(), [](QChar digit) { return digit != u'0'; });
        if (first > 5 || (first == 5 && (pastHalf || scaled % 2 == 1)))
            ++scaled;
    }
    QString text = locale.toString(double(scaled) / std::pow(10.0, unit.decimals), 'f', unit.decimals);
    const QString decimalPoint = locale.decimalPoint();
    // Trailing zeros go only where there are decimals; without this test "100" KB would shrink to
    // "1". The zeros are removed before the point, so "2.0" ends as "2", and both follow the
    // locale's own characters.
    if (unit.decimals > 0) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(decimalPoint))
            text.chop(decimalPoint.size());
    }
    return text + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString formatDuration(double seconds)
{
    // Values outside this range are printed as plain seconds, since rounding them to a 64-bit
    // integer has no meaning or could overflow.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        return withTwoDecimals(seconds) + QStringLiteral(" sec");
    // Rounded once, before the split, so the parts agree: 59.6 seconds becomes 60 and reads
    // "1:00", not "0:60".
    const qint64 whole = qint64(std::llround(seconds));
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole % 3600) / 60;
    const qint64 rest = whole % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // The unrounded value picks the form. 3661 gives "1:01:01", while 3599.7 rounds to 3600 but
    // keeps the minute form and reads "60:00". The short form therefore divides the whole by 60
    // and does not use the minutes left over from the hours.
    if (seconds >= 3600)
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
    return QString::number(whole / 60) + QLatin1Char(':') + two(rest);
}

// The order of the appends is the order on screen. "Type" is present for every asset, and the
// other rows depend on a known value, so the panel has no blank placeholders.
QList<AttachmentMetadataRow> makeMetadataRows(const AssetModel &asset, std::optional<QSize> pixelSize,
                                              std::optional<double> frameRate, std::optional<bool> hasAudioTrack,
                                              const std::optional<AudioMetadata> &audio)
{
    QList<AttachmentMetadataRow> rows;
    rows.append({QStringLiteral("Type"), typeName(asset.type)});
    if (pixelSize)
        rows.append({QStringLiteral("Pixel Size"),
                     QString::number(pixelSize->width()) + QStringLiteral(" \u00D7 ") + QString::number(pixelSize->height())});
    if (asset.duration > 0)
        rows.append({QStringLiteral("Duration"), formatDuration(asset.duration)});
    if (frameRate && *frameRate > 0)
        rows.append({QStringLiteral("Frame Rate"), withTwoDecimals(*frameRate) + QStringLiteral(" fps")});
    // Limited to assets previewed as video, which includes mov and mp4 stickers; for other kinds a
    // known answer is left out.
    if (hasAudioTrack && visualPreviewKind(asset) == VisualPreviewKind::video)
        rows.append({QStringLiteral("Audio Track"), *hasAudioTrack ? QStringLiteral("Yes") : QStringLiteral("No")});
    if (asset.type == AssetModelType::audio && audio) {
        if (audio->sampleRate && *audio->sampleRate > 0)
            rows.append({QStringLiteral("Sample Rate"), QString::number(qint64(std::llround(*audio->sampleRate))) +
                                                            QStringLiteral(" Hz")});
        if (audio->channels && *audio->channels > 0)
            rows.append({QStringLiteral("Channels"), QString::number(*audio->channels)});
        if (audio->bitRate && *audio->bitRate > 0)
            rows.append({QStringLiteral("Bitrate"), formatBitrate(*audio->bitRate)});
    }
    if (const auto size = resolvedFileSize(asset))
        rows.append({QStringLiteral("File Size"),
                     formatFileByteCount(*size)});
    if (const auto mime = resolvedMimeType(asset))
        rows.append({QStringLiteral("MIME"), *mime});
    return rows;
}

// Turns away remote addresses, directories and files that do not exist. Symbolic links are
// resolved, so the tools get the path of the real file.
std::optional<QString> readablePath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile())
        return std::nullopt;
    return file.canonicalFilePath();
}

QCoro::Task<std::optional<VideoFacts>> loadVideoMetadata(QUrl url, CancellationToken token)
{
    QCoro::Task<std::optional<QByteArray>> probing = probeReport(url, token);
    const auto report = co_await std::move(probing);
    // Nothing means that no report could be had. A report without usable streams still gives a
    // result, with its fields unset.
    co_return report ? std::optional(videoFactsFromProbeReport(*report)) : std::nullopt;
}

QCoro::Task<std::optional<AudioMetadata>> loadAudioMetadata(QUrl url, CancellationToken token)
{
    QCoro::Task<std::optional<QByteArray>> probing = probeReport(url, token);
    const auto report = co_await std::move(probing);
    co_return report ? std::optional(audioFactsFromProbeReport(*report)) : std::nullopt;
}

QCoro::Task<std::optional<QSize>> loadImagePixelSize(QUrl url, CancellationToken token)
{
    const auto path = readablePath(url);
    if (!path)
        co_return std::nullopt;
    // File reading and header parsing run on the blocking executor, so a slow disk does not hold
    // up the interface. The lambda carries its own copy of the path and touches no widget.
    QCoro::Task<std::optional<QSize>> reading = BlockingExecutor::shared().runBlocking(
        [path = *path]() -> std::optional<QSize> {
            // A file the bounded read does not deliver, for instance one over the limit, leaves
            // the size unknown.
            const auto bytes = BoundedFile::readIfReadable(path, imageFileLimit);
            return bytes ? imagePixelSize(*bytes) : std::nullopt;
        },
        token);
    co_return co_await std::move(reading);
}

} // namespace AttachmentPreviewFacts

AttachmentHoverPreview::AttachmentHoverPreview(AssetModel asset, QWidget *parent)
    : QFrame(parent), m_asset(std::move(asset))
{
    using namespace AttachmentPreviewFacts;
    setFixedWidth(previewWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *symbol = chatViewLabel(symbolGlyph(attachmentSymbolName(m_asset.type)), 13, QFont::DemiBold,
                                   SystemColors::secondaryText());
    header->addWidget(symbol);
    // One line, a long name cut in the middle so that its extension stays.
    QLabel *name = chatViewLabel(QString(), 12, QFont::DemiBold, SystemColors::primaryText());
    name->setObjectName(QStringLiteral("previewName"));
    // The visible text may be shortened, so assistive tools are given the full name.
    name->setAccessibleName(m_asset.displayFileName());
    name->setMinimumWidth(0);
    // The label's own text must not ask for width, as the panel's width is fixed.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The room for the name is the panel's width less the two margins of 10, the symbol and the
    // gap after it.
    const double nameWidth = previewWidth - 20 - symbol->sizeHint().width() - header->spacing();
    name->setText(QFontMetricsF(name->font()).elidedText(m_asset.displayFileName(), Qt::ElideMiddle, nameWidth));
    header->addWidget(name, 1);
    column->addLayout(header);
    // Assets without a visual kind get no picture area, and the pointer stays unset; loadPreview
    // tests the same condition before using it.
    if (visualPreviewKind(m_asset) != VisualPreviewKind::none) {
        m_previewArea = new AttachmentPreviewArea(attachmentSymbolName(m_asset.type), this);
        column->addWidget(m_previewArea);
    }
    m_spinner = new SpinnerView(14, SystemColors::secondaryText(), this); // the small system indicator's grey
    column->addWidget(m_spinner, 0, Qt::AlignLeft);
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(4);
    column->addLayout(m_rowsColumn);
    // Started last, because for an asset with nothing to await, such as plain text, the coroutine
    // can run straight through to showRows, which needs the spinner and the rows column.
    m_tasks.start([this] { return loadPreview(); });
}

AttachmentHoverPreview::~AttachmentHoverPreview() = default;

// Metadata is read first and has priority; probing just fills what is still unknown. The rows are
// built once, at the end, so the spinner stays until all facts and the thumbnail are in. A failed
// probe or thumbnail does not stop the rows from appearing.
QCoro::Task<> AttachmentHoverPreview::loadPreview()
{
    using namespace AttachmentPreviewFacts;
    const CancellationToken token = m_tasks.token();
    const QUrl url = m_asset.playbackFileURL();
    auto pixelSize = metadataPixelSize(m_asset);
    auto frameRate = metadataFrameRate(m_asset);
    auto hasAudio = metadataHasAudioTrack(m_asset);
    const VisualPreviewKind kind = visualPreviewKind(m_asset);
    if (kind == VisualPreviewKind::video) {
        QCoro::Task<std::optional<VideoFacts>> probing = loadVideoMetadata(url, token);
        const auto probed = co_await std::move(probing);
        if (probed) {
            // Width and height are taken as a pair, so a size from metadata is not mixed with one
            // from the probe.
            if (!pixelSize && probed->width && probed->height)
                pixelSize = QSize(*probed->width, *probed->height);
            if (!frameRate)
                frameRate = probed->frameRate;
            if (!hasAudio)
                hasAudio = probed->hasAudioTrack;
        }
    } else if (kind == VisualPreviewKind::image && !pixelSize) {
        // An image whose metadata already gives a size is not opened here.
        QCoro::Task<std::optional<QSize>> reading = loadImagePixelSize(url, token);
        pixelSize = co_await std::move(reading);
    }
    std::optional<AudioMetadata> audio;
    // Audio has no visual kind, so neither branch above ran for it.
    if (m_asset.type == AssetModelType::audio) {
        QCoro::Task<std::optional<AudioMetadata>> probing = loadAudioMetadata(url, token);
        audio = co_await std::move(probing);
    }
    // The generator reads only regular files itself, so it is always asked and awaited.
    if (kind != VisualPreviewKind::none) {
        QCoro::Task<std::optional<QImage>> making =
            AssetThumbnailGenerator::shared()->thumbnail(m_asset, QSizeF(thumbnailRequestSize), nullptr, token);
        const auto thumbnail = co_await std::move(making);
        // The wait may have ended because the panel is going away, so its widgets and members are
        // left alone.
        if (token.isCancelled())
            co_return;
        if (thumbnail && !thumbnail->isNull()) {
            m_thumbnail = *thumbnail;
            m_previewArea->setThumbnail(m_thumbnail);
        }
    }
    // Covers the kinds that skipped the thumbnail and so have not been checked since their last
    // wait. Nothing below suspends, so the answer holds until the rows are shown.
    if (token.isCancelled())
        co_return;
    m_rows = makeMetadataRows(m_asset, pixelSize, frameRate, hasAudio, audio);
    showRows();
}

// Appends to the column without clearing it, so it must run once per panel; loadPreview calls it
// as its last step.
void AttachmentHoverPreview::showRows()
{
    m_spinner->hide();
    for (const AttachmentMetadataRow &row : std::as_const(m_rows)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel *label = chatViewLabel(row.label, textStylePixelSize(TextStyle::caption2), QFont::Normal,
                                      SystemColors::secondaryText());
        // A shared minimum width lines up the values in a column as long as the labels fit in it.
        label->setMinimumWidth(70);
        line->addWidget(label, 0, Qt::AlignTop);
        // At most two lines: a longer value ends its second line with "…".
        auto *value = new LineCappedLabel(row.value, 2, this);
        value->setObjectName(QStringLiteral("previewValue"));
        QFont valueFont = value->font();
        valueFont.setPixelSize(textStylePixelSize(TextStyle::caption));
        value->setFont(valueFont);
        QPalette ink = value->palette();
        ink.setColor(QPalette::WindowText, SystemColors::primaryText());
        value->setPalette(ink);
        value->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        line->addWidget(value, 1);
        m_rowsColumn->addLayout(line);
    }
    // Set before the signal, so a listener that asks during the signal already finds the panel
    // finished.
    m_hasFinished = true;
    emit loaded();
}

} // namespace quorvel
