/*
 * Shows one content widget under a header and swaps it when the store's tab, selection or tracks
 * change. Each such signal leads to refreshContent, which has currentKey reduce the store's state
 * to a small key and compares it with the key of the widget on show. An equal key keeps the
 * widget, and with it its view state; a different one retires the widget and has makeContent build
 * the next. The header is independent of this: its chevron is driven by setChatToggle.
 */
#include "Quorvel/editor/ui/inspector/InspectorPaneView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"
#include "Quorvel/editor/ui/inspector/InspectorPlaceholders.h"
#include "Quorvel/editor/ui/inspector/InspectorTabPicker.h"
#include "Quorvel/editor/ui/inspector/StorylineEdgeInspectorView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesHost.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

InspectorPaneView::InspectorPaneView(EditorStore &store, Options options, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("InspectorPaneView"));
    // The content views draw on the pane's dark surface.
    QPalette surface = palette();
    // Child widgets inherit these roles unless they set their own, so the palette is in place
    // before the first child is made.
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        surface.setColor(role, backgroundColor());
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        surface.setColor(role, QColor(235, 235, 240));
    setPalette(surface);
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = m_header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(4);
    m_picker = new InspectorTabPicker(m_store, this);
    header->addWidget(m_picker, 1);
    // Needs m_header, and goes through the same path as later calls, so the rules for making the
    // chevron stand in one place.
    setChatToggle(m_options.showChatToggle, m_options.isChatExpanded);
    m_column->addLayout(header);

    // The signal carries the name of the written field; writes to other fields must not trigger a
    // content check here.
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == u"inspectorTab")
            refreshContent();
    });
    connect(&m_store, &EditorStore::selectedTimelineElementPublished, this, [this] { refreshContent(); });
    connect(&m_store, &EditorStore::selectedSegmentIDsPublished, this, [this] { refreshContent(); });
    connect(&m_store, &EditorStore::tracksPublished, this, [this] { refreshContent(); });
    // currentKey gives a count of 0 or of at least 2, so -1 can never match and the first refresh
    // always builds a widget.
    m_key.kind = ContentKind::edge; // anything but the first real key
    m_key.count = -1;
    refreshContent();
}

InspectorPaneView::~InspectorPaneView() = default;

// The chevron is made at most once, on the first call that wants it shown and has an action for
// it. Later calls hide or show that same object, and its state is updated even while hidden, so it
// is right when it reappears.
void InspectorPaneView::setChatToggle(bool shown, bool isChatExpanded)
{
    m_options.showChatToggle = shown;
    m_options.isChatExpanded = isChatExpanded;
    if (m_chevron) {
        m_chevron->setChatExpanded(isChatExpanded);
        m_chevron->setVisible(shown);
        return;
    }
    if (!shown || !m_options.onToggleChatColumn)
        return;
    m_chevron = new ChatColumnToggleChevron(isChatExpanded, m_options.onToggleChatColumn, this);
    // Index 0 puts it ahead of the picker, which is already in the header whenever this runs.
    m_header->insertWidget(0, m_chevron);
}

QColor InspectorPaneView::backgroundColor()
{
    return QColor::fromRgbF(0.10f, 0.11f, 0.13f);
}

void InspectorPaneView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), backgroundColor());
}

