/*
 * Describes one edge of the storyline and lets the user type the length of the gap there. The gap
 * is not stored in the view: existingGapDuration works it out from the clips on the edge's track
 * each time it is needed. Return or loss of focus leads to commitDuration, which parses the text,
 * compares it with the measured gap and asks the store to resize or insert. Afterwards, and when
 * the store publishes tracks or the pane passes another edge, labels and field are brought back in
 * line with the store.
 */
#include "Quorvel/editor/ui/inspector/StorylineEdgeInspectorView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/inspector/InspectorPlaceholders.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace quorvel {

namespace {

// In seconds, like the clip times. It lets clips that meet count as neighbors when rounding has
// moved one slightly past the other.
constexpr double edgeTouchTolerance = 1e-6;

QString twoDecimals(double seconds)
{
    return formatFixed(seconds, 2);
}

// Spaces and tabs only: a line break is not blank here.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // For a tab, a space, "1.5" and a space, begin stops at 2 and end at 5, which leaves "1.5".
    // Text of blanks alone makes begin meet end and gives an empty view.
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QLabel *edgeValueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(int(InspectorMetrics::labelFontSize));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    // The Ignored policy keeps a long text from widening the pane through its size hint; the
    // layout's stretch gives the label its width instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The rows' labels, "Duration" among them, are in the regular weight.
QLabel *edgeRowLabel(const QString &title, QWidget *parent)
{
    auto *label = InspectorRows::inspectorLabel(title, InspectorMetrics::labelWidth, parent);
    QFont font = label->font();
    font.setWeight(QFont::Normal);
    label->setFont(font);
    return label;
}

QWidget *edgeRow(const QString &title, QWidget *value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::rowSpacing);
    layout->addWidget(edgeRowLabel(title, row));
    // The value label was made with the inspector as parent; from here on the row owns it.
    value->setParent(row);
    layout->addWidget(value, 1);
    return row;
}

} // namespace

// All labels and the field must exist before refreshLabels and showCurrentDuration run at the end,
// since both write to them without checks.
StorylineEdgeInspectorView::StorylineEdgeInspectorView(EditorStore &store, const TimelineStorylineEdge &edge,
                                                       QWidget *parent)
    : InspectorContainer(parent)
    , m_store(store)
    , m_edge(edge)
{
    setObjectName(QStringLiteral("StorylineEdgeInspectorView"));
    m_title = InspectorText::headline(QString(), this);
    addRow(m_title);
    m_subtitle = InspectorText::secondary(QString(), this);
    addRow(m_subtitle);
    m_leftValue = edgeValueLabel(this);
    addRow(edgeRow(QStringLiteral("Left"), m_leftValue, this));
    m_rightValue = edgeValueLabel(this);
    addRow(edgeRow(QStringLiteral("Right"), m_rightValue, this));

    auto *durationRow = new QWidget(this);
    auto *layout = new QHBoxLayout(durationRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::rowSpacing);
    layout->addWidget(edgeRowLabel(tr("Duration"), durationRow));
    m_field = new QLineEdit(durationRow);
    m_field->setObjectName(QStringLiteral("gapDuration"));
    m_field->setFixedWidth(72);
    layout->addWidget(m_field);
    auto *unit = new QLabel(tr("s"), durationRow);
    unit->setPalette(InspectorRows::secondaryTextPalette(unit));
    layout->addWidget(unit);
    layout->addStretch(1);
    addRow(durationRow);

    m_hint = InspectorText::secondary(QString(), this);
    addRow(m_hint);

    // Read once for the field's state, so an existing view keeps its field enabled or disabled as
    // built. refreshLabels and commitDuration ask again each time.
    const bool editable = isMagneticTimelineOn();
    m_field->setPlaceholderText(editable ? tr("0.00") : QString());
    m_field->setReadOnly(!editable);
    m_field->setEnabled(editable);
    if (!editable) {
        auto *fade = new QGraphicsOpacityEffect(m_field);
        fade->setOpacity(0.55);
        m_field->setGraphicsEffect(fade);
    }
    // QLineEdit has no signal for focus loss alone, so the filter watches for it.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { commitDuration(); });
    // Labels are refreshed on every publication, as a clip may have changed, but the field only
    // when the measured gap differs. An unrelated edit thus leaves its text alone.
    connect(&m_store, &EditorStore::tracksPublished, this, [this] {
        refreshLabels();
        const double current = existingGapDuration();
        if (current == m_shownDuration)
            return;
        m_shownDuration = current;
        // Text being typed stays while the field has the focus.
        if (!m_field->hasFocus())
            m_field->setText(twoDecimals(current));
    });
    refreshLabels();
    showCurrentDuration();
}

