/*
 * Offers one action, turning the segment's linked image into a video, and shows its progress and
 * outcome. The widgets keep no state of their own: a press writes flags and a message into the
 * view's shared state and calls stateDidChange(), and refresh() redraws everything from that state
 * whenever the view signals stateChanged. The conversion itself runs through InspectorMediaRuns
 * and comes back through finishImageToVideoConversion(), which clears the running flag. The view
 * is held by reference, so it must outlive the section.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/ActionsSection.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

ActionsSection::ActionsSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The header, the button's row and the feedback line are the items of the section's own
    // standard column, 8 apart.
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addWidget(InspectorRows::captionLabel(QStringLiteral("Actions"), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(InspectorMetrics::rowSpacing);
    m_convert = new QPushButton(this);
    hoverTooltip(m_convert, QStringLiteral("Create a 1-second video version of this image"));
    // The button's label is a row of its own: the film symbol and the text while idle, a small
    // spinner and the text while converting. Clicks pass through it to the button.
    auto *label = new QHBoxLayout(m_convert);
    label->setContentsMargins(10, 3, 10, 3);
    label->setSpacing(6);
    m_convertSymbol = new QLabel(symbolGlyph(QStringLiteral("film")), m_convert);
    m_convertSpinner = new SpinnerView(10, QColor(195, 198, 220), m_convert);
    m_convertText = new QLabel(m_convert);
    // A small control's title is 11 points, as the caption tools' buttons.
    QFont small = m_convertText->font();
    small.setPixelSize(int(11));
    m_convertText->setFont(small);
    m_convertSymbol->setFont(small);
    for (QWidget *part : {static_cast<QWidget *>(m_convertSymbol), static_cast<QWidget *>(m_convertSpinner),
                          static_cast<QWidget *>(m_convertText)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part, 0, Qt::AlignVCenter);
    }
    // The handler checks its conditions again itself, as the enabled look dates from the last
    // refresh().
    connect(m_convert, &QPushButton::clicked, this, [this] { convertImageSegmentToVideo(); });
    row->addWidget(m_convert);
    row->addStretch(1);
    layout->addLayout(row);
    m_feedback = new QLabel(this);
    m_feedback->setTextFormat(Qt::PlainText);
    m_feedback->setWordWrap(true);
    QFont font = m_feedback->font();
    font.setPixelSize(int(10));
    m_feedback->setFont(font);
    layout->addWidget(m_feedback);
    // Passing this section as the context ends both connections when it is destroyed, so neither
    // lambda can run on a dead section.
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // The button follows the project's assets (the image may leave it).
    connect(&view.store(), &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("_assetInvalidationToken"))
            refresh();
    });
    // Neither signal has fired yet, so this first call gives the labels their text and hides the
    // symbol or the spinner.
    refresh();
}

// Gives the linked asset only when it is an image; no link and any other type both give nullopt,
// which disables the button in refresh() and ends a press with an error message.
std::optional<AssetModel> ActionsSection::imageAssetForSegment() const
{
    std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (asset && asset->type == AssetModelType::image)
        return asset;
    return std::nullopt;
}

// The three flags lie in the state shared with the view, so a transcription or a voice cleaning
// also blocks this button, and a conversion counts as running in the same way.
bool ActionsSection::isToolActionRunning() const
{
    const SegmentInspectorState &state = m_view.state();
    return state.isTranscribing || state.isCleaningVoice || state.isConvertingImageToVideo;
}

void ActionsSection::convertImageSegmentToVideo()
{
    SegmentInspectorState &state = m_view.state();
    // One tool at a time: a second press while one runs does nothing.
    if (isToolActionRunning())
        return;
    // The cast gives null both when there is no host and when the host is of another type; either
    // way the press ends with a message and the running flag stays unset.
    const std::shared_ptr<ProjectViewModel> viewModel =
        std::dynamic_pointer_cast<ProjectViewModel>(m_view.store().project().projectHost());
    if (!viewModel) {
        state.toolFeedbackMessage = QStringLiteral("Project not loaded");
        state.toolFeedbackIsError = true;
        m_view.stateDidChange();
        return;
    }
    const std::optional<AssetModel> asset = imageAssetForSegment();
    if (!asset) {
        state.toolFeedbackMessage = QStringLiteral("No image asset on this segment");
        state.toolFeedbackIsError = true;
        m_view.stateDidChange();
        return;
    }
    // The id is copied because the inspector may show another segment by the time the conversion
    // ends; the callback needs the one it was started for.
    const QUuid segmentID = state.segment.id;
    // The flag is set before the work starts, so a further press is turned away at the top and a
    // callback that came at once would not have its result overwritten by these lines.
    state.isConvertingImageToVideo = true;
    state.toolFeedbackMessage = QStringLiteral("Converting image to video…");
    state.toolFeedbackIsError = false;
    m_view.stateDidChange();
    InspectorMediaRuns::of(m_view.store())
        .convertImageToVideo(*asset, viewModel, QPointer<QObject>(this),
                             [this, segmentID](const QString &message, bool isError) {
                                 finishImageToVideoConversion(segmentID, message, isError);
                             });
}

// Ends a run for success and failure alike; only the message and its error flag differ.
void ActionsSection::finishImageToVideoConversion(const QUuid &segmentID, const QString &message, bool isError)
{
    SegmentInspectorState &state = m_view.state();
    // Cleared whichever segment is now shown: if it depended on the target check below, moving to
    // another segment during a run would leave isToolActionRunning() true and the button disabled.
    state.isConvertingImageToVideo = false;
    // A result for a segment no longer inspected is dropped, so its message does not appear under
    // a different one.
    if (m_view.isActiveInspectorTarget(segmentID)) {
        state.toolFeedbackMessage = message;
        state.toolFeedbackIsError = isError;
    }
    m_view.stateDidChange();
}

// Rebuilds the button and the feedback line from the state alone, so it can be called at any time
// and any number of times.
void ActionsSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool converting = state.isConvertingImageToVideo;
    m_convertText->setText(converting ? QStringLiteral("Converting…") : QStringLiteral("Convert to video"));
    // Exactly one of the two is visible. Both are switched before the width is measured, since a
    // layout's size hint leaves hidden widgets out.
    m_convertSymbol->setVisible(!converting);
    m_convertSpinner->setVisible(converting);
    // The button is as wide as its label row needs now, not after a later layout pass.
    m_convert->setMinimumWidth(m_convert->layout()->sizeHint().width());
    m_convert->setEnabled(!isToolActionRunning() && imageAssetForSegment().has_value());
    // No message hides the line altogether, so it takes no room in the column; an empty message
    // would still keep it.
    m_feedback->setVisible(state.toolFeedbackMessage.has_value());
    m_feedback->setText(state.toolFeedbackMessage.value_or(QString()));
    QPalette colours = palette();
    if (state.toolFeedbackIsError)
        colours.setColor(QPalette::WindowText, SystemColors::red());
    else
        colours = InspectorRows::secondaryTextPalette(m_feedback);
    m_feedback->setPalette(colours);
}

} // namespace quorvel
