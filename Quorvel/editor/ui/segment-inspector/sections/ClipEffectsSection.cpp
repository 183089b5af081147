/*
 * Shows a segment's effects as cards with sliders and number boxes and turns edits into a stored
 * effect list. The functions in ClipEffectEditing return changed copies, the section view knows
 * only the callbacks in its Config, and ClipEffectsSection supplies those from the inspector's
 * state. An edit runs from a row's binding to updateClipEffectEditor, which changes the state and
 * refreshes the cards; the store is touched only by commitClipEffects, after it has checked that
 * the stored effects are still the ones last read. Cards are keyed by the editor's row id, so they
 * survive re-sorting during a drag.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/ClipEffectsSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/controls/NumericMiniField.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quorvel {

namespace ClipEffectEditing {

namespace {

// The time left after a start; the start counts only when above 0.
double roomAfter(double start, double segmentDuration)
{
    // A negative or NaN start fails the test and leaves the whole length; a start of 3 in a 10
    // second segment leaves 7.
    const double room = start > 0 ? segmentDuration - start : segmentDuration;
    return room > 0 ? room : 0; // also 0 for a room that is not a number
}

} // namespace

QList<ClipEffectEditor> sorted(const QList<ClipEffectEditor> &editors)
{
    // By start first (a start that is not a number last), then every run of starts each within
    // the tolerance of the one before it back in list order: a well-defined order for any list.
    auto key = [&](qsizetype index) {
        // NaN compares false with everything, which would break the ordering std::stable_sort
        // requires, so it is replaced by infinity.
        const double start = editors[index].startTime;
        return std::isnan(start) ? std::numeric_limits<double>::infinity() : start;
    };
    // Indexes are sorted instead of the editors, because an index also remembers the place in the
    // list that ties fall back to.
    QList<qsizetype> order(editors.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return key(a) < key(b); });
    for (qsizetype begin = 0; begin < order.size();) {
        qsizetype end = begin + 1;
        // Tolerance is applied here and not in the comparator, where it would not be transitive: A
        // may tie with B and B with C while A and C differ. Two infinite keys give NaN as their
        // difference, so each stays a run of its own, already in list order from the stable sort.
        while (end < order.size() && std::fabs(key(order[end]) - key(order[end - 1])) <= startTieTolerance)
            ++end;
        // Sorting the plain indexes puts the run back in list order.
        std::sort(order.begin() + begin, order.begin() + end);
        begin = end;
    }
    QList<ClipEffectEditor> result;
    result.reserve(editors.size());
    for (qsizetype index : order)
        result.append(editors[index]);
    return result;
}

// Places a new effect at the playhead, measured from the segment's start, but early enough for its
// default duration to fit. With a segment of 10 seconds starting at 20 and a default duration of
// 1, a playhead at 25 gives 5, one at 29.8 gives 9 and one at 12 gives 0. A segment shorter than
// the default duration also gives 0.
double defaultStart(ClipEffectType type, double segmentDuration, double segmentStart, double playhead)
{
    const double start =
        std::min(std::max(segmentDuration - defaultDuration(type), 0.0), std::max(playhead - segmentStart, 0.0));
    return std::isfinite(start) ? start : 0;
}

// The two ids are independent: one identifies the row and its card in the inspector, the other is
// the effect's own id, which models() passes on. The strength starts in the middle of its range.
ClipEffectEditor make(ClipEffectType type, double startTime)
{
    return {QUuid::createUuid(), QUuid::createUuid(), type, startTime, defaultDuration(type), 0.5};
}

// Seconds from the start to the segment's end, with a negative start counted as 0. In a 10 second
// segment a start of 4 leaves 6, and a start of 12 leaves 0, not -2.
double availableDuration(const ClipEffectEditor &editor, double segmentDuration)
{
    const double left = segmentDuration - std::max(editor.startTime, 0.0);
    return left > 0 ? left : 0;
}

// The duration as a share of the time left after the start: 4 seconds from a start of 2 in a 10
// second segment are 4 / 8 = 0.5. A duration that runs past the segment's end gives 1, and no time
// left gives 0 without dividing.
double durationFraction(const ClipEffectEditor &editor, double segmentDuration)
{
    const double room = roomAfter(editor.startTime, segmentDuration);
    if (!(room > 0))
        return 0;
    return std::clamp(editor.duration / room, 0.0, 1.0);
}

// Moving the start keeps the effect's share of the remaining time, not its seconds. In a 10 second
// segment, start 2 and duration 4 are a share of 0.5; moving the start to 6 leaves 4 seconds, so
// the duration becomes 2.
ClipEffectEditor withStart(ClipEffectEditor editor, double start, double segmentDuration)
{
    // Has to be read before the start changes, since it depends on the old start.
    const double fraction = durationFraction(editor, segmentDuration);
    editor.startTime = std::min(std::max(start, 0.0), std::max(segmentDuration, 0.0));
    const double room = roomAfter(editor.startTime, segmentDuration);
    editor.duration = room > 0 ? fraction * room : 0;
    return editor;
}

// Sets seconds directly and leaves the start alone: asking for 8 seconds from a start of 4 in a 10
// second segment gives 6.
ClipEffectEditor withDuration(ClipEffectEditor editor, double seconds, double segmentDuration)
{
    editor.duration = std::min(std::max(seconds, 0.0), availableDuration(editor, segmentDuration));
    return editor;
}

// The reverse of durationFraction: a fraction of 0.25 with 8 seconds left gives 2 seconds.
ClipEffectEditor withDurationFraction(ClipEffectEditor editor, double fraction, double segmentDuration)
{
    const double room = roomAfter(editor.startTime, segmentDuration);
    editor.duration = room > 0 ? std::clamp(fraction, 0.0, 1.0) * room : 0;
    return editor;
}

ClipEffectEditor withStrength(ClipEffectEditor editor, double strength)
{
    editor.strength = std::clamp(strength, 0.0, 1.0);
    return editor;
}

// Keeps the order of the list it is given and leaves out the row id. The type goes in twice, once
// for the effect itself and once beside the strength in the nested value.
QList<ClipEffectModel> models(const QList<ClipEffectEditor> &editors)
{
    QList<ClipEffectModel> effects;
    effects.reserve(editors.size());
    for (const ClipEffectEditor &editor : editors)
        effects.append({editor.effectID, editor.type, editor.startTime, editor.duration, {editor.type, editor.strength}});
    return effects;
}

} // namespace ClipEffectEditing

namespace {

// The sliders work in whole ticks, so one tick is a ten-thousandth of the range: 0.006 seconds
// when the range is 60.
constexpr int clipEffectSliderTicks = 10000;

// One labelled slider with its number box; the two may edit different values of one effect.
class ClipEffectSliderRow : public QWidget {
public:
    struct Config {
        QString label;
        Binding<double> sliderValue;
        // A function, because it is asked again at every refresh and slider move, whereas
        // fieldUpper is read once when the number box is built. A card is therefore made anew when
        // the segment's length changes.
        std::function<double()> sliderUpper; // the range is 0 to this
        Binding<double> fieldValue;
        double fieldUpper = 1;
        std::optional<QString> suffix;
        int decimals = 2;
        std::function<void()> onCommit;
    };

    ClipEffectSliderRow(Config config, QWidget *parent)
        : QWidget(parent)
        , m_config(std::move(config))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(InspectorMetrics::rowSpacing);
        layout->addWidget(InspectorRows::inspectorLabel(m_config.label, InspectorMetrics::labelWidth, this));
        m_slider = new InspectorSlider(this);
        m_slider->setRange(0, clipEffectSliderTicks);
        m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(m_slider, 1);
        auto *group = new QWidget(this);
        auto *groupLayout = new QHBoxLayout(group);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(InspectorMetrics::fieldSuffixSpacing);
        groupLayout->addStretch(1);
        NumericMiniField::Config field;
        field.value = m_config.fieldValue;
        field.formatter = InspectorNumberFormatter::withFractionDigits(m_config.decimals);
        field.lower = 0;
        // Keeps the upper limit from falling below the lower limit of 0.
        field.upper = std::max(m_config.fieldUpper, 0.0);
        field.onCommit = m_config.onCommit;
        m_field = new NumericMiniField(std::move(field), group);
        groupLayout->addWidget(m_field);
        if (m_config.suffix) {
            auto *suffix = new QLabel(*m_config.suffix, group);
            suffix->setTextFormat(Qt::PlainText);
            QFont font = suffix->font();
            font.setPixelSize(int(InspectorMetrics::suffixFontSize));
            font.setWeight(QFont::DemiBold);
            suffix->setFont(font);
            suffix->setPalette(InspectorRows::secondaryTextPalette(suffix));
            groupLayout->addWidget(suffix);
        }
        // The box and its suffix share a fixed width, so the sliders of rows with the same kind of
        // value end at the same place.
        group->setFixedWidth(m_config.suffix ? InspectorMetrics::valueWidthWithSuffix : InspectorMetrics::valueWidth);
        layout->addWidget(group);
        // Scales the tick to the current upper limit: tick 2500 with a limit of 8 sets 2. The flag
        // lets through only moves that refresh() did not make itself; otherwise showing a value
        // would write its rounded form back.
        connect(m_slider, &QSlider::valueChanged, this, [this](int tick) {
            if (m_settingSlider)
                return;
            m_config.sliderValue.set(upper() * tick / clipEffectSliderTicks);
        });
        connect(m_slider, &InspectorSlider::committed, this, [this] {
            if (m_config.onCommit)
                m_config.onCommit();
        });
        refresh();
    }

    // A limit that is negative or NaN counts as 0, which makes any slider move set 0.
    double upper() const
    {
        const double value = m_config.sliderUpper();
        return value > 0 ? value : 0;
    }

    // Reads both bindings again and moves the controls to match. A value of 2 with a limit of 8
    // puts the slider at tick 2500; a limit of 0 or a value that is not finite puts it at 0, which
    // also avoids dividing by zero.
    void refresh()
    {
        const double top = upper();
        const double value = m_config.sliderValue.get();
        m_settingSlider = true;
        m_slider->setValue(top > 0 && std::isfinite(value)
                               ? int(std::lround(std::clamp(value / top, 0.0, 1.0) * clipEffectSliderTicks))
                               : 0);
        m_settingSlider = false;
        m_field->valueDidChange();
    }

    QSlider *slider() const { return m_slider; }
    NumericMiniField *field() const { return m_field; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept(); // a click between label, slider and box stays on the row
    }

private:
    Config m_config;
    InspectorSlider *m_slider = nullptr;
    NumericMiniField *m_field = nullptr;
    bool m_settingSlider = false;
};

// One effect: its kind, a remove button and the three slider rows.
class ClipEffectCard : public InspectorCardSurface {
public:
    ClipEffectCard(const ClipEffectEditor &editor, const SegmentInspectorClipEffectsSectionView::Config &config,
                   QWidget *parent)
        : InspectorCardSurface(parent)
        , m_editor(editor)
        , m_segmentDuration(std::max(config.segmentDuration(), 0.0))
    {
        setObjectName(editor.id.toString(QUuid::WithoutBraces));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(InspectorMetrics::sectionSpacing);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(InspectorMetrics::rowSpacing);
        auto *title = new QLabel(displayName(editor.type), this);
        QFont font = title->font();
        font.setPixelSize(int(13));
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        titleRow->addWidget(title);
        titleRow->addStretch(1);
        // A destructive borderless button: the trash symbol in red.
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("removeClipEffect"));
        m_remove->setText(symbolGlyph(QStringLiteral("trash")));
        InspectorRows::makeBorderless(m_remove);
        m_remove->setAccessibleName(QStringLiteral("Remove"));
        QPalette removeInk = m_remove->palette();
        // The disabled colours are left as they are, so the button can still look disabled when
        // the section cannot be edited.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            removeInk.setColor(group, QPalette::ButtonText, SystemColors::red());
        m_remove->setPalette(removeInk);
        titleRow->addWidget(m_remove);
        layout->addLayout(titleRow);
        const QUuid id = editor.id;
        // The callback is copied into the lambda, because config is only a reference that the card
        // does not keep. The editor handed over is the one last given to display().
        connect(m_remove, &QToolButton::clicked, this, [this, onRemove = config.onRemoveEffect] {
            if (onRemove)
                onRemove(m_editor);
        });

        // Reads go through the card's current editor, while writes name the effect only by its id,
        // so a write cannot carry old values of the other fields along.
        auto binding = [this, id](const SegmentInspectorClipEffectsSectionView::Reader &read,
                                  const SegmentInspectorClipEffectsSectionView::Writer &write) {
            return Binding<double>{[this, read] { return read(m_editor); }, [id, write](double v) { write(id, v); }};
        };
        const auto &c = config;
        const Binding<double> start = binding(c.startTimeForEditor, c.onStartChanged);
        const double segmentDuration = m_segmentDuration;
        m_rows.append(new ClipEffectSliderRow({QStringLiteral("Start"), start, [segmentDuration] { return segmentDuration; },
                                               start, segmentDuration, QStringLiteral("s"), 2, c.onCommit},
                                              this));
        // The slider moves the share of the time left, the box the seconds.
        auto available = [this, read = c.availableDurationForEditor] { return read(m_editor); };
        // With no time left the slider's limit drops to 0, which pins it to the left. With 8
        // seconds left, the slider at its middle means a share of 0.5 and the box shows 4.00.
        m_rows.append(new ClipEffectSliderRow(
            {QStringLiteral("Duration"), binding(c.durationFractionForEditor, c.onDurationFractionChanged),
             [available] { return available() > 0 ? 1.0 : 0.0; }, binding(c.durationForEditor, c.onDurationChanged),
             segmentDuration, QStringLiteral("s"), 2, c.onCommit},
            this));
        const Binding<double> strength = binding(c.strengthForEditor, c.onStrengthChanged);
        m_rows.append(new ClipEffectSliderRow({QStringLiteral("Strength"), strength, [] { return 1.0; }, strength, 1,
                                               std::nullopt, 2, c.onCommit},
                                              this));
        for (ClipEffectSliderRow *row : m_rows) {
            row->setObjectName(row->findChild<QLabel *>()->text());
            layout->addWidget(row);
        }
    }

    // The editor is replaced first, because the rows' bindings read from it as they refresh.
    void display(const ClipEffectEditor &editor)
    {
        m_editor = editor;
        for (ClipEffectSliderRow *row : m_rows)
            row->refresh();
    }

    // The length the card was built with; refresh() compares it with the current one to tell
    // whether the number boxes still have the right limits.
    double segmentDuration() const { return m_segmentDuration; }

private:
    ClipEffectEditor m_editor;
    double m_segmentDuration = 0;
    QToolButton *m_remove = nullptr;
    QList<ClipEffectSliderRow *> m_rows;
};

} // namespace

SegmentInspectorClipEffectsSectionView::SegmentInspectorClipEffectsSectionView(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    auto *header = new QHBoxLayout;
    header->setSpacing(InspectorMetrics::rowSpacing);
    header->addWidget(InspectorRows::captionLabel(QStringLiteral("Effects"), this));
    header->addStretch(1);
    auto *menu = new QMenu(this);
    for (ClipEffectType type : {ClipEffectType::pulse, ClipEffectType::glitchBurst, ClipEffectType::shake,
                                ClipEffectType::zoomPunch, ClipEffectType::flash})
        menu->addAction(displayName(type), this, [this, type] {
            if (m_config.onAddEffect)
                m_config.onAddEffect(type);
        });
    m_addEffect = InspectorRows::menuButton(QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("Add Effect"), menu, this);
    header->addWidget(m_addEffect);
    m_clearAll = inspectorHeaderButton(QStringLiteral("Clear All"), this);
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        if (m_config.onClearAll)
            m_config.onClearAll();
    });
    header->addWidget(m_clearAll);
    layout->addLayout(header);
    // The cards have a layout of their own, so refresh() can reorder them without touching the
    // header.
    m_cardLayout = new QVBoxLayout;
    m_cardLayout->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addLayout(m_cardLayout);
    refresh();
}

QList<QWidget *> SegmentInspectorClipEffectsSectionView::cards() const
{
    QList<QWidget *> shown;
    for (const QUuid &id : m_order)
        shown.append(m_cards.value(id));
    return shown;
}

// Brings the cards in line with the editors: drops outdated ones, makes missing ones, gives each
// its current values and then fixes the order. It runs on every slider move, so existing cards are
// reused wherever possible.
void SegmentInspectorClipEffectsSectionView::refresh()
{
    const QList<ClipEffectEditor> editors = m_config.editors();
    const double segmentDuration = std::max(m_config.segmentDuration(), 0.0);
    // Each id is listed once, in the order of its first appearance. Editors that share an id would
    // share one card, which shows the last of them.
    QList<QUuid> order;
    order.reserve(editors.size());
    for (const ClipEffectEditor &editor : editors)
        if (!order.contains(editor.id))
            order.append(editor.id);
    // Cards whose row has gone, or whose segment length changed, are made again.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        auto *card = static_cast<ClipEffectCard *>(it.value());
        if (!order.contains(it.key()) || card->segmentDuration() != segmentDuration) {
            card->hide();
            // Deletion waits for the event loop because a click on the card's own remove button
            // can lead here, and the card must outlive that signal. It is hidden at once so that
            // it does not linger on screen until then.
            card->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (const ClipEffectEditor &editor : editors) {
        auto *card = static_cast<ClipEffectCard *>(m_cards.value(editor.id));
        // value() gives null for an unknown id, so this covers both new effects and the cards
        // dropped just above.
        if (!card) {
            card = new ClipEffectCard(editor, m_config, this);
            m_cards.insert(editor.id, card);
        }
        card->display(editor);
    }
    // The same widgets in the new order: a card being dragged keeps its grab.
    if (order != m_order) {
        for (const QUuid &id : order)
            m_cardLayout->removeWidget(m_cards.value(id));
        for (const QUuid &id : order)
            m_cardLayout->addWidget(m_cards.value(id));
        m_order = order;
    }
    // A child widget made after its parent was shown starts out hidden, so new cards have to be
    // shown explicitly.
    for (const QUuid &id : order)
        m_cards.value(id)->setVisible(true);
    // Without an isEditable callback the section counts as editable.
    const bool editable = !m_config.isEditable || m_config.isEditable();
    m_clearAll->setVisible(!editors.isEmpty());
    setEnabled(editable);
}

// ---- The inspector's side ---------------------------------------------------------------------

ClipEffectsSection::ClipEffectsSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callbacks below hold this reference and so read the state as it is when they run. They
    // rely on the view keeping the same state object for as long as this section lives.
    SegmentInspectorState &state = view.state();
    // A length that is not a finite number (a hand-edited project) counts as none.
    auto duration = [&state] { return std::isfinite(state.segment.duration) ? state.segment.duration : 0.0; };
    // Turns a function from an editor and a value to a changed editor into the writer the section
    // view expects, which looks the row up by its id.
    auto update = [this](auto change) {
        return [this, change](const QUuid &id, double value) {
            updateClipEffectEditor(id, [&](ClipEffectEditor editor) { return change(editor, value); });
        };
    };
    SegmentInspectorClipEffectsSectionView::Config config;
    // Sorted only for display; the list in the state keeps its own order, which is what settles
    // ties between equal starts.
    config.editors = [&state] { return ClipEffectEditing::sorted(state.clipEffectEditors); };
    config.segmentDuration = duration;
    config.isEditable = [&view] { return InspectorSectionSupport::isEditing(view); };
    config.onAddEffect = [this](ClipEffectType type) { addClipEffect(type); };
    config.onClearAll = [this] { clearAllClipEffects(); };
    config.onRemoveEffect = [this](const ClipEffectEditor &editor) { removeClipEffect(editor); };
    // The card passes the copy it was last given, so each reader looks up the live row first.
    config.startTimeForEditor = [this](const ClipEffectEditor &e) { return current(e).startTime; };
    config.durationForEditor = [this](const ClipEffectEditor &e) { return current(e).duration; };
    config.strengthForEditor = [this](const ClipEffectEditor &e) { return current(e).strength; };
    config.durationFractionForEditor = [this, duration](const ClipEffectEditor &e) {
        return ClipEffectEditing::durationFraction(current(e), duration());
    };
    config.availableDurationForEditor = [this, duration](const ClipEffectEditor &e) {
        return ClipEffectEditing::availableDuration(current(e), duration());
    };
    config.onStartChanged = update([duration](ClipEffectEditor e, double v) {
        return ClipEffectEditing::withStart(e, v, duration());
    });
    config.onDurationChanged = update([duration](ClipEffectEditor e, double v) {
        return ClipEffectEditing::withDuration(e, v, duration());
    });
    config.onDurationFractionChanged = update([duration](ClipEffectEditor e, double v) {
        return ClipEffectEditing::withDurationFraction(e, v, duration());
    });
    config.onStrengthChanged = update([](ClipEffectEditor e, double v) { return ClipEffectEditing::withStrength(e, v); });
    config.onCommit = [this] { commitClipEffects(); };
    m_sectionView = new SegmentInspectorClipEffectsSectionView(std::move(config), this);
    layout->addWidget(m_sectionView);
    connect(&view, &SegmentInspectorView::stateChanged, m_sectionView, &SegmentInspectorClipEffectsSectionView::refresh);
    InspectorSectionSupport::onCanvasModeChange(view, m_sectionView,
                                                [this] { m_sectionView->refresh(); });
}

// Falls back to the editor passed in when its row is gone, so a card about to be removed can still
// be read.
ClipEffectEditor ClipEffectsSection::current(const ClipEffectEditor &editor) const
{
    for (const ClipEffectEditor &row : m_view.state().clipEffectEditors)
        if (row.id == editor.id)
            return row;
    return editor;
}

// Changes the state but not the store, so a drag stays out of the project until it is committed.
// The refresh is for every card and not just the one control, because a new start also changes the
// duration and may change the order. An unknown id does nothing.
void ClipEffectsSection::updateClipEffectEditor(const QUuid &id,
                                                const std::function<ClipEffectEditor(ClipEffectEditor)> &change)
{
    for (ClipEffectEditor &row : m_view.state().clipEffectEditors)
        if (row.id == id) {
            row = change(row);
            m_sectionView->refresh();
            return;
        }
}

void ClipEffectsSection::addClipEffect(ClipEffectType type)
{
    SegmentInspectorState &state = m_view.state();
    const double duration = std::isfinite(state.segment.duration) ? state.segment.duration : 0.0;
    // The playhead is a timeline position, so the segment's own start goes along to turn it into a
    // time within the segment.
    const double start = ClipEffectEditing::defaultStart(type, duration, state.segment.targetStart, m_view.store().playhead());
    state.clipEffectEditors.append(ClipEffectEditing::make(type, start));
    commitClipEffects();
}

void ClipEffectsSection::clearAllClipEffects()
{
    // Nothing to clear means no commit, so an empty list does not produce an edit that changes
    // nothing.
    if (m_view.state().clipEffectEditors.isEmpty())
        return;
    m_view.state().clipEffectEditors.clear();
    commitClipEffects();
}

void ClipEffectsSection::removeClipEffect(const ClipEffectEditor &editor)
{
    // Compared by row id alone, since the card's copy may differ from the row in its values.
    m_view.state().clipEffectEditors.removeIf([&](const ClipEffectEditor &row) { return row.id == editor.id; });
    commitClipEffects();
}

// Writes the edited list to the store unless the stored effects have changed in the meantime.
// state.segment.clipEffects is the list last read or written here and serves as the basis of that
// comparison. When the store has no such segment, the comparison is skipped.
void ClipEffectsSection::commitClipEffects()
{
    SegmentInspectorState &state = m_view.state();
    const std::optional<SegmentModel> stored = m_view.store().segment(m_view.segmentID());
    if (stored && stored->clipEffects != state.segment.clipEffects) {
        // Someone else changed them since they were read: their effects win, this edit is dropped.
        m_view.applyStoreSegment(*stored);
        m_view.store().toasts().show(updatedElsewhereToast, 2.5);
        return;
    }
    // Stored in display order, so what is saved lists the effects as the cards show them.
    const QList<ClipEffectModel> effects = ClipEffectEditing::models(ClipEffectEditing::sorted(state.clipEffectEditors));
    m_view.commit(QStringLiteral("Update Clip Effects"), [effects](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentClipEffects(effects, id);
    });
    // The new list becomes the basis for the next comparison; without this the next edit would
    // find the store different and be dropped as a change made elsewhere. It is set before
    // stateDidChange(), so whatever reads the state from there on finds it up to date.
    state.segment.clipEffects = effects;
    m_view.stateDidChange();
}

} // namespace quorvel