bool StorylineEdgeInspectorView::isMagneticTimelineOn()
{
    return TrackNormalization::magneticTimelineReskinEnabled();
}

// The field gets the new edge's duration before it gives up the focus. In the other order, the
// commit on focus loss would apply text typed for the old edge to the new one.
void StorylineEdgeInspectorView::setEdge(const TimelineStorylineEdge &edge)
{
    if (edge == m_edge)
        return;
    m_edge = edge;
    refreshLabels();
    showCurrentDuration();
    if (m_field->hasFocus()) {
        // The commit that the focus loss makes finds the text equal to the duration.
        m_field->clearFocus();
    }
}

// Finds the track through one of the edge's clips, the right one if there is one, else the left,
// and returns every segment of that track as a start and end time. The list is empty when the edge
// names no clip or no track holds it.
QList<StorylineEdgeInspectorView::SpineClip> StorylineEdgeInspectorView::spineClips() const
{
    const std::optional<QUuid> anchor = m_edge.rightSegmentID ? m_edge.rightSegmentID : m_edge.leftSegmentID;
    if (!anchor)
        return {};
    for (const TrackRowModel &track : m_store.tracks()) {
        const bool holds = std::any_of(track.segments.cbegin(), track.segments.cend(),
                                       [&](const SegmentModel &segment) { return segment.id == *anchor; });
        if (!holds)
            continue;
        QList<SpineClip> clips;
        for (const SegmentModel &segment : track.segments)
            clips.append({segment.id, segment.targetStart, segment.targetStart + segment.duration});
        return clips;
    }
    return {};
}

// Measures the free time at the edge in seconds. A missing clip gives 0, so callers can't tell an
// edge whose clips are gone from one without a gap.
double StorylineEdgeInspectorView::existingGapDuration() const
{
    const QList<SpineClip> clips = spineClips();
    auto find = [&](const std::optional<QUuid> &id) -> std::optional<SpineClip> {
        if (!id)
            return std::nullopt;
        for (const SpineClip &clip : clips)
            if (clip.id == *id)
                return clip;
        return std::nullopt;
    };
    double duration = 0;
    switch (m_edge.side) {
    case TimelineStorylineEdge::Side::leading: {
        const std::optional<SpineClip> right = find(m_edge.rightSegmentID);
        if (!right)
            return 0;
        // Starts from time zero and takes the latest end at or before the right clip. With the
        // clip at 5.0 and others ending at 2.0 and 3.5 the gap is 1.5; with no earlier clip it is
        // the full 5.0.
        double previousEnd = 0;
        for (const SpineClip &clip : clips)
            if (clip.id != right->id && clip.end <= right->start + edgeTouchTolerance)
                previousEnd = std::max(previousEnd, clip.end);
        duration = right->start - previousEnd;
        break;
    }
    case TimelineStorylineEdge::Side::trailing: {
        const std::optional<SpineClip> left = find(m_edge.leftSegmentID);
        if (!left)
            return 0;
        // Looks for the earliest start at or after the left clip's end: for an end at 4.0 and
        // starts at 6.0 and 9.0 the gap is 2.0. With nothing after it there is no gap to measure,
        // hence the optional and the 0 below.
        std::optional<double> nextStart;
        for (const SpineClip &clip : clips)
            if (clip.id != left->id && clip.start >= left->end - edgeTouchTolerance)
                nextStart = nextStart ? std::min(*nextStart, clip.start) : clip.start;
        if (!nextStart)
            return 0;
        duration = *nextStart - left->end;
        break;
    }
    case TimelineStorylineEdge::Side::internalBoundary: {
        const std::optional<SpineClip> left = find(m_edge.leftSegmentID);
        const std::optional<SpineClip> right = find(m_edge.rightSegmentID);
        if (!left || !right)
            return 0;
        // Both neighbors are known here, so no search is needed; overlapping clips give a negative
        // value, which the end of the method turns into 0.
        duration = right->start - left->end;
        break;
    }
    }
    // Clips that touch within the tolerance can give something like -0.0000004; that and
    // non-finite times are reported as 0.
    return std::isfinite(duration) ? std::max(duration, 0.0) : 0.0;
}

