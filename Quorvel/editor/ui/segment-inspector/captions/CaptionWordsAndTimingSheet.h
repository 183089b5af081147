#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace quorvel {

class SlideFadeSlot;
class InspectorFadingMessage;
class InspectorSymbolNote;

class CaptionRenderWindowsBlock;
class CaptionTextBlock;
class CaptionWordRow;
class CaptionWordTimelineEditor;
class SegmentInspectorView;

// "Edit Words and Timing": the caption's working words and windows, edited against the copy taken
// when the sheet opened. Its "Apply" stores them; its close button and Escape put the copy back.
// It cannot be dismissed otherwise.
class CaptionWordsAndTimingSheet : public QDialog {
    Q_OBJECT
public:
    explicit CaptionWordsAndTimingSheet(SegmentInspectorView &view, QWidget *parent = nullptr);

    QPushButton *applyButton() const { return m_apply; }
    QPushButton *closeButton() const { return m_close; }
    InspectorFadingMessage *appliedLabel() const { return m_applied; }
    QSlider *zoomSlider() const { return m_zoomSlider; }
    QLabel *zoomPercentage() const { return m_zoomPercentage; }
    QPushButton *zoomResetButton() const { return m_zoomReset; }
    CaptionTextBlock *textBlock() const { return m_textBlock; }
    CaptionWordTimelineEditor *timeline() const { return m_timeline; }
    // The selected word's card, while one is shown (not one that is leaving).
    CaptionWordRow *wordCard() const;
    InspectorSymbolNote *emptyWordsLabel() const { return m_emptyWords; }
    QPushButton *addWordButton() const { return m_addWord; }
    CaptionRenderWindowsBlock *renderWindows() const { return m_renderWindows; }

    // Shows the inspector's state again.
    void refresh();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *zoomRow();
    void refreshWordCard();

    SegmentInspectorView &m_view;
    QPushButton *m_apply = nullptr;
    QPushButton *m_close = nullptr;
    InspectorFadingMessage *m_applied = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QLabel *m_zoomPercentage = nullptr;
    QPushButton *m_zoomReset = nullptr;
    CaptionTextBlock *m_textBlock = nullptr;
    QScrollArea *m_timelineScroll = nullptr;
    CaptionWordTimelineEditor *m_timeline = nullptr;
    QVBoxLayout *m_wordsColumn = nullptr;
    SlideFadeSlot *m_wordCard = nullptr;
    qsizetype m_wordCardIndex = -1;
    InspectorSymbolNote *m_emptyWords = nullptr;
    QPushButton *m_addWord = nullptr;
    CaptionRenderWindowsBlock *m_renderWindows = nullptr;
};

} // namespace quorvel
