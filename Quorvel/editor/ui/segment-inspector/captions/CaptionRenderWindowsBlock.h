#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quorvel {

class InspectorSymbolNote;

class CaptionWindowBoundaryEditor;
class SegmentInspectorView;

// The render windows of the words-and-timing sheet: the boundary strip over the words and
// "Remove Split", "Split Window" and "Auto-Group", all on the inspector's working windows.
class CaptionRenderWindowsBlock : public QWidget {
    Q_OBJECT
public:
    explicit CaptionRenderWindowsBlock(SegmentInspectorView &view, QWidget *parent = nullptr);

    CaptionWindowBoundaryEditor *strip() const { return m_strip; }
    InspectorSymbolNote *placeholder() const { return m_placeholder; }
    QPushButton *removeSplitButton() const { return m_removeSplit; }
    QPushButton *splitButton() const { return m_split; }
    QPushButton *autoGroupButton() const { return m_autoGroup; }
    QWidget *controlsRow() const { return m_controls; }

private:
    void refresh();

    SegmentInspectorView &m_view;
    InspectorSymbolNote *m_placeholder = nullptr;
    QScrollArea *m_scroll = nullptr;
    CaptionWindowBoundaryEditor *m_strip = nullptr;
    QWidget *m_controls = nullptr;
    QPushButton *m_removeSplit = nullptr;
    QPushButton *m_split = nullptr;
    QPushButton *m_autoGroup = nullptr;
};

} // namespace quorvel
