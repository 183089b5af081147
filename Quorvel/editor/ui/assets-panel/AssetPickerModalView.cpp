/*
 * Builds a picker with a search field, track chips and a self-painted list on the left and a
 * player on the right. Tracked store writes, typing and chip clicks lead to refresh(), which
 * derives the lists anew; reconcileSelection() then replaces the selected and hovered assets with
 * their current records, or drops them when they are no longer listed. Pointer events on the list
 * set the hovered and selected asset, and updatePreview() picks which one plays, the hovered one
 * first. A choice or a cancel leaves through the coordinator.
 */
#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The dark fill of the search field, the chips and the empty preview.
QColor pickerFieldFill()
{
    return QColor::fromRgbF(0.1f, 0.11f, 0.13f);
}

QColor pickerBadgeBlue(double opacity)
{
    return SystemColors::withOpacity(SystemColors::blue(), opacity);
}

QLabel *pickerLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel would otherwise guess the format, and a track name that looks like markup, shown in
    // the empty state's subtitle, would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QFont pickerSystemFont(double size, QFont::Weight weight = QFont::Normal)
{
    return Theme::font({size, weight});
}

// Keeps the order of the assets, so comparing two results in storeChanged() also notices a
// reordering.
QList<QUuid> pickerAssetKeys(const QList<AssetModel> &assets)
{
    QList<QUuid> keys;
    keys.reserve(assets.size());
    for (const AssetModel &asset : assets)
        keys.append(asset.assetKey);
    return keys;
}

} // namespace

// ---- A track filter chip ---------------------------------------------------------------------

class AssetPickerModalView::FilterChip : public QAbstractButton {
public:
    // A filter of nullopt belongs to the chip that shows every track. The frame callback answers
    // true for as long as the crossfade has not settled.
    FilterChip(const QString &title, std::optional<QString> filter, QWidget *parent)
        : QAbstractButton(parent), m_filter(std::move(filter)),
          m_frames(new FrameTicker(this, [this] { return !m_selection.isSettled(); }))
    {
        setText(title);
    }
    const std::optional<QString> &filter() const { return m_filter; }
    // A chip made selected shows so at once; a choice among shown chips crossfades them.
    void setSelected(bool selected, bool animated)
    {
        // rebuildChips() sets the state of the chips on every refresh, so without this return an
        // unchanged chip would have its running fade restarted or cut short.
        if (m_selected == selected)
            return;
        m_selected = selected;
        if (animated) {
            transition(m_selection, selected ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, chipFadeSeconds});
            m_frames->kick();
        } else {
            m_selection.set(selected ? 1.0 : 0.0);
        }
        // The title turns DemiBold when selected, which changes the width sizeHint() reports, so
        // the layout has to ask again.
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        // Leaves 10 on the left and right of the title and 4 above and below it. The measuring
        // font follows the selected state, as in painting.
        const QFontMetrics metrics(titleFont());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // One progress value drives border, fill and text together. At 0 the border has alpha
        // int(255 * 0.09) = 22 over the dark fill; at 1 the border is gone and the fill is the
        // accent colour.
        const double shown = std::clamp(m_selection.value(), 0.0, 1.0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a unit inwards, so that the border's pen of width 1 stays within the widget instead
        // of being cut in half at its edge.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.09 * (1.0 - shown))), 1));
        painter.setBrush(mixed(pickerFieldFill(), SystemColors::accent(), shown));
        painter.drawPath(continuousRoundedRect(shape, 6));
        painter.setFont(titleFont());
        painter.setPen(mixed(SystemColors::primaryText(), QColor(Qt::white), shown));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr double chipFadeSeconds = 0.15;

    // Blends each channel in a straight line, alpha included: from 0.2 to 0.6 at an amount of 0.5
    // gives 0.4. The amount has to lie within 0 to 1, which the clamp in paintEvent() ensures, or
    // a channel could leave the range fromRgbF() accepts.
    static QColor mixed(const QColor &from, const QColor &to, double amount)
    {
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                                float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                                float(from.blueF() + (to.blueF() - from.blueF()) * amount),
                                float(from.alphaF() + (to.alphaF() - from.alphaF()) * amount));
    }
    QFont titleFont() const { return pickerSystemFont(11, m_selected ? QFont::DemiBold : QFont::Normal); }

    std::optional<QString> m_filter;
    bool m_selected = false;
    AnimatedValue m_selection;
    FrameTicker *m_frames;
};

// ---- The list as it was, fading out over the new one after a chip is chosen ------------------

