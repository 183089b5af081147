/*
 * Keeps a plain-text editor and the text draft in the inspector state in step, in both directions.
 * Typing goes from the editor through CaptionRetiming into the state, and the view's stateChanged
 * signal leads back into refresh, which rewrites the editor only where its text differs from the
 * draft. That comparison, made on both paths, keeps the two directions from feeding each other.
 * The buttons change nothing here themselves: they hand over to CaptionSheet and follow its answer
 * on whether the draft needs a commit.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionTextBlock.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRetiming.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSheetOperations.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/ProminentButtonStyle.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TypedText.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

CaptionTextBlock::CaptionTextBlock(SegmentInspectorView &view, bool isInline, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_isInline(isInline)
{
    setObjectName(QStringLiteral("CaptionTextBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The editor, at least 72 high, 6 points inside its plate, which is its only frame: white at
    // 4 % inside a one-point outline of the primary label colour at 8 %, radius 8.
    auto *plate = new QWidget(this);
    ContinuousPlate::under(plate, SystemColors::withOpacity(Qt::white, 0.04), 8,
                           SystemColors::withOpacity(SystemColors::primaryText(), 0.08));
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(6, 6, 6, 6);
    m_editor = new QPlainTextEdit(plate);
    m_editor->setObjectName(QStringLiteral("captionText"));
    m_editor->setMinimumHeight(72);
    m_editor->setFrameShape(QFrame::NoFrame);
    QPalette clear = m_editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(clear);
    QFont font = m_editor->font();
    font.setPixelSize(int(13));
    m_editor->setFont(font);
    InspectorTextField::attach(m_editor);
    TypedText::typeLineFeedOnShiftReturn(m_editor);
    plateLayout->addWidget(m_editor);
    column->addWidget(plate);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setStyleSheet(borderedProminentStyleSheet());
    m_undo = new QPushButton(QStringLiteral("Undo"), this);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_undo);
    // Outside the inspector m_editTimings stays null, so users of editTimingsButton() have to
    // expect null there.
    if (isInline) {
        m_editTimings = new QPushButton(QStringLiteral("Edit Timings"), this);
        buttons->addWidget(m_editTimings);
        connect(m_editTimings, &QPushButton::clicked, this, [this] { CaptionSheet::openWordsAndTimingSheet(m_view); });
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = TypedText::of(*m_editor->document());
        // A signal that leaves the text equal to the draft ends here, without a retiming call or a
        // state notification.
        if (text == m_view.state().captionWordsTextDraft)
            return;
        CaptionRetiming::setCaptionWordsTextDraft(m_view.state(), text);
        m_view.stateDidChange();
    });
    connect(m_apply, &QPushButton::clicked, this,
            [this] { CaptionSheet::commitCaptionTextDraftIfNeeded(m_view, m_isInline); });
    connect(m_undo, &QPushButton::clicked, this, [this] { CaptionSheet::undoCaptionTextDraft(m_view); });
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // Fills the editor and sets the buttons once by hand, since the connection above acts only on
    // later state changes.
    refresh();
}

void CaptionTextBlock::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    // setPlainText resets the cursor and the editor's own undo history, so rewriting equal text
    // would disturb the caret while the user types.
    if (TypedText::of(*m_editor->document()) != state.captionWordsTextDraft) {
        // setPlainText emits textChanged; blocked, a draft that came from the state is not handed
        // back to it as if it had been typed.
        const QSignalBlocker blocker(m_editor);
        m_editor->setPlainText(state.captionWordsTextDraft);
    }
    const bool needsCommit = CaptionSheet::captionTextDraftNeedsCommit(state);
    m_apply->setEnabled(needsCommit);
    m_undo->setEnabled(needsCommit);
}

} // namespace quorvel
