#pragma once

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordsAndTimingSheet.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace quorvel {

class CaptionTextBlock;
class SegmentInspectorView;

// The caption section of a caption segment: its words as text with "Edit Timings", which opens
// the words-and-timing sheet, and "Bulk Apply All", which copies the caption's style onto the
// other captions of its track.
class CaptionSection : public QWidget {
    Q_OBJECT
public:
    explicit CaptionSection(SegmentInspectorView &view, QWidget *parent = nullptr);
    ~CaptionSection() override;

    CaptionTextBlock *textBlock() const { return m_textBlock; }
    QPushButton *bulkApplyButton() const { return m_bulkApply; }
    // The open sheet, while it is open.
    CaptionWordsAndTimingSheet *sheet() const { return m_sheet; }

private:
    void refresh();

    SegmentInspectorView &m_view;
    CaptionTextBlock *m_textBlock = nullptr;
    QPushButton *m_bulkApply = nullptr;
    QPointer<CaptionWordsAndTimingSheet> m_sheet;
};

namespace CaptionSections {

// The tools, caption and effects sections with their operations.
void install(SegmentInspectorSections &sections);

} // namespace CaptionSections

} // namespace quorvel