class AssetPickerModalView::ListFadeOverlay : public QWidget {
public:
    explicit ListFadeOverlay(QWidget *parent)
        : QWidget(parent), m_frames(new FrameTicker(this, [this] { return step(); }))
    {
        // Rows under the fading picture keep receiving the pointer, so the new list can be used
        // before the fade has ended.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Covers the list with how it looked and fades that out, so that rows leave and arrive
    // with the chip's own ease.
    void start(QPixmap before)
    {
        m_before = std::move(before);
        setGeometry(parentWidget()->rect());
        // Back to full cover first, so a chip chosen during a running fade starts with the new
        // picture opaque instead of at the opacity the old one had reached.
        m_opacity.set(1.0);
        transition(m_opacity, 0.0, KitTiming{KitCurve::easeInOut, fadeSeconds});
        // A transition that has settled at once leaves nothing to fade, so the overlay is not
        // brought up for it.
        if (m_opacity.isSettled())
            return;
        raise();
        show();
        m_frames->kick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(std::clamp(m_opacity.value(), 0.0, 1.0));
        painter.drawPixmap(0, 0, m_before);
    }

private:
    static constexpr double fadeSeconds = 0.15;

    bool step()
    {
        if (!m_opacity.isSettled())
            return true;
        hide();
        // Lets go of the picture as soon as it has faded out, so the image of the whole list area
        // is not held between filter changes.
        m_before = QPixmap();
        return false;
    }

    QPixmap m_before;
    AnimatedValue m_opacity{0.0};
    FrameTicker *m_frames;
};

// ---- The list of candidates, painted row by row as they scroll into view ----------------------

class AssetPickerModalView::AssetRowList : public QWidget {
public:
    explicit AssetRowList(AssetPickerModalView &picker) : m_picker(picker)
    {
        // Without tracking, move events would come only while a button is held, and the hover
        // preview needs them with no button pressed.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    void reload()
    {
        // The full height of the rows is what gives the scroll area its range, although
        // paintEvent() draws only the exposed ones. An empty list keeps a height of 1.
        setFixedHeight(std::max(1, int(m_picker.m_filteredAssets.size()) * rowHeight));
        // The pointer may now be over another row than the one it entered.
        if (m_pointerKey && keyAt(mapFromGlobal(QCursor::pos())) != m_pointerKey)
            m_pointerKey.reset();
        update();
    }
    std::optional<qsizetype> rowAt(QPoint position) const
    {
        // The check on y has to come before the division: integer division truncates toward zero,
        // so a y of -1 would otherwise count as row 0.
        if (position.x() < 0 || position.x() >= width() || position.y() < 0)
            return std::nullopt;
        const qsizetype row = position.y() / rowHeight;
        if (row >= m_picker.m_filteredAssets.size())
            return std::nullopt;
        return row;
    }
    std::optional<QUuid> keyAt(QPoint position) const
    {
        const auto row = rowAt(position);
        return row ? std::optional(m_picker.m_filteredAssets[*row].assetKey) : std::nullopt;
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const std::optional<QUuid> key = keyAt(event->position().toPoint());
        // Moves within one row end here, so the picker hears of a hover only when the asset under
        // the pointer changes.
        if (key == m_pointerKey)
            return;
        // Leaving one row and entering the next, in that order.
        if (const std::optional<QUuid> left = std::exchange(m_pointerKey, key))
            m_picker.leaveRow(*left);
        if (key)
            m_picker.setHoveredAsset(m_picker.m_filteredAssets[*rowAt(event->position().toPoint())]);
    }
    void leaveEvent(QEvent *) override
    {
        // Covers the pointer going straight to another widget, where no further move event reaches
        // the list. The key is cleared before the picker is called.
        if (const std::optional<QUuid> left = std::exchange(m_pointerKey, std::nullopt))
            m_picker.leaveRow(*left);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Remembers the asset and not the row number, so when the list changes between press and
        // release, another asset that slid into the same place is not selected. A press of another
        // button forgets the pending one.
        m_pressedKey = event->button() == Qt::LeftButton ? keyAt(event->position().toPoint()) : std::nullopt;
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const std::optional<QUuid> pressed = std::exchange(m_pressedKey, std::nullopt);
        if (event->button() != Qt::LeftButton || !pressed)
            return;
        const auto row = rowAt(event->position().toPoint());
        // A click is a press and release on the same row.
        if (row && m_picker.m_filteredAssets[*row].assetKey == *pressed)
            m_picker.select(m_picker.m_filteredAssets[*row]);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QList<AssetModel> &assets = m_picker.m_filteredAssets;
        // Only rows touching the exposed area are painted, so the cost follows what is visible and
        // not the length of the list.
        const qsizetype first = std::max(0, event->rect().top() / rowHeight);
        // For an empty list this is -1, and the loop below does not run.
        const qsizetype last = std::min<qsizetype>(assets.size() - 1, event->rect().bottom() / rowHeight);
        for (qsizetype row = first; row <= last; ++row)
            paintRow(painter, assets[row], QRect(0, int(row) * rowHeight, width(), rowHeight));
    }

private:
    void paintRow(QPainter &painter, const AssetModel &asset, const QRect &frame) const
    {
        if (m_picker.m_hoveredAsset && m_picker.m_hoveredAsset->assetKey == asset.assetKey)
            painter.fillRect(frame, SystemColors::selectedControl());
        const QRect content = frame.adjusted(12, 8, -12, -8);
        painter.setPen(SystemColors::secondaryText());
        painter.setFont(pickerSystemFont(14));
        painter.drawText(QRect(content.left(), content.top(), 20, content.height()), Qt::AlignCenter,
                         symbolGlyph(AssetGridItemView::symbolName(asset.type)));

        // In a row that starts at x = 0 the text begins at 12 + 20 + 8 = 40: the margin, the
        // symbol's column and the gap.
        const int textLeft = content.left() + 20 + 8;
        const QFont nameFont = pickerSystemFont(13);
        const QFontMetrics nameMetrics(nameFont);
        painter.setFont(nameFont);
        painter.setPen(SystemColors::primaryText());
        const QRect nameLine(textLeft, content.top(), content.right() - textLeft, nameMetrics.height());
        painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(asset.displayFileName(), Qt::ElideRight, nameLine.width()));

        int x = textLeft;
        // QRect::bottom() is the last line inside the rectangle, so the 1 steps past it and the 2
        // is the gap under the name.
        const int detailTop = nameLine.bottom() + 1 + 2;
        // A duration of zero, below zero or NaN fails this test; the row then shows no time and
        // its badges start at the name's left edge.
        if (asset.duration > 0) {
            const QFont captionFont = textStyleFont(QApplication::font(), TextStyle::caption);
            const QString duration = durationText(asset.duration);
            painter.setFont(captionFont);
            painter.setPen(SystemColors::secondaryText());
            const int width = QFontMetrics(captionFont).horizontalAdvance(duration);
            painter.drawText(QRect(x, detailTop, width, QFontMetrics(captionFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                             duration);
            x += width + 4;
        }
        const QFont badgeFont = pickerSystemFont(9, QFont::Medium);
        const QFontMetrics badgeMetrics(badgeFont);
        painter.setFont(badgeFont);
        // An asset placed on no track has no entry, and value() then gives an empty list, so no
        // badge is drawn. The names arrive already sorted from trackNamesByAssetKey().
        for (const QString &track : m_picker.m_trackNamesByAssetKey.value(asset.assetKey)) {
            const QRect badge(x, detailTop, badgeMetrics.horizontalAdvance(track) + 10, badgeMetrics.height() + 4);
            QPainterPath shape;
            shape.addPath(continuousRoundedRect(QRectF(badge), 4));
            painter.fillPath(shape, pickerBadgeBlue(0.12));
            painter.setPen(pickerBadgeBlue(0.85));
            painter.drawText(badge, Qt::AlignCenter, track);
            // right() is the last column inside the badge: one at x = 40 with a width of 30 has
            // its right at 69, so the next starts at 74, leaving a gap of 4.
            x = badge.right() + 1 + 4;
        }
    }

    // The rows are read straight from the picker's m_filteredAssets and not copied, so reload()
    // has to follow a change of that list for height and pointer row to fit it.
    AssetPickerModalView &m_picker;
    std::optional<QUuid> m_pointerKey;
    std::optional<QUuid> m_pressedKey;
};

// ---- Derived lists -----------------------------------------------------------------------------

QHash<QUuid, QStringList> AssetPickerModalView::trackNamesByAssetKey(const QList<TrackRowModel> &tracks)
{
    // A set per asset, so several segments on one track, or on tracks sharing a name, yield that
    // name once.
    QHash<QUuid, QSet<QString>> names;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey)
                names[*segment.assetKey].insert(track.trackName);
    QHash<QUuid, QStringList> sorted;
    for (auto entry = names.constBegin(); entry != names.constEnd(); ++entry) {
        QStringList list(entry.value().begin(), entry.value().end());
        // Hash order is arbitrary, so the names are sorted to keep the badges in the same places.
        // QString's plain comparison goes by character code, which puts "V10" before "V2".
        std::sort(list.begin(), list.end());
        sorted.insert(entry.key(), list);
    }
    return sorted;
}

QStringList AssetPickerModalView::availableTrackNames(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks,
                                                      std::optional<AssetModelType> assetType)
{
    // Stays empty when no type is asked for, since the lookup below is then skipped.
    QHash<QUuid, AssetModelType> typeByKey;
    if (assetType)
        for (const AssetModel &asset : assets)
            typeByKey.insert(asset.assetKey, asset.type);
    QSet<QString> names;
    for (const TrackRowModel &track : tracks) {
        for (const SegmentModel &segment : track.segments) {
            if (!segment.assetKey)
                continue;
            // With a type set, a segment counts only if its asset is in the list and of that type.
            // Without one, any segment with an asset key makes its track count, even if the asset
            // is not listed.
            if (assetType) {
                const auto type = typeByKey.constFind(*segment.assetKey);
                if (type == typeByKey.constEnd() || *type != *assetType)
                    continue;
            }
            names.insert(track.trackName);
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<AssetModel> AssetPickerModalView::filteredAssets(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks,
                                                       std::optional<AssetModelType> assetType,
                                                       const std::optional<QString> &trackFilter, const QString &searchText)
{
    // "onTrack" collects assets on tracks with the chosen name, "placed" those on any track. Both
    // are needed only with a filter, so without one the tracks are not walked.
    QSet<QUuid> onTrack;
    QSet<QUuid> placed;
    if (trackFilter) {
        for (const TrackRowModel &track : tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.assetKey) {
                    placed.insert(*segment.assetKey);
                    if (track.trackName == *trackFilter)
                        onTrack.insert(*segment.assetKey);
                }
    }
    const QString query = searchText.toLower();
    QList<AssetModel> kept;
    for (const AssetModel &asset : assets) {
        if (assetType && asset.type != *assetType)
            continue;
        if (trackFilter) {
            const bool unused = *trackFilter == unusedTrackFilter;
            // An asset placed only on "V1" passes the filter "V1" and is dropped by "V2" and by
            // the unused filter; one placed nowhere passes only the unused filter.
            if (unused ? placed.contains(asset.assetKey) : !onTrack.contains(asset.assetKey))
                continue;
        }
        // Name and query are both lower-cased, so case does not matter. An empty query skips the
        // test.
        if (!query.isEmpty() && !Text::containsCharacters(asset.displayFileName().toLower(), query))
            continue;
        kept.append(asset);
    }
    // The assets keep the order they came in, so the rows follow the project's own list.
    return kept;
}

QHash<QUuid, QStringList> AssetPickerModalView::trackNamesByAsset(const EditorStore &store)
{
    return trackNamesByAssetKey(store.tracks());
}

QStringList AssetPickerModalView::availableTrackNames(const EditorStore &store, std::optional<AssetModelType> assetType)
{
    return availableTrackNames(store.assetList().assets(), store.tracks(), assetType);
}

// Without a track filter or search text, so the type alone decides.
QList<AssetModel> AssetPickerModalView::filteredAssets(const EditorStore &store, std::optional<AssetModelType> assetType)
{
    return filteredAssets(store.assetList().assets(), store.tracks(), assetType, std::nullopt, QString());
}

QString AssetPickerModalView::durationText(double seconds)
{
    // Whole seconds up to a day's worth of hours many times over; beyond that, or for what is no
    // number at all, the plain seconds text.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 1e9)
        return formatFixed(seconds, 2) + QStringLiteral(" sec");
    // Rounds to the nearest second, halves upwards here: 59.5 gives 60 and reads 01:00. The range
    // check above has to come first, because llround() has no defined result for NaN or values too
    // large for it.
    const qint64 total = std::llround(seconds);
    const qint64 hours = total / 3600;
    // For 3725.4 s the total is 3725, which splits into 1 hour, 2 minutes and 5 seconds and reads
    // 01:02:05.
    const qint64 minutes = (total % 3600) / 60;
    const qint64 rest = total % 60;
    // Pads to two digits but cuts nothing, so 100 hours keep their three digits.
    const auto field = [](qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    QString text = field(minutes) + QLatin1Char(':') + field(rest);
    // Hours are decided on the rounded total, so 3599.5 s reads an hour and never wraps to 00:00.
    if (total >= 3600)
        text.prepend(field(hours) + QLatin1Char(':'));
    return text;
}

// ---- The picker ------------------------------------------------------------------------------

AssetPickerModalView::AssetPickerModalView(EditorStore &store, AssetPickerCoordinator *coordinator,
                                           std::optional<AssetModelType> assetType, TestingHook *testingHook, QWidget *parent)
    : QWidget(parent), m_store(store), m_storeAlive(&store), m_coordinator(coordinator), m_assetType(assetType),
      m_testingHook(testingHook)
{
    setFixedSize(fixedSize);
    // Has to run before refresh(), which uses the chip bar, the rows, the empty labels and the
    // stack made here.
    buildLayout();
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("_assetInvalidationToken") || field == QLatin1String("tracks"))
            storeChanged();
    });
    // The state that storeChanged() compares with, so the first write after construction counts as
    // a move only if keys or tracks really differ.
    m_lastAssetKeys = pickerAssetKeys(m_store.assetList().assets());
    m_lastTracks = m_store.tracks();
    refresh();
}

AssetPickerModalView::AssetPickerModalView(EditorStore &store, std::shared_ptr<AssetPickerCoordinator> coordinator,
                                           std::optional<AssetModelType> assetType, TestingHook *testingHook, QWidget *parent)
    : AssetPickerModalView(store, coordinator.get(), assetType, testingHook, parent)
{
    // The delegated constructor has already taken the raw pointer. Holding the shared one keeps
    // the coordinator alive as long as the picker.
    m_ownedCoordinator = std::move(coordinator);
}

AssetPickerModalView::~AssetPickerModalView()
{
    // The hook's functions capture this picker, so they must not outlive it.
    if (m_testingHook)
        m_testingHook->clear();
    // The preview's player may let queued work run as it ends; a store change then finds no picker.
    if (m_storeAlive)
        disconnect(&m_store, nullptr, this, nullptr);
    // Deleted here, while the picker's members still exist. As a child widget the player would
    // otherwise go in QWidget's destructor, after those members are gone. With no player the
    // pointer is null and nothing happens.
    delete m_previewPlayer.data();
}

void AssetPickerModalView::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(pickerLabel(QStringLiteral("Select Asset"), textStyleFont(QApplication::font(), TextStyle::headline),
                                  SystemColors::primaryText(), this));
    header->addStretch(1);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // In a dialog an auto-default button can be triggered by Return, so typing Return in the
    // search field could cancel the picker.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    header->addWidget(cancelButton);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(SystemColors::separator(), this));

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    column->addLayout(body, 1);

    auto *left = new QWidget(this);
    left->setFixedWidth(leftColumnWidth);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);