// Besides the key, this hands back the segment or track it looked up, so makeContent need not
// search again. The two optionals are filled only for the matching kind and stay empty otherwise.
InspectorPaneView::ContentKey InspectorPaneView::currentKey(std::optional<SegmentModel> &segment,
                                                            std::optional<TrackRowModel> &track) const
{
    switch (m_store.inspectorTab()) {
    case EditorStore::InspectorTab::assets:
        return {ContentKind::assets};
    case EditorStore::InspectorTab::files:
        return {ContentKind::files};
    case EditorStore::InspectorTab::inspector:
        break;
    }
    // Two or more selected segments outrank the single selected element. The count is part of the
    // key: going from 3 to 4 selected clips gives a new key and so a new placeholder with the new
    // number.
    const qsizetype selectedCount = m_store.selection().selectedSegmentIDs().size();
    if (selectedCount >= 2)
        return {ContentKind::multiSelection, {}, int(selectedCount)};
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    if (!selection)
        return {ContentKind::placeholder};
    switch (selection->kind) {
    case TimelineSelection::Kind::segment:
        // The selection may name a segment the store no longer finds; the placeholder is shown
        // then. Tracks are treated alike below.
        segment = m_store.segment(selection->id);
        return segment ? ContentKey{ContentKind::segment, segment->id} : ContentKey{ContentKind::placeholder};
    case TimelineSelection::Kind::track:
        for (const TrackRowModel &candidate : m_store.tracks())
            if (candidate.id == selection->id) {
                track = candidate;
                return {ContentKind::track, candidate.id};
            }
        return {ContentKind::placeholder};
    case TimelineSelection::Kind::edge:
        // No id goes into the key, so all edges compare equal and one edge inspector is reused for
        // them.
        return {ContentKind::edge};
    }
    return {ContentKind::placeholder};
}

// Can be called often, as every publication of tracks ends up here; while the key stays the same
// it makes no new widget.
void InspectorPaneView::refreshContent()
{
    std::optional<SegmentModel> segment;
    std::optional<TrackRowModel> track;
    const ContentKey key = currentKey(segment, track);
    if (key == m_key && m_content) {
        // The same edge inspector follows another selected edge.
        if (key.kind == ContentKind::edge)
            if (auto *edge = qobject_cast<StorylineEdgeInspectorView *>(m_content.data()))
                edge->setEdge(m_store.selection().selectedTimelineElement()->edge);
        return;
    }
    if (m_content) {
        // It may be on the call stack (a track inspector deleting its own track): it goes once
        // control is back in the event loop.
        m_content->hide();
        // Taken out of the layout at once, so the replacement gets the space although the old
        // widget still exists until the deferred delete.
        m_column->removeWidget(m_content);
        m_content->deleteLater();
    }
    // Stored before the widget is built, so contentKind() already gives the new kind during
    // construction.
    m_key = key;
    m_content = makeContent(key, segment, track);
    m_column->addWidget(m_content, 1);
    m_content->show();
}

// The key must come from currentKey together with the two optionals: the segment and track cases
// dereference them without a check, and the edge case does the same with the store's selected
// element.
QWidget *InspectorPaneView::makeContent(const ContentKey &key, const std::optional<SegmentModel> &segment,
                                        const std::optional<TrackRowModel> &track)
{
    // Null when the project's host is not a ProjectViewModel; the assets tab is then an empty
    // widget and the files browser is built with a null host.
    const std::shared_ptr<ProjectViewModel> model = std::dynamic_pointer_cast<ProjectViewModel>(m_store.project().projectHost());
    switch (key.kind) {
    case ContentKind::assets:
        if (model)
            return new AssetsView(m_store, model, nullptr, this);
        return new QWidget(this);
    case ContentKind::files: {
        // The unique_ptr holds the host until the view exists; only then can ownership pass to the
        // view as its QObject parent.
        std::unique_ptr<WorkspaceFilesHost> host = model ? WorkspaceFilesHost::forProjectViewModel(model) : nullptr;
        auto *view = new WorkspaceFilesView(host.get(), m_options.workspaceFilesTestingHook, this);
        // The browser owns its host, which lives as long as it does.
        if (host)
            host.release()->setParent(view);
        return view;
    }
    case ContentKind::multiSelection:
        return new MultiSelectionInspectorPlaceholderView(key.count, this);
    case ContentKind::segment:
        return new SegmentInspectorView(m_store, *segment, m_options.segmentInspectorTestingHook,
                                        SegmentInspectorSections::standard(), this);
    case ContentKind::track:
        return new TrackRowInspectorView(m_store, *track, m_options.trackRowInspectorTestingHook, this);
    case ContentKind::edge:
        return new StorylineEdgeInspectorView(m_store, m_store.selection().selectedTimelineElement()->edge, this);
    case ContentKind::placeholder:
        break;
    }
    return new InspectorPlaceholderView(this);
}

} // namespace quorvel
