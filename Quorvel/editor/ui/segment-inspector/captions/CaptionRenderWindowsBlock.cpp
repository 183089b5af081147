/*
 * Shows the caption's render windows as a scrollable strip with buttons to split, merge and group
 * them. Buttons and strip callbacks change the inspector's working state directly, and
 * stateDidChange then announces the change. refresh, connected to stateChanged, resizes and
 * refills the strip and decides what is visible and enabled. Without words or windows a note takes
 * the place of strip and buttons.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRenderWindowsBlock.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWindowBoundaryEditor.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/ProminentButtonStyle.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// Scroll bars drawn over the content they scroll, as the system's overlay indicators are: the
// strip keeps its whole height inside the scroll view.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    // Answers 1 for the transient scroll bar hint, which makes the bars overlays, and leaves other
    // hints to the base style.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returned) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

CaptionRenderWindowsBlock::CaptionRenderWindowsBlock(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionRenderWindowsBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_placeholder = new InspectorSymbolNote(QStringLiteral("rectangle.split.3x1"), QString(), this);
    column->addWidget(m_placeholder);
    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(50);
    auto *overlay = new OverlayScrollBarStyle;
    // setStyle doesn't take ownership, so the scroll area is made the parent and deletes the
    // style. A widget's style isn't passed on to its children either, which is why the horizontal
    // bar is given it separately.
    overlay->setParent(m_scroll);
    m_scroll->setStyle(overlay);
    m_scroll->horizontalScrollBar()->setStyle(overlay);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip = new CaptionWindowBoundaryEditor;
    // The scroll area takes ownership of the strip here. It doesn't resize its widget by default,
    // so the strip keeps the size refresh gives it.
    m_scroll->setWidget(m_strip);
    column->addWidget(m_scroll);
    m_controls = new QWidget(this);
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_removeSplit = new QPushButton(QStringLiteral("Remove Split"), m_controls);
    m_split = new QPushButton(QStringLiteral("Split Window"), m_controls);
    m_split->setDefault(false);
    m_split->setStyleSheet(borderedProminentStyleSheet());
    // A 16-point upright hairline in the separator colour between the split and grouping actions.
    auto *divider = new HairlineDivider(SystemColors::separator(), m_controls);
    divider->setFixedSize(1, 16);
    divider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_autoGroup = new QPushButton(QStringLiteral("Auto-Group"), m_controls);
    row->addWidget(m_removeSplit);
    row->addWidget(m_split);
    row->addWidget(divider);
    row->addWidget(m_autoGroup);
    row->addStretch(1);
    column->addWidget(m_controls);

    // Makes a click handler from a function that edits the state: run it, then announce the
    // change. The operation is captured by value because the handler outlives this call.
    auto edit = [this](auto operation) {
        return [this, operation] {
            operation(m_view.state());
            m_view.stateDidChange();
        };
    };
    connect(m_removeSplit, &QPushButton::clicked, this, edit(CaptionWindowEdits::removeCaptionWindowSplit));
    connect(m_split, &QPushButton::clicked, this, edit(CaptionWindowEdits::splitCaptionWindow));
    connect(m_autoGroup, &QPushButton::clicked, this, edit(CaptionWindowEdits::autoGroupCaptionWindows));
    // Only stores the windows. The change is announced in onCommit, so this callback by itself
    // asks for no refresh.
    m_strip->onGroupsChange = [this](const QList<CaptionRenderGroupEditor> &groups) { m_view.state().captionRenderGroups = groups; };
    // The group editors are refreshed before the announcement, so listeners read the state after
    // that step.
    m_strip->onCommit = [this] {
        m_view.refreshCaptionRenderGroupEditors();
        m_view.stateDidChange();
    };
    // An empty index is stored too and means no selection. The announcement is needed because
    // refresh works out from the state whether the two split buttons are enabled.
    m_strip->onBoundarySelectionChange = [this](std::optional<qint64> index) {
        m_view.state().selectedCaptionWindowBoundaryIndex = index;
        m_view.stateDidChange();
    };
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    refresh();
}

void CaptionRenderWindowsBlock::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool hasWords = !state.captionWords.isEmpty();
    const bool hasWindows = !state.captionRenderGroups.isEmpty();
    // The note is visible exactly when strip and buttons are hidden. Missing words take
    // precedence: with no words but two windows left, the note asks for words.
    m_placeholder->setVisible(!hasWords || !hasWindows);
    m_placeholder->setNote(!hasWords ? QStringLiteral("Add caption words to configure render windows.")
                                     : QStringLiteral("No windows yet. Generate defaults or split existing ones."));
    m_scroll->setVisible(hasWords && hasWindows);
    m_controls->setVisible(hasWords && hasWindows);
    // The width follows the word count and zoom level, rounded to whole pixels (412.6 becomes
    // 413). The height has to match the scroll view's 50, or the strip would be cut off or leave a
    // gap.
    m_strip->setFixedSize(int(std::lround(CaptionWindowEdits::captionTimelineContentWidth(state.captionWords.size(),
                                                                                        state.timelineZoomLevel))),
                          50);
    // Only words and windows are handed over; the selected boundary travels from the strip to the
    // state, not back.
    m_strip->apply(state.captionWords, state.captionRenderGroups);
    m_removeSplit->setEnabled(CaptionWindowEdits::canRemoveCaptionWindowSplit(state));
    m_split->setEnabled(CaptionWindowEdits::canSplitCaptionWindow(state));
    m_autoGroup->setEnabled(hasWords);
}

} // namespace quorvel
