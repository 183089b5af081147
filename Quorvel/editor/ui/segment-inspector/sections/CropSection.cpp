/*
 * Shows a segment's crop as a switch, an editor over a still and four edge readouts, all driven by
 * the inspector's shared state. A finished drag puts its rectangle in that state at once and
 * starts a short timer; when the timer fires, the edges are repaired and written as one
 * transaction. Each state change leads back to the refresh, which drops, builds or updates the
 * body. Rebuilding only makes empty readouts, so a refresh has to follow it. Portrait assets also
 * switch between a stacked and a side-by-side layout as the width changes.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"

#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "shared/ui-kit/ContinuousPlate.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace {

// Both the layout and the width test that selects it use this value, so the column fits whenever
// side by side is chosen.
constexpr int cropReadoutColumnWidth = 88;

QString cropReadoutText(double value) { return formatFixed(value, 3); }

// The value label comes back through the reference, still empty, so that the refresh can fill it
// later. The cell owns both labels, and pointers to them are valid only as long as the cell lives.
QWidget *cropReadoutCell(const QString &title, QLabel *&value, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("cropReadout"));
    ContinuousPlate::under(cell, QColor(255, 255, 255, 13), 6, QColor(255, 255, 255, 20));
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(3);
    auto *name = new QLabel(title, cell);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPixelSize(int(11));
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setPalette(InspectorRows::secondaryTextPalette(name));
    value = new QLabel(cell);
    value->setTextFormat(Qt::PlainText);
    QFont valueFont(QStringLiteral("monospace"));
    valueFont.setStyleHint(QFont::Monospace);
    valueFont.setPixelSize(int(12));
    valueFont.setWeight(QFont::DemiBold);
    value->setFont(valueFont);
    value->setPalette(InspectorRows::primaryTextPalette(value));
    layout->addWidget(name);
    layout->addWidget(value);
    return cell;
}

} // namespace

// No state signal arrives during construction, so the constructor refreshes once itself. That
// first body is built before the parent layout has given the section its width; the resize handler
// later corrects the arrangement.
CropSection::CropSection(SegmentInspectorView &view, InspectorStillLoader::Source stillSource, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_stillSource(std::move(stillSource))
    , m_debounce(this, [this] {
        // A commit that fires after the inspector moved to another segment writes nothing.
        if (m_view.segmentID() == m_debounceSegmentID)
            commitCrop();
    })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    SegmentInspectorState &state = view.state();
    layout->addWidget(InspectorSectionSupport::sectionSwitch(
        view, QStringLiteral("Crop"), [&state] { return state.cropEnabled; }, [this](bool on) { cropToggleChanged(on); },
        this));
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    refresh();
}

// A missing asset, missing metadata or a side that does not parse gives false, so callers may read
// the metadata once this returns true. For example, 1080 by 1920 gives 0.5625 and is portrait,
// while 960 by 1000 gives 0.96 and is not.
bool CropSection::isPortraitAsset(const std::optional<AssetModel> &asset)
{
    if (!asset || !asset->metadata)
        return false;
    const auto width = asset->metadata->constFind(QStringLiteral("width"));
    const auto height = asset->metadata->constFind(QStringLiteral("height"));
    if (width == asset->metadata->cend() || height == asset->metadata->cend())
        return false;
    std::optional<double> w = parseCLocaleDouble(*width);
    std::optional<double> h = parseCLocaleDouble(*height);
    if (!w || !h)
        return false;
    // Sides of 1 or less count as 1, which keeps zero and negative sizes out of the division.
    const double wide = *w <= 1 ? 1 : *w;
    const double high = *h <= 1 ? 1 : *h;
    return wide / high < 0.95;
}

// Brings the body in line with the state: none while the crop is off, a new one for another asset,
// otherwise the same widgets with new values. It may be called at any time and stores nothing.
void CropSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    const std::optional<QUuid> key = asset ? std::optional(asset->assetKey) : std::nullopt;
    if (!state.cropEnabled) {
        if (m_body) {
            m_body->hide();
            // Deletion waits for the event loop because a refresh can start in the editor's own
            // callback, through scheduleCropCommit. The pointers are cleared now so that nothing
            // uses the dying widgets meanwhile.
            m_body->deleteLater();
            m_body = nullptr;
            m_editor = nullptr;
            m_readouts.clear();
        }
        return;
    }
    // A different asset gets a fresh editor and a fresh still.
    if (!m_body || key != m_bodyAssetKey)
        rebuildBody();
    if (m_editor)
        m_editor->updateCropRect(SegmentCropRect{state.cropMinX, state.cropMinY, state.cropMaxX, state.cropMaxY});
    // The order follows the readouts, X Min, X Max, Y Min, Y Max, and not the field order of
    // SegmentCropRect. The list holds either no labels or four, so the index stays inside this
    // array.
    const double edges[] = {state.cropMinX, state.cropMaxX, state.cropMinY, state.cropMaxY};
    for (qsizetype i = 0; i < m_readouts.size(); ++i)
        m_readouts[i]->setText(cropReadoutText(edges[i]));
}

void CropSection::rebuildBody()
{
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_readouts.clear();
    m_editor = nullptr;
    const SegmentInspectorState &state = m_view.state();
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    // With no asset the key is empty, and two empty keys compare equal, so the placeholder is kept
    // across refreshes instead of being rebuilt each time.
    m_bodyAssetKey = asset ? std::optional(asset->assetKey) : std::nullopt;
    m_portrait = isPortraitAsset(asset);
    double aspect = 1;
    // A portrait result implies an asset whose metadata has both sides, so the reads below need no
    // further test.
    if (m_portrait) {
        const double w = parseCLocaleDouble(asset->metadata->value(QStringLiteral("width"))).value_or(1);
        const double h = parseCLocaleDouble(asset->metadata->value(QStringLiteral("height"))).value_or(1);
        aspect = (w <= 1 ? 1 : w) / (h <= 1 ? 1 : h);
    }
    // Readout column, a spacing on each side of the 1 point divider, and the editor at its full
    // height. For 1080 by 1920 the editor needs 220 × 0.5625 = 123.75, rounded up to 124, so the
    // sum is 213 plus two spacings. arrangeForWidth repeats this sum; if the two differed, some
    // widths would rebuild the body on every resize.
    const int sideBySideWidth = cropReadoutColumnWidth + 2 * InspectorMetrics::rowSpacing + 1
                                + int(std::ceil(editorHeight * aspect));
    m_sideBySide = m_portrait && width() >= sideBySideWidth;

    m_body = new QWidget(this);
    // The editor box stands for whichever widget fills the editor's place, so the layout code
    // below needs no asset test.
    if (asset) {
        m_editorBox = m_editor = new CropEditorView(
            *asset, SegmentCropRect{state.cropMinX, state.cropMinY, state.cropMaxX, state.cropMaxY}.clamped(0.01),
            [self = QPointer<CropSection>(this)](const SegmentCropRect &rect) {
                if (self)
                    self->scheduleCropCommit(rect);
            },
            m_stillSource, m_body);
        m_editor->setFixedHeight(editorHeight);
        if (m_sideBySide)
            m_editor->setMinimumWidth(int(std::ceil(editorHeight * aspect)));
    } else {
        auto *placeholder = new QLabel(noAssetText, m_body);
        placeholder->setTextFormat(Qt::PlainText);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setFixedHeight(80);
        placeholder->setPalette(InspectorRows::secondaryTextPalette(placeholder));
        InspectorRows::setCaptionFont(placeholder);
        placeholder->setObjectName(QStringLiteral("noAsset"));
        ContinuousPlate::under(placeholder, QColor(255, 255, 255, 8), 8, QColor(255, 255, 255, 15));
        m_editorBox = placeholder;
    }
    m_readoutGrid = new QWidget(m_body);
    auto *grid = new QGridLayout(m_readoutGrid);
    grid->setContentsMargins(0, m_sideBySide ? 0 : 2, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // The index is split into row and column: with two columns the X pair fills the first row and
    // the Y pair the second, with one column all four are stacked.
    const int columns = m_sideBySide ? 1 : 2;
    const char *const titles[] = {"X Min", "X Max", "Y Min", "Y Max"};
    for (int i = 0; i < 4; ++i) {
        QLabel *value = nullptr;
        grid->addWidget(cropReadoutCell(QString::fromLatin1(titles[i]), value, m_readoutGrid), i / columns, i % columns);
        m_readouts.append(value);
    }
    if (m_sideBySide) {
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(InspectorMetrics::rowSpacing);
        m_readoutGrid->setFixedWidth(cropReadoutColumnWidth);
        row->addWidget(m_readoutGrid, 0, Qt::AlignTop | Qt::AlignLeft);
        auto *divider = new QFrame(m_body);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
        // The divider stops 2 points short of the row's top and bottom.
        auto *dividerColumn = new QVBoxLayout;
        dividerColumn->setContentsMargins(0, 2, 0, 2);
        dividerColumn->addWidget(divider);
        row->addLayout(dividerColumn);
        row->addWidget(m_editorBox, 1, Qt::AlignLeft);
    } else {
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(InspectorMetrics::sectionSpacing);
        column->addWidget(m_editorBox);
        column->addWidget(m_readoutGrid);
    }
    layout()->addWidget(m_body);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_body->show();
}

void CropSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeForWidth();
}

// Rebuilds only when the width crosses the threshold. An asset that is not portrait is always
// stacked, and a body with a handle being dragged is left alone, since a rebuild would replace the
// editor in mid-drag.
void CropSection::arrangeForWidth()
{
    if (!m_body || !m_portrait || (m_editor && m_editor->activeHandle()))
        return;
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (!asset)
        return;
    const double w = parseCLocaleDouble(asset->metadata->value(QStringLiteral("width"))).value_or(1);
    const double h = parseCLocaleDouble(asset->metadata->value(QStringLiteral("height"))).value_or(1);
    const int needed = cropReadoutColumnWidth + 2 * InspectorMetrics::rowSpacing + 1
                       + int(std::ceil(editorHeight * (w <= 1 ? 1 : w) / (h <= 1 ? 1 : h)));
    if ((width() >= needed) != m_sideBySide) {
        rebuildBody();
        // The new readouts are empty until this fills them.
        refresh();
    }
}

// Switching on only reveals the editor and stores nothing. Switching off clears the crop in a
// deferred edit that works on its target, so it needs this section only to stop the timer.
void CropSection::cropToggleChanged(bool on)
{
    m_view.state().cropEnabled = on;
    m_view.stateDidChange();
    InspectorSectionSupport::deferEdit(m_view, [self = QPointer(this), on](const EditTarget &target) {
        if (on)
            return;
        clearCrop(target);
        // The cleared crop is already committed, so a drag still waiting on the timer must not
        // commit again.
        if (self)
            self->cancelPendingCommit();
    });
}

// By the time the switch calls this the crop is disabled, so the commit stores none; the whole
// frame would give the same result.
void CropSection::clearCrop(const EditTarget &target)
{
    SegmentInspectorState &state = target.state();
    state.cropMinX = 0;
    state.cropMinY = 0;
    state.cropMaxX = 1;
    state.cropMaxY = 1;
    commitCrop(target);
}

// The state changes right away, so the readouts follow the drag, while the store waits for the
// timer. The segment's ID is noted so that the timer can tell whether the inspector still shows
// the same segment.
void CropSection::scheduleCropCommit(const SegmentCropRect &rect)
{
    SegmentInspectorState &state = m_view.state();
    state.cropMinX = rect.minX;
    state.cropMinY = rect.minY;
    state.cropMaxX = rect.maxX;
    state.cropMaxY = rect.maxY;
    m_debounceSegmentID = m_view.segmentID();
    m_debounce.start(commitDebounce);
    refresh();
}

void CropSection::cancelPendingCommit()
{
    m_debounce.stop();
}

void CropSection::commitCrop()
{
    commitCrop(EditTarget::of(m_view));
}

void CropSection::commitCrop(const EditTarget &target)
{
    SegmentInspectorState &state = target.state();
    // Edges from a hostile or hand-edited project are repaired before anything is stored.
    const double minX = !std::isnan(state.cropMinX) ? std::clamp(state.cropMinX, 0.0, 0.99) : 0;
    const double minY = !std::isnan(state.cropMinY) ? std::clamp(state.cropMinY, 0.0, 0.99) : 0;
    const double maxX = !std::isnan(state.cropMaxX) ? std::max(std::min(state.cropMaxX, 1.0), minX + 0.01) : minX + 0.01;
    const double maxY = !std::isnan(state.cropMaxY) ? std::max(std::min(state.cropMaxY, 1.0), minY + 0.01) : minY + 0.01;
    state.cropMinX = minX;
    state.cropMinY = minY;
    state.cropMaxX = maxX;
    state.cropMaxY = maxY;
    // Stays empty, which removes a stored crop, when the switch is off or the rectangle covers the
    // whole frame.
    std::optional<SegmentCropRect> stored;
    if (state.cropEnabled) {
        const SegmentCropRect rect = SegmentCropRect{minX, minY, maxX, maxY}.clamped(0.01);
        if (!rect.isFullFrame())
            stored = rect;
    }
    target.commit(QStringLiteral("Update Crop"), [stored](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [&](SegmentModel &segment) { segment.cropRect = stored; });
    });
    target.readSegmentBack();
    target.stateDidChange();
}

} // namespace quorvel