    auto *searchBox = new QFrame(left);
    searchBox->setObjectName(QStringLiteral("assetPickerSearchField"));
    ContinuousPlate::under(searchBox, pickerFieldFill(), 6);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(pickerLabel(symbolGlyph(QStringLiteral("magnifyingglass")), pickerSystemFont(13),
                                     SystemColors::secondaryText(), searchBox));
    m_searchField = new QLineEdit(searchBox);
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Search assets..."));
    m_searchField->setStyleSheet(QStringLiteral("background: transparent;"));
    searchRow->addWidget(m_searchField, 1);
    // textEdited comes only from the user's typing and not from setText(), so setSearchText() can
    // write to the field without being called again.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) { setSearchText(text); });
    auto *searchPadding = new QVBoxLayout;
    searchPadding->setContentsMargins(12, 12, 12, 12);
    searchPadding->addWidget(searchBox);
    leftColumn->addLayout(searchPadding);

    m_chipBar = new QScrollArea(left);
    m_chipBar->setFrameShape(QFrame::NoFrame);
    m_chipBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipBar->setWidgetResizable(true);
    m_chipRow = new QWidget;
    auto *chipLayout = new QHBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(16, 6, 16, 6);
    chipLayout->setSpacing(6);
    // The closing stretch keeps the chips to the left. It has to stay the last item, because
    // rebuildChips() inserts just before it.
    chipLayout->addStretch(1);
    m_chipBar->setWidget(m_chipRow);
    leftColumn->addWidget(m_chipBar);
    leftColumn->addWidget(new HairlineDivider(SystemColors::separator(), left));

