/*
 * Lets the user choose how a video segment sits in the frame. The choice lives in the
 * SegmentInspectorState of the view, not in the widgets: a click on the switch, a tile or a fit
 * segment changes that state, then calls refresh() to bring the controls in line with it, then
 * defers a commit to the document. refresh() also runs when the view reports a state or canvas
 * mode change, so it is the one place where controls take their look from the state. The tiles and
 * fit segments paint themselves and hold no layout logic.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/VideoLayoutSection.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace {

constexpr int fitControlWidth = 220;
constexpr double fitControlCornerRadius = 5;
constexpr int fitSegmentVerticalPadding = 3;

using SystemColors::withOpacity;

// One segment of the Fill / Fit / Stretch control. The control's rounded outline is cut through
// its segments, so each paints its own share of it: its ground clipped to the whole control's
// rounded shape, its label, then the shape's stroke.
class FitModeSegment : public QPushButton {
public:
    // The parent has to be the control itself and not some wrapper, because paintEvent() takes the
    // outline from the parent's size and this button's position in it.
    FitModeSegment(const QString &label, QWidget *control)
        : QPushButton(label, control)
    {
        // A checkable button flips its own checked state before clicked is emitted, and these
        // buttons form no exclusive group. The section therefore sets the checked states again in
        // refresh() after a click.
        setCheckable(true);
        setFlat(true);
        QFont font = this->font();
        font.setPixelSize(int(11));
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured from the text alone, without the style's button margins. With a font 13 pixels
        // high the segment is 13 + 2 * 3 = 19 pixels high.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()), metrics.height() + 2 * fitSegmentVerticalPadding};
    }
    // The zero width lets the layout shrink a long label's segment below its text, so the segments
    // fit the control's fixed width whatever their labels are.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // The full rectangle takes clicks, so there is no dead spot between neighbours or in the outer
    // corners, where the rounded shape paints nothing.
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole control's rectangle in this segment's own coordinates. For a segment at x = 73
        // it begins at -73, so the rounded corners fall outside the middle segments and show only
        // at the control's ends.
        const QRectF control(QPointF(-x(), -y()), QSizeF(parentWidget()->size()));
        QPainterPath shape;
        // Half a pixel of inset puts the centre of the 1 pixel stroke inside the control, so its
        // outer half isn't cut off at the widget's edge.
        shape.addPath(continuousRoundedRect(control.adjusted(0.5, 0.5, -0.5, -0.5), fitControlCornerRadius));
        const bool selected = isChecked();
        // Dimmed as a whole while the block is disabled (playback, recording).
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.setClipPath(shape);
        painter.fillRect(rect(), selected ? SystemColors::accent() : withOpacity(SystemColors::secondaryText(), 0.12));
        painter.setPen(selected ? QColor(Qt::white) : withOpacity(SystemColors::primaryText(), 0.85));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The clip has to go before the stroke: it follows the same path and would hide the outer
        // half of the line.
        painter.setClipping(false);
        painter.strokePath(shape, QPen(withOpacity(SystemColors::secondaryText(), 0.35), 1));
    }
};

} // namespace

// ---- LayoutPresetGridCell ---------------------------------------------------------------------

LayoutPresetGridCell::LayoutPresetGridCell(VideoLayoutPreset preset, bool isSelected, std::function<void()> onTap,
                                           QWidget *parent)
    : QAbstractButton(parent)
    , m_preset(preset)
    , m_isSelected(isSelected)
{
    setFixedSize(tileWidth, tileHeight);
    setToolTip(presetLabel(preset));
    setAccessibleName(presetLabel(preset));
    // The button isn't checkable, so a tap alone doesn't change how the tile looks. It only calls
    // onTap, which may be empty; the owner then marks the tile through setSelected().
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void LayoutPresetGridCell::setSelected(bool selected)
{
    // refresh() calls this for all tiles on a state change; leaving early limits the repaint to
    // tiles whose selection really changed.
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    update();
}

QString LayoutPresetGridCell::presetLabel(VideoLayoutPreset preset)
{
    switch (preset) {
    case VideoLayoutPreset::full: return QStringLiteral("Full frame");
    case VideoLayoutPreset::topLeftQuad: return QStringLiteral("Top-left quadrant");
    case VideoLayoutPreset::topRightQuad: return QStringLiteral("Top-right quadrant");
    case VideoLayoutPreset::bottomLeftQuad: return QStringLiteral("Bottom-left quadrant");
    case VideoLayoutPreset::bottomRightQuad: return QStringLiteral("Bottom-right quadrant");
    case VideoLayoutPreset::topHalf: return QStringLiteral("Top half");
    case VideoLayoutPreset::rightHalf: return QStringLiteral("Right half");
    case VideoLayoutPreset::bottomHalf: return QStringLiteral("Bottom half");
    case VideoLayoutPreset::leftHalf: return QStringLiteral("Left half");
    }
    // Reached only by a value that no case names, which gets an empty label.
    return {};
}

QRectF LayoutPresetGridCell::normalizedRect(VideoLayoutPreset preset)
{
    // Uses the same slot function as regionRect(), on a frame of 1 by 1, so the result is in
    // fractions of the frame.
    return layoutPresetSlot(preset, QSizeF(1, 1));
}

QRectF LayoutPresetGridCell::frameRect() const
{
    // The 56 by 40 tile less 5 on each side leaves 46 by 30. There the width is the limit for
    // 16:9, so the frame is 46 by 25.875. The fit is worked out from the origin, hence the shift
    // by the area's corner.
    const QRectF area = QRectF(rect()).adjusted(contentInset, contentInset, -contentInset, -contentInset);
    return aspectFitRect(QSizeF(16, 9), area.size()).translated(area.topLeft());
}

QRectF LayoutPresetGridCell::regionRect() const
{
    const QRectF frame = frameRect();
    // The slot is relative to the frame's own corner, so it is moved to where the frame lies in
    // the tile.
    return layoutPresetSlot(m_preset, frame.size()).translated(frame.topLeft());
}

void LayoutPresetGridCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColors::accent();
    const QColor secondary = SystemColors::secondaryText();
    // The inset of 0.75 is half of the thickest outline, 1.5 when selected, so neither outline is
    // cut off at the tile's edge.
    const QRectF tile = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(tile, 6));
    painter.fillPath(shape, m_isSelected ? withOpacity(accent, 0.15) : withOpacity(secondary, 0.08));
    painter.strokePath(shape, m_isSelected ? QPen(accent, 1.5) : QPen(withOpacity(secondary, 0.35), 1));
    // The region and frame have straight edges, which antialiasing would blur where they fall
    // between pixels. The frame is drawn last so that its outline stays visible over the filled
    // region.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(regionRect(), m_isSelected ? accent : withOpacity(SystemColors::primaryText(), 0.55));
    painter.setPen(QPen(withOpacity(secondary, 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frameRect());
}

// ---- VideoLayoutSection -----------------------------------------------------------------------

const QList<QList<VideoLayoutPreset>> &VideoLayoutSection::layoutPresetRows()
{
    using P = VideoLayoutPreset;
    // The order is the one on screen, as the constructor lays out the tiles row by row from it. A
    // tile's place matches the part of the frame it stands for, with the full frame in the middle.
    // The list is built once, so the returned reference stays valid.
    static const QList<QList<P>> rows{{P::topLeftQuad, P::topHalf, P::topRightQuad},
                                      {P::leftHalf, P::full, P::rightHalf},
                                      {P::bottomLeftQuad, P::bottomHalf, P::bottomRightQuad}};
    return rows;
}

QString VideoLayoutSection::fitModeHelpText(VideoFitMode mode)
{
    switch (mode) {
    case VideoFitMode::fill: return QStringLiteral("Crops the video to fill the frame.");
    case VideoFitMode::fit: return QStringLiteral("Fits the entire video inside the frame; may add black bars.");
    case VideoFitMode::stretch: return QStringLiteral("Stretches the video to match the frame exactly; may distort.");
    case VideoFitMode::native: return QStringLiteral("Uses the video's natural size; ignores the frame.");
    }
    return {};
}

VideoLayoutSection::VideoLayoutSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addWidget(InspectorRows::captionLabel(QStringLiteral("Layout"), this));

    auto *sourceRow = new QWidget(this);
    auto *sourceLayout = new QHBoxLayout(sourceRow);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(InspectorMetrics::rowSpacing);
    sourceLayout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Source size"), InspectorMetrics::labelWidth, sourceRow));
    // A switch with no text of its own: the row's label names it.
    m_sourceSize = new InspectorSwitch(sourceRow);
    m_sourceSize->setToolTip(
        QStringLiteral("Use the video's natural size and aspect ratio. Disables the shape and fit controls below."));
    sourceLayout->addWidget(m_sourceSize);
    sourceLayout->addStretch(1);
    layout->addWidget(sourceRow);
    // Listens to clicked, which comes from the user, and not to toggled, which setChecked() in
    // refresh() would also emit. With toggled, showing a new state would count as an edit and
    // commit again.
    connect(m_sourceSize, &QCheckBox::clicked, this, [this](bool on) { setUsesSourceSize(on); });

    m_shapeRow = new QWidget(this);
    auto *shapeLayout = new QHBoxLayout(m_shapeRow);
    shapeLayout->setContentsMargins(0, 0, 0, 0);
    shapeLayout->setSpacing(InspectorMetrics::rowSpacing);
    shapeLayout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Shape"), InspectorMetrics::labelWidth, m_shapeRow),
                           0, Qt::AlignTop);
    auto *grid = new QVBoxLayout;
    grid->setSpacing(6);
    for (const QList<VideoLayoutPreset> &presets : layoutPresetRows()) {
        auto *gridRow = new QHBoxLayout;
        gridRow->setSpacing(6);
        for (VideoLayoutPreset preset : presets) {
            auto *cell = new LayoutPresetGridCell(preset, false, [this, preset] { selectLayoutPreset(preset); }, m_shapeRow);
            m_cells.append(cell);
            gridRow->addWidget(cell);
        }
        grid->addLayout(gridRow);
    }
    shapeLayout->addLayout(grid);
    shapeLayout->addStretch(1);
    layout->addWidget(m_shapeRow);

    m_fitRow = new QWidget(this);
    auto *fitLayout = new QHBoxLayout(m_fitRow);
    fitLayout->setContentsMargins(0, 0, 0, 0);
    fitLayout->setSpacing(InspectorMetrics::rowSpacing);
    fitLayout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Fit"), InspectorMetrics::labelWidth, m_fitRow));
    auto *segments = new QWidget(m_fitRow);
    segments->setFixedWidth(fitControlWidth);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    for (const InspectorOptions::FitModeOption &option : InspectorOptions::fitModeOptions()) {
        auto *button = new FitModeSegment(option.label, segments);
        button->setToolTip(fitModeHelpText(option.mode));
        button->setAccessibleName(option.label);
        button->setAccessibleDescription(fitModeHelpText(option.mode));
        // The mode travels as a property because the list holds plain QPushButton pointers;
        // refresh() and fitModeButton() read it back to match a button to a mode.
        button->setProperty("fitMode", int(option.mode));
        const VideoFitMode mode = option.mode;
        connect(button, &QPushButton::clicked, this, [this, mode] { selectFitMode(mode); });
        m_fitButtons.append(button);
        segmentLayout->addWidget(button);
    }
    fitLayout->addWidget(segments);
    fitLayout->addStretch(1);
    layout->addWidget(m_fitRow);

    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    // Gives the controls their first values, since no signal has arrived yet.
    refresh();
}

LayoutPresetGridCell *VideoLayoutSection::cell(VideoLayoutPreset preset) const
{
    for (LayoutPresetGridCell *cell : m_cells)
        if (cell->preset() == preset)
            return cell;
    return nullptr;
}

QPushButton *VideoLayoutSection::fitModeButton(VideoFitMode mode) const
{
    for (QPushButton *button : m_fitButtons)
        if (button->property("fitMode").toInt() == int(mode))
            return button;
    return nullptr;
}

// Copies the state into the controls and never the other way, and commits nothing, so it may run
// at any time, also in the middle of an edit.
void VideoLayoutSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    setEnabled(InspectorSectionSupport::isEditing(m_view));
    m_sourceSize->setChecked(usesSourceSize());
    // Shape and fit have no meaning at the source size, so both rows are hidden and not merely
    // disabled.
    const bool framed = !usesSourceSize();
    m_shapeRow->setVisible(framed);
    m_fitRow->setVisible(framed);
    for (LayoutPresetGridCell *cell : m_cells)
        cell->setSelected(cell->preset() == state.layoutPresetSelection);
    for (QPushButton *button : m_fitButtons)
        button->setChecked(button->property("fitMode").toInt() == int(state.fitModeSelection));
}

bool VideoLayoutSection::usesSourceSize() const
{
    // There is no separate flag for the switch: it is on exactly when the fit mode is native, so
    // the two can't disagree.
    return m_view.state().fitModeSelection == VideoFitMode::native;
}

void VideoLayoutSection::setUsesSourceSize(bool on)
{
    SegmentInspectorState &state = m_view.state();
    if (on) {
        // The old choices are saved before they are overwritten. From fit with the left half,
        // switching on stores both and sets native with the full frame; switching off brings back
        // fit with the left half. The checks keep a second switch-on from storing native as the
        // mode to return to.
        if (state.fitModeSelection != VideoFitMode::native)
            state.previousNonNativeFitMode = state.fitModeSelection;
        if (state.layoutPresetSelection != VideoLayoutPreset::full)
            state.previousNonFullLayoutPreset = state.layoutPresetSelection;
        state.fitModeSelection = VideoFitMode::native;
        state.layoutPresetSelection = VideoLayoutPreset::full;
    } else {
        state.fitModeSelection = state.previousNonNativeFitMode;
        state.layoutPresetSelection = state.previousNonFullLayoutPreset;
    }
    refresh();
    scheduleCommit();
}

void VideoLayoutSection::selectLayoutPreset(VideoLayoutPreset preset)
{
    m_view.state().layoutPresetSelection = preset;
    refresh();
    scheduleCommit();
}

void VideoLayoutSection::selectFitMode(VideoFitMode mode)
{
    if (m_view.state().fitModeSelection == mode) {
        // That click has already unchecked the button, and the state still names this mode, so
        // refresh() checks it again. As nothing changed, no commit follows.
        refresh(); // a click on the selected segment leaves it selected
        return;
    }
    m_view.state().fitModeSelection = mode;
    refresh();
    scheduleCommit();
}

void VideoLayoutSection::scheduleCommit()
{
    // The lambda captures nothing and calls the static overload, so it works from the target alone
    // and doesn't depend on this section still being alive when it runs.
    InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitVideoLayout(target); });
}

void VideoLayoutSection::commitVideoLayout()
{
    // Commits at once for the view's present target, without the deferral that the controls use.
    commitVideoLayout(EditTarget::of(m_view));
}

void VideoLayoutSection::commitVideoLayout(const EditTarget &target)
{
    const SegmentInspectorState &state = target.state();
    // Full and fill are the defaults and become empty optionals. Fit with the full frame gives no
    // preset and the mode fit; the source size gives no preset and the mode native.
    const std::optional<VideoLayoutPreset> preset =
        state.layoutPresetSelection == VideoLayoutPreset::full ? std::nullopt : std::optional(state.layoutPresetSelection);
    const std::optional<VideoFitMode> fitMode =
        state.fitModeSelection == VideoFitMode::fill ? std::nullopt : std::optional(state.fitModeSelection);
    // The closure holds copies of both values, so the transaction writes what was chosen when the
    // commit began, even if the state changes meanwhile.
    target.commit(QStringLiteral("Update Video Layout"), [preset, fitMode](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [&](SegmentModel &segment) {
            segment.layoutPreset = preset;
            segment.fitMode = fitMode;
        });
    });
    target.readSegmentBack();
}

} // namespace quorvel