QString StorylineEdgeInspectorView::clipLabel(const std::optional<QUuid> &segmentID) const
{
    // An edge without this clip and an id the store doesn't know end in the same text.
    const std::optional<SegmentModel> segment = segmentID ? m_store.segment(*segmentID) : std::nullopt;
    if (!segment)
        return QStringLiteral("Unknown clip");
    switch (segment->type) {
    case AssetModelType::video:
        return QStringLiteral("Video");
    case AssetModelType::audio:
        return QStringLiteral("Audio");
    case AssetModelType::image:
        return QStringLiteral("Image");
    case AssetModelType::text:
        return QStringLiteral("Text");
    case AssetModelType::subtitle:
        return QStringLiteral("Subtitle");
    case AssetModelType::sticker:
        return QStringLiteral("Sticker");
    case AssetModelType::caption:
        return QStringLiteral("Caption");
    }
    return QStringLiteral("Unknown clip");
}

void StorylineEdgeInspectorView::refreshLabels()
{
    const bool gap = isGap();
    const bool magnetic = isMagneticTimelineOn();
    m_title->setText(gap ? tr("Gap") : tr("Edit Point"));
    m_subtitle->setText(gap ? tr("Empty span on the primary storyline.") : tr("Storyline edge on the primary track."));
    // A leading edge has the storyline's start on its left and a trailing edge its end on the
    // right, so the segment id on that side is not consulted.
    m_leftValue->setText(m_edge.side == TimelineStorylineEdge::Side::leading ? QStringLiteral("Storyline start")
                                                                             : clipLabel(m_edge.leftSegmentID));
    m_rightValue->setText(m_edge.side == TimelineStorylineEdge::Side::trailing ? QStringLiteral("Storyline end")
                                                                               : clipLabel(m_edge.rightSegmentID));
    if (gap)
        m_hint->setText(magnetic ? QStringLiteral("Edit the duration to resize this gap. Downstream clips shift to follow; 0 closes it.")
                                 : QStringLiteral("Gap duration is read-only while the magnetic timeline is off."));
    else
        m_hint->setText(magnetic ? QStringLiteral("Type a duration to insert a gap at this edit point.")
                                 : QStringLiteral("Gap insertion requires the magnetic timeline."));
}

// Replaces whatever is in the field, typed text included, and remembers the unrounded duration for
// the comparison made when tracks are published.
void StorylineEdgeInspectorView::showCurrentDuration()
{
    m_shownDuration = existingGapDuration();
    m_field->setText(twoDecimals(m_shownDuration));
}

QString StorylineEdgeInspectorView::durationInput() const
{
    return m_field->text();
}

// Only fills the field; nothing reaches the store until a commit.
void StorylineEdgeInspectorView::setDurationInput(const QString &text)
{
    m_field->setText(text);
}

bool StorylineEdgeInspectorView::eventFilter(QObject *watched, QEvent *event)
{
    // Commits before the field handles the event itself, and the event is still passed on so the
    // line edit can finish losing focus.
    if (watched == m_field && event->type() == QEvent::FocusOut)
        commitDuration();
    return InspectorContainer::eventFilter(watched, event);
}

// Return and focus loss both end here. Rejected text raises a toast and is then replaced by the
// current duration, as is accepted text, so the field ends up showing what the store holds and not
// what was typed.
void StorylineEdgeInspectorView::commitDuration()
{
    if (!isMagneticTimelineOn() || m_committing)
        return;
    // The store's edits publish tracks and may move the focus; one commit at a time.
    m_committing = true;
    const std::optional<double> parsed = parseCLocaleDouble(trimmedBlanks(m_field->text()));
    // An empty field fails to parse and is refused like a negative number; 0 is accepted and
    // closes a gap.
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0) {
        m_store.toasts().show(invalidDurationToast, EditorStore::timelineToastDuration);
    } else {
        const double value = *parsed;
        const double current = existingGapDuration();
        // A difference within gapTolerance makes no edit, so leaving an untouched field on an edge
        // without a gap changes nothing.
        if (std::abs(value - current) > gapTolerance) {
            m_store.edit([&](EditorStore &store) {
                // With a gap present, the store is told the clips on both sides and the new
                // length. Without one, space of the typed length is inserted at the edge's time:
                // typing 1.5 at a boundary at 8.0 asks for 1.5 seconds at 8.0.
                return current > gapTolerance ? store.space().resolveStoryGap(m_edge.leftSegmentID, m_edge.rightSegmentID, value,
                                                                      QStringLiteral("Resize Gap"))
                                              : store.space().insertSpace(std::nullopt, m_edge.boundaryTime, value);
            });
        }
    }
    // Runs while m_committing is still set, so a focus change during the refresh can't start
    // another commit.
    refreshLabels();
    showCurrentDuration();
    m_committing = false;
}

} // namespace quorvel