    auto *listArea = new QWidget(left);
    m_listStack = new QStackedLayout(listArea);
    m_listScroll = new QScrollArea(listArea);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listScroll->setWidgetResizable(true);
    m_rows = new AssetRowList(*this);
    m_listScroll->setWidget(m_rows);
    auto *empty = new QWidget(listArea);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto *emptySymbol = pickerLabel(symbolGlyph(QStringLiteral("photo.on.rectangle")),
                                    textStyleFont(QApplication::font(), TextStyle::largeTitle),
                                    SystemColors::secondaryText(), empty);
    m_emptyTitle = pickerLabel(QString(), textStyleFont(QApplication::font(), TextStyle::headline), SystemColors::secondaryText(), empty);
    m_emptySubtitle = pickerLabel(QString(), textStyleFont(QApplication::font(), TextStyle::caption), SystemColors::secondaryText(), empty);
    for (QLabel *label : {emptySymbol, m_emptyTitle, m_emptySubtitle}) {
        label->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addStretch(1);
    // refresh() switches by index, so the order matters: the list is page 0 and the empty state
    // page 1.
    m_listStack->addWidget(m_listScroll);
    m_listStack->addWidget(empty);
    // A child of the list area but not a page of its stack, so it can cover either page while the
    // stack switches beneath it.
    m_listFade = new ListFadeOverlay(listArea);
    leftColumn->addWidget(listArea, 1);
    body->addWidget(left);

    // The hairline standing between the list and the preview.
    auto *verticalDivider = new HairlineDivider(SystemColors::separator(), this);
    // Frees the height and pins the width to 1, so that the divider stretches from top to bottom
    // of the body.
    verticalDivider->setMinimumHeight(0);
    verticalDivider->setMaximumHeight(QWIDGETSIZE_MAX);
    verticalDivider->setFixedWidth(1);
    verticalDivider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    body->addWidget(verticalDivider);

    auto *preview = new QWidget(this);
    m_previewStack = new QStackedLayout(preview);
    m_previewPlaceholder = new QWidget(preview);
    m_previewPlaceholder->setAutoFillBackground(true);
    QPalette placeholderPalette = m_previewPlaceholder->palette();
    placeholderPalette.setColor(QPalette::Window, pickerFieldFill());
    m_previewPlaceholder->setPalette(placeholderPalette);
    auto *placeholderColumn = new QVBoxLayout(m_previewPlaceholder);
    placeholderColumn->setSpacing(16);
    placeholderColumn->addStretch(1);
    for (QLabel *label : {pickerLabel(symbolGlyph(QStringLiteral("photo.on.rectangle.angled")), pickerSystemFont(48),
                                      SystemColors::secondaryText(), m_previewPlaceholder),
                          pickerLabel(QStringLiteral("Hover or select an asset to preview"),
                                      textStyleFont(QApplication::font(), TextStyle::headline), SystemColors::secondaryText(), m_previewPlaceholder)}) {
        label->setAlignment(Qt::AlignCenter);
        placeholderColumn->addWidget(label);
    }
    placeholderColumn->addStretch(1);
    // The placeholder stays in the stack for good; players are added beside it and removed again
    // by updatePreview().
    m_previewStack->addWidget(m_previewPlaceholder);
    body->addWidget(preview, 1);
}

QWidget *AssetPickerModalView::assetList() const
{
    return m_rows;
}

// In the list widget's coordinates, and independent of scrolling. An asset that the filters hide
// gives an empty rectangle.
QRect AssetPickerModalView::rowRect(const QUuid &assetKey) const
{
    for (qsizetype row = 0; row < m_filteredAssets.size(); ++row)
        if (m_filteredAssets[row].assetKey == assetKey)
            return {0, int(row) * rowHeight, m_rows->width(), rowHeight};
    return {};
}

QList<std::pair<QString, bool>> AssetPickerModalView::chips() const
{
    QList<std::pair<QString, bool>> shown;
    // The chips exist even when the bar is hidden, so they are left out here. isHidden() follows
    // the setVisible() call in rebuildChips() and gives the same answer before the picker is on
    // screen, which isVisible() would not.
    if (m_chipBar->isHidden())
        return shown;
    for (const FilterChip *chip : m_chips)
        shown.append({chip->text(), chip->isSelected()});
    return shown;
}

std::optional<std::pair<QString, QString>> AssetPickerModalView::emptyState() const
{
    if (!m_filteredAssets.isEmpty())
        return std::nullopt;
    // The first matching reason wins, so search text goes before a chip: an empty result with both
    // set reads "No results". The unused filter is tested before the general one because it is a
    // set filter as well and would be taken for a track's name.
    if (!m_searchText.isEmpty())
        return std::pair(QStringLiteral("No results"), QStringLiteral("Try a different search term"));
    if (m_selectedTrackFilter == unusedTrackFilter)
        return std::pair(QStringLiteral("No unused assets"), QStringLiteral("All assets are placed on a track"));
    if (m_selectedTrackFilter)
        return std::pair(QStringLiteral("No assets on this track"),
                         QStringLiteral("Track \"") + *m_selectedTrackFilter + QStringLiteral("\" has no matching assets"));
    if (m_assetType)
        return std::pair(QStringLiteral("No assets available"),
                         QStringLiteral("No ") + toRaw(*m_assetType) + QStringLiteral(" assets in project"));
    return std::pair(QStringLiteral("No assets available"), QString());
}

void AssetPickerModalView::storeChanged()
{
    // Only a change in the list of keys or in the tracks moves the choice; a record changing
    // alone is shown on the next evaluation without touching it.
    const QList<QUuid> keys = pickerAssetKeys(m_store.assetList().assets());
    // Compared before the remembered lists are overwritten below, or no change would ever be
    // found.
    const bool moved = keys != m_lastAssetKeys || m_store.tracks() != m_lastTracks;
    m_lastAssetKeys = keys;
    m_lastTracks = m_store.tracks();
    // Comes before reconcileSelection(), which looks its assets up in the list made here.
    refresh();
    if (moved)
        reconcileSelection();
}

void AssetPickerModalView::refresh()
{
    const QList<AssetModel> assets = m_store.assetList().assets();
    const QList<TrackRowModel> &tracks = m_store.tracks();
    // The derived lists are set first, because the chips, the rows and the empty state below are
    // all built from them.
    m_trackNamesByAssetKey = trackNamesByAssetKey(tracks);
    m_availableTrackNames = availableTrackNames(assets, tracks, m_assetType);
    m_filteredAssets = filteredAssets(assets, tracks, m_assetType, m_selectedTrackFilter, m_searchText);
    rebuildChips();
    m_rows->reload();
    if (const auto empty = emptyState()) {
        m_emptyTitle->setText(empty->first);
        m_emptySubtitle->setText(empty->second);
        // An empty subtitle is hidden so that the column keeps no line and spacing for it.
        m_emptySubtitle->setVisible(!empty->second.isEmpty());
        m_listStack->setCurrentIndex(1);
    } else {
        m_listStack->setCurrentIndex(0);
    }
}

void AssetPickerModalView::rebuildChips()
{
    m_chipBar->setVisible(!m_availableTrackNames.isEmpty());
    QList<std::pair<QString, std::optional<QString>>> wanted{{QStringLiteral("All"), std::nullopt},
                                                             {QStringLiteral("Unused"), unusedTrackFilter}};
    for (const QString &name : std::as_const(m_availableTrackNames))
        wanted.append({name, name});
    // Chips are replaced only if a title or filter differs. The wanted list does not depend on the
    // chosen filter or the search text, so a click or typing keeps the widgets and lets them
    // crossfade.
    bool same = wanted.size() == m_chips.size();
    for (qsizetype i = 0; same && i < wanted.size(); ++i)
        same = m_chips[i]->text() == wanted[i].first && m_chips[i]->filter() == wanted[i].second;
    if (!same) {
        qDeleteAll(m_chips);
        m_chips.clear();
        auto *layout = static_cast<QHBoxLayout *>(m_chipRow->layout());
        for (const auto &[title, filter] : wanted) {
            auto *chip = new FilterChip(title, filter, m_chipRow);
            connect(chip, &QAbstractButton::clicked, this, [this, filter] { selectTrackFilter(filter); });
            // count() - 1 is the index of the closing stretch, so each new chip lands after the
            // earlier ones and before it.
            layout->insertWidget(layout->count() - 1, chip);
            m_chips.append(chip);
        }
    }
    // Newly made chips take their state at once; only chips that were already there animate.
    for (FilterChip *chip : std::as_const(m_chips))
        chip->setSelected(chip->filter() == m_selectedTrackFilter, same);
}

void AssetPickerModalView::reconcileSelection()
{
    // Looks an asset up by key and returns the listed record, so changed details are taken over.
    // An asset that a filter hides is dropped, and clearing the filter does not bring the
    // selection back; the coordinator is not told.
    const auto current = [this](const std::optional<AssetModel> &asset) -> std::optional<AssetModel> {
        if (!asset)
            return std::nullopt;
        for (const AssetModel &candidate : m_filteredAssets)
            if (candidate.assetKey == asset->assetKey)
                return candidate;
        return std::nullopt;
    };
    m_selectedAsset = current(m_selectedAsset);
    m_hoveredAsset = current(m_hoveredAsset);
    m_rows->update();
    updatePreview();
}

void AssetPickerModalView::setSearchText(const QString &text)
{
    // While the user types, the field already holds the text. Setting it again would move the
    // cursor to the end, so it is written only for calls from elsewhere.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    if (m_searchText == text)
        return;
    m_searchText = text;
    refresh();
    reconcileSelection();
}

void AssetPickerModalView::selectTrackFilter(const std::optional<QString> &filter)
{
    if (m_selectedTrackFilter == filter)
        return;
    // The change runs inside the chip's animation: the list crossfades with the chips.
    if (isVisible())
        m_listFade->start(m_listFade->parentWidget()->grab());
    // Changed only after the picture above is taken, since grab() renders the list as it stands
    // and has to show the old rows.
    m_selectedTrackFilter = filter;
    refresh();
    reconcileSelection();
}

void AssetPickerModalView::select(const AssetModel &asset)
{
    // A copy: the coordinator may change the store, and with it the list the argument lives in.
    const AssetModel chosen = asset;
    // The picker's own state and preview are brought up to date first and the coordinator is told
    // last.
    m_selectedAsset = chosen;
    updatePreview();
    if (m_coordinator)
        m_coordinator->assetPickerDidSelect(chosen);
}

void AssetPickerModalView::cancel()
{
    // The button, Escape and the testing hook all end here. Without a coordinator a cancel does
    // nothing; the picker does not close itself.
    if (m_coordinator)
        m_coordinator->assetPickerDidCancel();
}

void AssetPickerModalView::setHoveredAsset(const std::optional<AssetModel> &asset)
{
    m_hoveredAsset = asset;
    m_rows->update();
    updatePreview();
}

void AssetPickerModalView::leaveRow(const QUuid &assetKey)
{
    // Clears the hover only if it still belongs to the row being left, so a late call cannot wipe
    // out a newer one.
    if (m_hoveredAsset && m_hoveredAsset->assetKey == assetKey)
        setHoveredAsset(std::nullopt);
}

void AssetPickerModalView::updatePreview()
{
    // With A selected and B hovered, B is previewed; when the pointer leaves, the hover is empty
    // and A returns. With neither, the placeholder shows.
    const std::optional<AssetModel> &previewed = m_hoveredAsset ? m_hoveredAsset : m_selectedAsset;
    const std::optional<QUuid> key = previewed ? std::optional(previewed->assetKey) : std::nullopt;
    // The player belongs to one asset: a refreshed record of the same asset keeps it.
    if (key == m_previewedAssetKey)
        return;
    // Noted before the old player is deleted, so a call that arrives during the deletion and asks
    // for the same asset returns early.
    m_previewedAssetKey = key;
    if (m_previewPlayer) {
        m_previewStack->removeWidget(m_previewPlayer);
        delete m_previewPlayer.data();
    }
    if (previewed) {
        m_previewPlayer = new AssetPlayerView(previewed->playbackFileURL(), previewed->type);
        m_previewStack->addWidget(m_previewPlayer);
        // A widget added to a stack that already has a page does not become current by itself.
        m_previewStack->setCurrentWidget(m_previewPlayer);
    } else {
        m_previewStack->setCurrentWidget(m_previewPlaceholder);
    }
}

void AssetPickerModalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Installed on every show, because hideEvent() empties the hook.
    installTestingHook();
    reconcileSelection();
}

void AssetPickerModalView::keyPressEvent(QKeyEvent *event)
{
    // Escape without modifiers is the Cancel button's key, wherever the focus is in the picker.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Accepted and not passed to QWidget, so the key does not travel on to a parent that might
        // act on Escape too.
        event->accept();
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AssetPickerModalView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_testingHook)
        m_testingHook->clear();
}

