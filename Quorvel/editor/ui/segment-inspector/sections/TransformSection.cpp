/*
 * Builds the rows that edit a segment's placement and mirroring, and carries their values to the
 * timeline store. A control first changes the view's local state; the store changes only when a
 * commit runs. Position, scale and rotation leave together in one edit, while the mirror flags are
 * compared with the pair last shown and committed a turn later. The view's change signal leads
 * back to the same controls, with the button signals blocked so that a refresh does not pass for a
 * click. The bindings refer to the view's state, so the view must outlive them.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTitleButton.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/HoverTooltip.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace {

// For the other types no flip buttons are built and m_flipH and m_flipV stay null, which refresh()
// uses to leave early.
bool hasFlipRow(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::image || type == AssetModelType::sticker;
}

// Leaving out the row does not leave out the value: commitTransform() writes state.scale for text
// and captions too.
bool hasScaleRow(AssetModelType type) { return type != AssetModelType::text && type != AssetModelType::caption; }

QPushButton *flipToggle(const QString &title, const QString &tooltip, QWidget *parent)
{
    auto *button = new InspectorTitleButton(title, InspectorTitleButton::borderedInset, parent);
    // A checkable button emits toggled for a click and for setChecked() alike, hence the signal
    // blockers in refresh().
    button->setCheckable(true);
    hoverTooltip(button, tooltip);
    QFont font = button->font();
    font.setPixelSize(int(11));
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

TransformSection::TransformSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addWidget(InspectorRows::captionLabel(QStringLiteral("Position"), this));

    SegmentInspectorState &state = view.state();
    // Read once: the set of rows is fixed while the section lives, and refresh() updates only
    // their values. A segment of another type needs a new section.
    const AssetModelType type = state.segment.type;
    auto addRow = [&](const QString &title, Binding<double> value, double lower, double upper,
                      std::optional<QString> suffix, int digits) {
        InspectorSliderRow::Config config;
        config.title = title;
        config.value = std::move(value);
        config.lower = lower;
        config.upper = upper;
        config.suffix = std::move(suffix);
        config.fractionDigits = digits;
        // Only the end of a drag commits, so the moves in between stay in the local state and do
        // not each become an edit.
        config.onEditingChanged = [this](bool editing) {
            if (!editing)
                commitTransform();
        };
        config.onCommit = [this] { commitTransform(); };
        auto *row = new InspectorSliderRow(std::move(config), this);
        // The title doubles as the key that row() searches for, so two rows must not share one.
        row->setObjectName(title);
        m_rows.append(row);
        layout->addWidget(row);
    };
    // The slider's 0…1 is not the unit the state keeps, so the getter and setter convert in
    // opposite directions. They must stay inverses, or a refresh after a move would shift the
    // thumb.
    addRow(QStringLiteral("X"),
           {[&state] { return InspectorFields::xSliderValue(state.transformX); },
            [&state](double v) { state.transformX = InspectorFields::transformXFromSlider(v); }},
           0, 1, std::nullopt, 2);
    addRow(QStringLiteral("Y"),
           {[&state] { return InspectorFields::ySliderValue(state.transformY); },
            [&state](double v) { state.transformY = InspectorFields::transformYFromSlider(v); }},
           0, 1, std::nullopt, 2);
    if (hasScaleRow(type))
        addRow(QStringLiteral("Scale"), {[&state] { return state.scale; }, [&state](double v) { state.scale = v; }},
               0.1, 3, QStringLiteral("x"), 2);
    // An empty unit still counts as one: the rotation's box is as wide as those with a unit.
    addRow(QStringLiteral("Rotation"),
           {[&state] { return state.rotation; }, [&state](double v) { state.rotation = v; }}, -180, 180, QString(), 0);

    if (hasFlipRow(type)) {
        auto *flip = new QWidget(this);
        auto *row = new QHBoxLayout(flip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(InspectorMetrics::rowSpacing);
        row->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Flip"), InspectorMetrics::labelWidth, flip));
        auto *h = flipToggle(QStringLiteral("H"), QStringLiteral("Mirror horizontally"), flip);
        auto *v = flipToggle(QStringLiteral("V"), QStringLiteral("Mirror vertically"), flip);
        m_flipH = h;
        m_flipV = v;
        row->addWidget(h);
        row->addWidget(v);
        row->addStretch(1);
        layout->addWidget(flip);
        // The shown pair is recorded and the buttons are checked before toggled is connected, so
        // building the section asks for no commit.
        m_shownFlipH = state.flipHorizontal;
        m_shownFlipV = state.flipVertical;
        h->setChecked(m_shownFlipH);
        v->setChecked(m_shownFlipV);
        connect(h, &QPushButton::toggled, this, [this](bool on) {
            m_view.state().flipHorizontal = on;
            flagsChanged();
        });
        connect(v, &QPushButton::toggled, this, [this](bool on) {
            m_view.state().flipVertical = on;
            flagsChanged();
        });
    }
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
}

InspectorSliderRow *TransformSection::row(const QString &title) const
{
    for (InspectorSliderRow *row : m_rows)
        if (row->objectName() == title)
            return row;
    return nullptr;
}

void TransformSection::refresh()
{
    for (InspectorSliderRow *row : m_rows)
        row->refresh();
    if (!m_flipH)
        return;
    const SegmentInspectorState &state = m_view.state();
    // The blocked signals would have led to flagsChanged(), which is therefore called directly
    // below: a flag brought in from outside passes the same comparison as a click.
    const QSignalBlocker blockH(m_flipH);
    const QSignalBlocker blockV(m_flipV);
    m_flipH->setChecked(state.flipHorizontal);
    m_flipV->setChecked(state.flipVertical);
    flagsChanged();
}

void TransformSection::flagsChanged()
{
    const SegmentInspectorState &state = m_view.state();
    if (state.flipHorizontal == m_shownFlipH && state.flipVertical == m_shownFlipV)
        return;
    // Recorded before the commit is asked for, so the next refresh finds no difference and asks
    // for no second one. With off/off shown, a click on H makes the state on/off, which differs,
    // is recorded and queues one commit.
    m_shownFlipH = state.flipHorizontal;
    m_shownFlipV = state.flipVertical;
    // Every change of a flag, the user's or the refresh's, asks for a commit a turn later; the
    // commit reads the flags then, so a flag switched back in between writes nothing.
    InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitFlip(target); });
}

void TransformSection::commitTransform()
{
    const SegmentInspectorState &state = m_view.state();
    // The edit replaces the segment's whole transform, so a field not filled in here would fall
    // back to the model's default. Alpha has no row in this section and is carried over from the
    // local segment for that reason.
    SegmentTransformModel transform;
    transform.transformX = state.transformX;
    transform.transformY = state.transformY;
    // One slider drives both axes: a scale of 1.5 is stored as 1.5 by 1.5.
    transform.scaleX = state.scale;
    transform.scaleY = state.scale;
    transform.rotation = state.rotation;
    transform.alpha = state.segment.transform.alpha;
    m_view.commit(QStringLiteral("Update Transform"), [transform](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [&](SegmentModel &segment) { segment.transform = transform; });
    });
}

void TransformSection::commitFlip()
{
    commitFlip(EditTarget::of(m_view));
}

void TransformSection::commitFlip(const EditTarget &target)
{
    const bool horizontal = target.state().flipHorizontal;
    const bool vertical = target.state().flipVertical;
    // The comparison is with the store, not with the pair last shown. If H goes on and off again
    // within one turn, the commit reads off, finds off stored and writes no edit. A segment that
    // is no longer in the store ends the commit here as well.
    const std::optional<SegmentModel> stored = target.store().segment(target.segmentID());
    if (!stored || (stored->flipHorizontal == horizontal && stored->flipVertical == vertical))
        return;
    target.commit(QStringLiteral("Update Flip"), [horizontal, vertical](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [&](SegmentModel &segment) {
            segment.flipHorizontal = horizontal;
            segment.flipVertical = vertical;
        });
    });
}

} // namespace quorvel
