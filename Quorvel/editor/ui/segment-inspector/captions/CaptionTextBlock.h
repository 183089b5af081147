#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class SegmentInspectorView;

// The caption's words as one editable text with "Apply" and "Undo" (and, in the inspector,
// "Edit Timings"). Apply turns the typed text into timed words; in the inspector it also stores
// them, in the words-and-timing sheet the sheet's own Apply does.
class CaptionTextBlock : public QWidget {
    Q_OBJECT
public:
    CaptionTextBlock(SegmentInspectorView &view, bool isInline, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *undoButton() const { return m_undo; }
    QPushButton *editTimingsButton() const { return m_editTimings; }

private:
    void refresh();

    SegmentInspectorView &m_view;
    bool m_isInline = false;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_editTimings = nullptr;
};

} // namespace quorvel