void AssetPickerModalView::installTestingHook()
{
    if (!m_testingHook)
        return;
    TestingHook &hook = *m_testingHook;
    // These functions capture this picker and take the same paths as the user's actions. They
    // remain valid until clear(), which runs on hiding and on destruction.
    hook.triggerTrackFilterSelection = [this](std::optional<QString> filter) { selectTrackFilter(filter); };
    hook.triggerClearTrackFilter = [this] { selectTrackFilter(std::nullopt); };
    hook.setSearchQuery = [this](QString text) { setSearchText(text); };
    hook.triggerAssetSelection = [this](QUuid key) {
        // Only assets that pass the current filters can be chosen; any other key does nothing.
        for (const AssetModel &asset : m_filteredAssets)
            if (asset.assetKey == key) {
                select(asset);
                // Leaves the loop at once, because the selection may change the store and with it
                // the list being walked.
                return;
            }
    };
    hook.triggerCancel = [this] { cancel(); };
    hook.currentFilteredAssetKeys = [this] { return pickerAssetKeys(m_filteredAssets); };
    hook.currentSelectedTrackFilter = [this] { return m_selectedTrackFilter; };
    hook.currentSearchQuery = [this] { return m_searchText; };
    hook.currentSelectedAssetKey = [this]() -> std::optional<QUuid> {
        return m_selectedAsset ? std::optional(m_selectedAsset->assetKey) : std::nullopt;
    };
}

} // namespace quorvel
