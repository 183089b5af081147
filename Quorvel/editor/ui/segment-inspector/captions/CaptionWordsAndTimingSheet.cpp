/*
 * Builds the dialog for editing a caption's words and their timing, and keeps it in step with the
 * inspector's state. Edits do not stay in the widgets: buttons, timeline callbacks and the word
 * card pass them to CaptionSheet functions, and the zoom controls write the zoom level into the
 * view's state. The view's stateChanged signal then leads to refresh(), which reads that state and
 * updates the widgets from it. The constructor has to build the permanent widgets before its first
 * refresh(), which uses them without null checks; the word card alone comes and goes with the
 * selection.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordsAndTimingSheet.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRenderWindowsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSheetOperations.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionTextBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordRow.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordTimelineEditor.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFadingMessage.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/ProminentButtonStyle.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace quorvel {

namespace {

const QColor sheetBackground = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
// One slider tick in zoom units. The slider holds whole ticks, so tick 6 stands for 6 × 0.25 =
// 1.5, and refresh() divides by the same step to get back to 6.
constexpr double zoomStep = 0.25;

// The font set on the group is inherited by the widgets inside it unless they set their own. The
// group comes back without a layout; the caller installs one.
QGroupBox *sheetGroup(const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    QFont font = group->font();
    font.setPixelSize(int(10));
    font.setCapitalization(QFont::SmallCaps);
    group->setFont(font);
    // The title in the secondary label colour; a palette would pass it on to the group's contents.
    group->setStyleSheet(QStringLiteral("QGroupBox::title { color: %1; }").arg(SystemColors::secondaryText().name(QColor::HexArgb)));
    return group;
}

} // namespace

// The view is held by reference and read on each refresh, so it must outlive the dialog.
CaptionWordsAndTimingSheet::CaptionWordsAndTimingSheet(SegmentInspectorView &view, QWidget *parent)
    : QDialog(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionWordsAndTimingSheet"));
    setWindowTitle(QStringLiteral("Edit Words and Timing"));
    setMinimumSize(900, 700);
    resize(900, 700);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, sheetBackground);
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(QStringLiteral("Edit Words and Timing"), this);
    title->setFont(textStyleFont(title->font(), TextStyle::headline));
    header->addWidget(title);
    header->addStretch(1);
    m_applied = new InspectorFadingMessage(this);
    m_applied->setObjectName(QStringLiteral("appliedMessage"));
    m_applied->setPalette(InspectorRows::secondaryTextPalette(m_applied));
    m_applied->setFont(textStyleFont(m_applied->font(), TextStyle::caption));
    header->addWidget(m_applied);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    // Enter triggers the default button. The dialog's other buttons made here turn autoDefault
    // off, because QDialog would otherwise let a focused one take Enter over from Apply.
    m_apply->setDefault(true);
    m_apply->setStyleSheet(borderedProminentStyleSheet());
    header->addWidget(m_apply);
    m_close = new QPushButton(symbolGlyph(QStringLiteral("xmark")), this);
    m_close->setObjectName(QStringLiteral("closeSheet"));
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(InspectorRows::divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);
    stack->addWidget(zoomRow());

    QGroupBox *words = sheetGroup(QStringLiteral("CAPTION WORDS"), content);
    // Kept as a member because refreshWordCard() later inserts the word card into this column.
    m_wordsColumn = new QVBoxLayout(words);
    m_wordsColumn->setContentsMargins(12, 12, 12, 12);
    m_wordsColumn->setSpacing(12);
    m_textBlock = new CaptionTextBlock(view, false, words);
    m_wordsColumn->addWidget(m_textBlock);
    m_timelineScroll = new QScrollArea(words);
    // 84 matches the timeline height set in refresh(), so the two must change together. The rest
    // leaves space for the horizontal scroll bar, which is always shown.
    m_timelineScroll->setFixedHeight(84 + 16);
    m_timelineScroll->setFrameShape(QFrame::NoFrame);
    m_timelineScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_timelineScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_timeline = new CaptionWordTimelineEditor;
    // This scroll area is not widget-resizable, unlike the outer one, so the timeline keeps the
    // fixed size refresh() gives it and scrolls sideways when it is wider than the view.
    m_timelineScroll->setWidget(m_timeline);
    m_wordsColumn->addWidget(m_timelineScroll);
    m_emptyWords = new InspectorSymbolNote(QStringLiteral("text.word.spacing"),
                                           QStringLiteral("No words yet. Add one to get started."), words);
    m_wordsColumn->addWidget(m_emptyWords);
    auto *addRow = new QHBoxLayout;
    m_addWord = new QPushButton(symbolTitle(QStringLiteral("plus.circle.fill"), QStringLiteral("Add Word in Gap")), words);
    m_addWord->setAccessibleName(QStringLiteral("Add Word in Gap"));
    m_addWord->setAutoDefault(false);
    addRow->addWidget(m_addWord);
    addRow->addStretch(1);
    m_wordsColumn->addLayout(addRow);
    stack->addWidget(words);

    QGroupBox *windows = sheetGroup(QStringLiteral("RENDER WINDOWS"), content);
    auto *windowsColumn = new QVBoxLayout(windows);
    windowsColumn->setContentsMargins(12, 12, 12, 12);
    m_renderWindows = new CaptionRenderWindowsBlock(view, windows);
    windowsColumn->addWidget(m_renderWindows);
    stack->addWidget(windows);
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_apply, &QPushButton::clicked, this, [this] { CaptionSheet::applyWordsAndTimingSheet(m_view); });
    connect(m_close, &QPushButton::clicked, this, [this] { CaptionSheet::closeWordsAndTimingSheet(m_view); });
    connect(m_addWord, &QPushButton::clicked, this, [this] { CaptionSheet::addCaptionWordFromGapOrAppend(m_view); });
    // Called while the mouse is still down, so a state change can bring refresh() into the middle
    // of a drag. That is harmless to the dragged bar because the timeline's apply() takes the
    // words only while no drag runs.
    m_timeline->onChange = [this](qsizetype index, double start, double end) {
        CaptionSheet::setCaptionWordTiming(m_view, index, start, end);
    };
    // Timings are written on every change; the end of a drag adds nothing.
    m_timeline->onCommit = [] {};
    m_timeline->onSelectionChange = [this](std::optional<qsizetype> index) { CaptionSheet::selectCaptionWord(m_view, index); };
    m_timeline->onGapSelectionChange = [this](const std::optional<CaptionWordGapSelection> &gap) {
        CaptionSheet::selectCaptionWordGap(m_view, gap);
    };
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // The signal reports only later changes, so the state as it stands now has to be shown by
    // hand.
    refresh();
}

// Returns the row without a parent; adding it to the constructor's layout gives it one. Reset
// writes only the state and leaves the slider and the percentage for refresh() to update.
QWidget *CaptionWordsAndTimingSheet::zoomRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Zoom"), InspectorMetrics::labelWidth, row));
    m_zoomSlider = new QSlider(Qt::Horizontal, row);
    m_zoomSlider->setRange(1, 16); // 0.25 … 4.0 in steps of 0.25
    layout->addWidget(m_zoomSlider, 1);
    m_zoomPercentage = new QLabel(row);
    m_zoomPercentage->setTextFormat(Qt::PlainText);
    m_zoomPercentage->setObjectName(QStringLiteral("zoomPercentage"));
    // The system font at 11 points, whose digits are of one width, so the plate keeps its width
    // as the value changes; 6 and 3 points inside a faint rounded plate.
    QFont digits = m_zoomPercentage->font();
    digits.setPixelSize(11);
    m_zoomPercentage->setFont(digits);
    // The selector depends on the object name set above; if one is renamed without the other, the
    // padding is lost.
    m_zoomPercentage->setStyleSheet(QStringLiteral("QLabel#zoomPercentage { padding: 3px 6px; }"));
    ContinuousPlate::under(m_zoomPercentage, SystemColors::withOpacity(Qt::white, 0.08), 6);
    layout->addWidget(m_zoomPercentage);
    m_zoomReset = new QPushButton(QStringLiteral("Reset"), row);
    m_zoomReset->setAutoDefault(false);
    layout->addWidget(m_zoomReset);
    // Connected after setRange(), which moves the slider from its initial 0 to 1 and would
    // otherwise write a zoom of 0.25 into the state.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int tick) {
        m_view.state().timelineZoomLevel = tick * zoomStep;
        m_view.stateDidChange();
    });
    connect(m_zoomReset, &QPushButton::clicked, this, [this] {
        m_view.state().timelineZoomLevel = 1;
        m_view.stateDidChange();
    });
    return row;
}

void CaptionWordsAndTimingSheet::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool pending = CaptionSheet::hasUnappliedWordsAndTimingChanges(state);
    // With nothing pending the default button is disabled, so Enter does not apply either.
    m_apply->setEnabled(pending);
    // Ringed in orange at 0.9 while there is something to apply.
    m_apply->setStyleSheet(borderedProminentStyleSheet(pending ? std::optional(SystemColors::withOpacity(SystemColors::orange(), 0.9))
                                                               : std::nullopt));
    m_applied->showMessage(state.wordsAndTimingAppliedMessage);
    {
        // Without the blocker, setValue() would run the slider's handler, which writes the zoom
        // level and reports a state change from within this refresh. It would also round the
        // level: 1.1 / 0.25 = 4.4 becomes tick 4, and 1.0 would be written back.
        const QSignalBlocker blocker(m_zoomSlider);
        m_zoomSlider->setValue(int(std::lround(state.timelineZoomLevel / zoomStep)));
    }
    m_zoomPercentage->setText(formatFixed(state.timelineZoomLevel * 100, 0) + QLatin1Char('%'));
    // The exact comparison holds because multiples of 0.25 have no rounding error in a double:
    // tick 4 gives exactly 1.0, the value Reset writes.
    m_zoomReset->setEnabled(state.timelineZoomLevel != 1.0);

    const bool hasWords = !state.captionWords.isEmpty();
    m_timelineScroll->setVisible(hasWords);
    m_emptyWords->setVisible(!hasWords);
    m_timeline->setFixedSize(int(std::lround(CaptionSheet::captionWordTimelineWidth(state))), 84);
    m_timeline->apply(state.captionWords, state.selectedCaptionWordIndex, state.selectedCaptionWordGap);
    m_addWord->setEnabled(CaptionSheet::canAddCaptionWord(state));
    refreshWordCard();
}

// The unchecked cast relies on refreshWordCard() putting nothing but a CaptionWordRow into the
// slot. That method clears m_wordCard as soon as a card starts to leave.
CaptionWordRow *CaptionWordsAndTimingSheet::wordCard() const
{
    return m_wordCard ? static_cast<CaptionWordRow *>(m_wordCard->content()) : nullptr;
}

// Matches the card to the selected word. Going from word 2 to word 5 sends the old card away and
// builds a new one in the same call, keeping the same index only refreshes the card, and no
// selection or an index outside the list leaves none.
void CaptionWordsAndTimingSheet::refreshWordCard()
{
    const SegmentInspectorState &state = m_view.state();
    const std::optional<qsizetype> selected = state.selectedCaptionWordIndex;
    const bool shown = selected && *selected >= 0 && *selected < state.captionWords.size();
    if (m_wordCard && (!shown || *selected != m_wordCardIndex)) {
        // The card leaves on its own, answering nothing on its way; the refresh may come from
        // inside its own button.
        m_wordCard->content()->setEnabled(false);
        m_wordCard->setPresent(false);
        // Only the pointer is dropped. The slot stays in the column while it animates out and is
        // deleted by the connection made when it was created.
        m_wordCard = nullptr;
        m_wordCardIndex = -1;
    }
    if (!shown)
        return;
    if (!m_wordCard) {
        // Copied so that the card's callbacks stay tied to the word it was built for, even after
        // the selection has moved on.
        const qsizetype index = *selected;
        CaptionWordRow::Binding binding{
            [this, index] {
                // Words may have been removed since the card was made, so an index past the end
                // yields an empty word instead of an out-of-range access.
                const QList<CaptionWordEditor> &words = m_view.state().captionWords;
                return index < words.size() ? words[index] : CaptionWordEditor{};
            },
            [this, index](const CaptionWordEditor &word) {
                // Copies just the text and the two times, so whatever else the stored word holds
                // stays as it is.
                CaptionSheet::editCaptionWord(m_view, index, [&](CaptionWordEditor &target) {
                    target.text = word.text;
                    target.start = word.start;
                    target.end = word.end;
                });
            }};
        auto *card = new CaptionWordRow(std::move(binding), [this, index] { CaptionSheet::removeCaptionWord(m_view, index); },
                                        sheetBackground);
        // The card comes down from the top edge of its place while it fades in and the place
        // opens to its height, and leaves the same way; a place whose card has left goes.
        card->setSizePolicy(card->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // The parent is the words group box, reached through the text block because no member
        // holds the group.
        m_wordCard = new SlideFadeSlot({SlideEdge::top, 1, {KitCurve::easeInOut, 0.2}, true, true},
                                       m_textBlock->parentWidget());
        m_wordCard->setObjectName(QStringLiteral("CaptionWordCardSlot"));
        m_wordCard->setContent(card);
        // deleteLater() waits for the event loop, so the slot is not destroyed inside its own
        // signal. The connection belongs to this slot and keeps working after m_wordCard points
        // elsewhere.
        connect(m_wordCard, &SlideFadeSlot::left, m_wordCard, &QObject::deleteLater);
        m_wordCardIndex = index;
        // Goes directly under the timeline, and so above an earlier card that is still on its way
        // out.
        m_wordsColumn->insertWidget(m_wordsColumn->indexOf(m_timelineScroll) + 1, m_wordCard);
        m_wordCard->setPresent(true);
        return;
    }
    // The same word is still selected, so its card rereads the state through the binding. Building
    // a new card here would replace the field being typed in after each edit.
    static_cast<CaptionWordRow *>(m_wordCard->content())->refresh();
}

// QDialog also calls this when the window is closed. The base version, which would hide the dialog
// at once, is left out so that closing goes through the CaptionSheet function.
void CaptionWordsAndTimingSheet::reject()
{
    CaptionSheet::closeWordsAndTimingSheet(m_view);
}

// Escape is handled here, before QDialog sees it. Other keys go on to QDialog, where Enter clicks
// the default button if it is enabled.
void CaptionWordsAndTimingSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CaptionSheet::closeWordsAndTimingSheet(m_view);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace quorvel
