/*
 * Shows one asset in a black view: a fitted still, a playing preview, or a centred message. The
 * constructor decodes stills at once, whereas a player is made only when the view is shown, so
 * until then playable assets have a spinner, with the file name under it for a sound. plays()
 * separates the two paths and is asked again at each showing. The player and its controls are
 * child widgets over the painted background, and the resize handler places them along with the
 * spinner. Painting reads the same state that content() reports: the image, the message and
 * whether a player exists.
 */
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"

#include "platform/composition/MutableComposition.h"
#include "platform/media/BoundedImage.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "Quorvel/editor/ui/player/PlayerTransportControls.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TextStyles.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace quorvel {

namespace {

constexpr int placeholderSpacing = 8;
// The platform's regular indeterminate progress indicator, and its gap above a sound's name.
constexpr int spinnerDiameter = 32;
constexpr int audioStackSpacing = 20;

// Only the part after the last dot counts, lowercased: "a.b.WebM" gives "webm", and a name without
// a dot gives an empty string.
QString stickerExtensionOf(const QString &path)
{
    QString extension = QFileInfo(path).suffix().toLower();
    while (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    while (extension.endsWith(QLatin1Char('.')))
        extension.chop(1);
    return extension;
}

// Returns null only when the file cannot be opened. A file with just one kind of track gives a
// composition with just that track, and a failed insertion is ignored, so the item is still
// returned.
std::shared_ptr<PlayerItem> previewItemFor(const QString &path)
{
    const auto asset = MediaAsset::open(path);
    if (!asset)
        return nullptr;
    auto composition = std::make_shared<MutableComposition>();
    // Picture and sound are both inserted over this one range at time zero, which keeps them
    // aligned.
    const CompositionTimeRange whole{CompositionTime::zero(), CompositionTime::fromSeconds(asset.value()->durationSeconds())};
    if (const auto video = CompositionSourceTrack::video(*asset.value())) {
        MutableCompositionTrack *track = composition->addMutableTrack(CompositionMediaType::video);
        // Played without a video composition, the track's own turn keeps a phone's clip upright.
        track->setPreferredTransform(video->preferredTransform);
        (void)track->insertTimeRange(whole, *video, CompositionTime::zero());
    }
    if (const auto audio = CompositionSourceTrack::audio(*asset.value()))
        (void)composition->addMutableTrack(CompositionMediaType::audio)->insertTimeRange(whole, *audio, CompositionTime::zero());
    return std::make_shared<PlayerItem>(std::move(composition));
}

} // namespace

AssetPlayerView::AssetPlayerView(QUrl assetURL, AssetModelType assetType, QWidget *parent)
    : QWidget(parent), m_assetURL(std::move(assetURL)), m_assetType(assetType)
{
    setMinimumSize(480, 360);
    setMaximumSize(1280, 960);
    setAutoFillBackground(false);
    prepareStill();
    if (plays(m_assetType, m_assetURL.toLocalFile())) {
        // Until the first showing makes the player.
        m_spinner = new SpinnerView(spinnerDiameter, Qt::white, this);
        layOutSpinner();
    }
}

// The player is held by shared pointer, so dropping this reference need not end it; pausing stops
// the playback explicitly.
AssetPlayerView::~AssetPlayerView()
{
    if (m_player)
        m_player->pause();
}

// The path matters only for stickers. Video and audio answer true even when the file is missing or
// unreadable.
bool AssetPlayerView::plays(AssetModelType type, const QString &path)
{
    if (type == AssetModelType::video || type == AssetModelType::audio)
        return true;
    return type == AssetModelType::sticker
           && FileExtensionClassifier::videoStickerExtensions().contains(stickerExtensionOf(path));
}

std::optional<QImage> AssetPlayerView::loadPreviewImage(const QString &path)
{
    // A pipe or device named like a picture would block or never end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    // Any picture the process's one decode ceiling admits: the preview sets no smaller bound.
    QImageReader reader(path);
    // Applies the orientation stored in the picture, so it has to be set before read().
    reader.setAutoTransform(true);
    // Asked before read(), so a refused picture is never decoded here.
    if (!BoundedImage::admitsDecode(reader, BoundedImage::processAllocationCeilingMegabytes))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Leaves either m_image or m_message set for an asset that does not play, and neither for one that
// does. content() and paintEvent() rely on that.
void AssetPlayerView::prepareStill()
{
    const QString path = m_assetURL.toLocalFile();
    switch (m_assetType) {
    case AssetModelType::video:
    case AssetModelType::audio:
        return;
    case AssetModelType::image:
        showStill(path, QStringLiteral("Could not load image"));
        return;
    case AssetModelType::sticker: {
        if (plays(m_assetType, path))
            return;
        // The extension picks only the wording of a failure. A sticker with an unlisted extension
        // is still tried and is shown if it decodes.
        const QString failure = FileExtensionClassifier::stickerImageExtensions().contains(stickerExtensionOf(path))
                                    ? QStringLiteral("Could not load sticker image")
                                    : QStringLiteral("Unsupported sticker format");
        showStill(path, failure);
        return;
    }
    case AssetModelType::text:
    case AssetModelType::subtitle:
    case AssetModelType::caption:
        m_message = QStringLiteral("Unsupported AssetModel Type");
        return;
    }
}

void AssetPlayerView::showStill(const QString &path, const QString &failure)
{
    m_image = loadPreviewImage(path);
    if (!m_image)
        m_message = failure;
}

// With neither image nor message the asset is a playable one: loading before the first showing,
// player from then on, even if its file could not be opened.
AssetPlayerView::Content AssetPlayerView::content() const
{
    if (m_image)
        return Content::image;
    if (!m_message.isEmpty())
        return Content::message;
    return m_player ? Content::player : Content::loading;
}

void AssetPlayerView::startPlayback()
{
    if (!plays(m_assetType, m_assetURL.toLocalFile()))
        return;
    // Each showing starts a new player from the beginning; the earlier one goes.
    if (m_player)
        m_player->pause();
    // If no item can be built the player stays empty, yet it is still installed and the spinner
    // still goes.
    m_player = std::make_shared<SoftwarePlayer>();
    if (auto item = previewItemFor(m_assetURL.toLocalFile()))
        m_player->replaceCurrentItem(std::move(item));
    // Made once and kept for later showings, which only swap the player inside them.
    if (!m_playerView) {
        m_playerView = new PlayerView(nullptr, this);
        m_controls = new PlayerTransportControls(this);
    }
    m_playerView->setPlayer(m_player);
    m_controls->setPlayer(m_player);
    layOutPlayer();
    // Children created while their parent is already visible stay hidden until shown explicitly.
    m_playerView->show();
    m_controls->show();
    // The controls overlap the picture as siblings, so they must be on top to be seen and clicked.
    m_controls->raise();
    m_player->play();
    if (m_spinner)
        m_spinner->hide();
    // Repaints without the sound's name, which is drawn only while there is no player.
    update();
}

void AssetPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startPlayback();
}

// The paused player is kept but not resumed: the next showing replaces it.
void AssetPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_player)
        m_player->pause();
}

void AssetPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutSpinner();
    layOutPlayer();
}

// With a height of 360 the spinner's top is 164. For a sound whose name is 20 high it is (360 -
// 72) / 2 = 144, which puts the name at 196; paintEvent() repeats this sum, so the two must change
// together.
void AssetPlayerView::layOutSpinner()
{
    if (!m_spinner)
        return;
    // A sound's indicator stands above its name, the pair centred as one stack.
    int top = (height() - spinnerDiameter) / 2;
    if (m_assetType == AssetModelType::audio)
        top = (height() - (spinnerDiameter + audioStackSpacing + audioNameHeight())) / 2;
    m_spinner->setGeometry((width() - spinnerDiameter) / 2, top, spinnerDiameter, spinnerDiameter);
}

int AssetPlayerView::audioNameHeight()
{
    return QFontMetrics(textStyleFont(QApplication::font(), TextStyle::headline)).height();
}

// Resizes can come before the first showing. The controls are created together with the player
// view, so one check covers both.
void AssetPlayerView::layOutPlayer()
{
    if (!m_playerView)
        return;
    // The picture takes the whole view; the controls lie over its foot.
    m_playerView->setGeometry(rect());
    const int controlsHeight = m_controls->sizeHint().height();
    m_controls->setGeometry(0, height() - controlsHeight, width(), controlsHeight);
}

void AssetPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image) {
        // Small pictures are enlarged too. An 800x400 picture in a 480x360 view becomes 480x240,
        // with 60 of black above and below.
        const QSizeF fitted = QSizeF(m_image->size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, *m_image);
        return;
    }
    painter.setPen(Qt::white);
    // Must precede the general message branch, since these types always carry a message and would
    // otherwise lose their symbol.
    if (m_assetType == AssetModelType::text || m_assetType == AssetModelType::subtitle
        || m_assetType == AssetModelType::caption) {
        // The symbol over the text, 8 apart, the pair centred as one stack.
        const QFont symbolFont = textStyleFont(QApplication::font(), TextStyle::largeTitle);
        const QFont textFont = textStyleFont(QApplication::font(), TextStyle::headline);
        const int symbolHeight = QFontMetrics(symbolFont).height();
        const int textHeight = QFontMetrics(textFont).height();
        const int top = (height() - (symbolHeight + placeholderSpacing + textHeight)) / 2;
        painter.setFont(symbolFont);
        painter.drawText(QRect(0, top, width(), symbolHeight), Qt::AlignCenter, symbolGlyph(QStringLiteral("questionmark.diamond")));
        painter.setFont(textFont);
        painter.drawText(QRect(0, top + symbolHeight + placeholderSpacing, width(), textHeight), Qt::AlignCenter, m_message);
        return;
    }
    if (!m_message.isEmpty()) {
        painter.setFont(textStyleFont(QApplication::font(), TextStyle::body));
        painter.drawText(rect(), Qt::AlignCenter, m_message);
        return;
    }
    if (!m_player && m_assetType == AssetModelType::audio) {
        const QFont font = textStyleFont(QApplication::font(), TextStyle::headline);
        const int nameHeight = audioNameHeight();
        const int top = (height() - (spinnerDiameter + audioStackSpacing + nameHeight)) / 2 + spinnerDiameter + audioStackSpacing;
        painter.setFont(font);
        // One line: a long name ends in an ellipsis.
        const QString name = QFontMetrics(font).elidedText(m_assetURL.fileName(), Qt::ElideRight, width());
        painter.drawText(QRect(0, top, width(), nameHeight), Qt::AlignCenter, name);
    }
}

} // namespace quorvel
