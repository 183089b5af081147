#pragma once

#include "Quorvel/editor/ui/assets-panel/AssetsView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace quorvel {

class ChatColumnToggleChevron;
class EditorStore;
class InspectorTabPicker;
class StorylineEdgeInspectorView;
class WorkspaceFilesHost;

// The editor's right-hand column: the tab picker (with the chat column's chevron at its leading
// end) over exactly one content view, chosen from the store's inspector tab and selection: the
// assets panel, the workspace files, the inspector of the selected segment, track or storyline
// edge, or a placeholder. Segment and track inspectors are made anew when another id is selected
// (their view state starts over) and kept while the same one stays selected. The pane edits
// nothing but the inspector tab.
class InspectorPaneView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<SegmentInspectorTestingHook> segmentInspectorTestingHook;
        std::shared_ptr<TrackRowInspectorTestingHook> trackRowInspectorTestingHook;
        WorkspaceFilesView::TestingHook *workspaceFilesTestingHook = nullptr;
        bool showChatToggle = false;
        bool isChatExpanded = true;
        std::function<void()> onToggleChatColumn; // without it no chevron
    };

    enum class ContentKind { assets, files, placeholder, multiSelection, segment, track, edge };

    InspectorPaneView(EditorStore &store, Options options, QWidget *parent = nullptr);
    ~InspectorPaneView() override;

    ContentKind contentKind() const { return m_key.kind; }
    QWidget *contentView() const { return m_content; }
    InspectorTabPicker *tabPicker() const { return m_picker; }
    // None without a chevron.
    ChatColumnToggleChevron *chatToggle() const { return m_chevron; }
    // The window became wide enough for chat or too narrow, or the column was shown or hidden:
    // the chevron shows only while `shown` (and only with its action) and tells the column's state.
    void setChatToggle(bool shown, bool isChatExpanded);

    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ContentKey {
        ContentKind kind = ContentKind::placeholder;
        QUuid id;      // segment or track
        int count = 0; // selected segments
        bool operator==(const ContentKey &) const = default;
    };
    ContentKey currentKey(std::optional<SegmentModel> &segment, std::optional<TrackRowModel> &track) const;
    void refreshContent();
    QWidget *makeContent(const ContentKey &key, const std::optional<SegmentModel> &segment,
                         const std::optional<TrackRowModel> &track);

    EditorStore &m_store;
    Options m_options;
    InspectorTabPicker *m_picker = nullptr;
    ChatColumnToggleChevron *m_chevron = nullptr;
    QVBoxLayout *m_column = nullptr;
    QHBoxLayout *m_header = nullptr;
    ContentKey m_key;
    QPointer<QWidget> m_content;
};

} // namespace quorvel
