/*
 * Shows a caption's text block and bulk button in the inspector and keeps both in step with the
 * view's state. Signals from the view and its store lead to refresh(), which compares the state's
 * modal flag with the sheet held here and opens or closes the sheet to match. So code elsewhere
 * opens the sheet by setting the flag and announcing a state change, not by calling the section.
 * install() registers the section builders and hooks the caption operations into the view.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSections.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSheetOperations.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionStyleValues.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionTextBlock.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordsAndTimingSheet.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/HoverTooltip.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

CaptionSection::CaptionSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(InspectorRows::captionLabel(QStringLiteral("Caption"), this));
    m_textBlock = new CaptionTextBlock(view, true, this);
    column->addWidget(m_textBlock);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_bulkApply = new QPushButton(symbolTitle(QStringLiteral("square.on.square"), QStringLiteral("Bulk Apply All")), this);
    m_bulkApply->setAccessibleName(QStringLiteral("Bulk Apply All"));
    hoverTooltip(m_bulkApply, QStringLiteral("Applies current positioning, color, style, effects to all captions on track"));
    // A small control's title and symbol are 11 points, as the caption tools' buttons.
    QFont small = m_bulkApply->font();
    small.setPixelSize(int(11));
    m_bulkApply->setFont(small);
    row->addWidget(m_bulkApply);
    row->addStretch(1);
    column->addLayout(row);
    connect(m_bulkApply, &QPushButton::clicked, this, [this] { CaptionBulkStyle::bulkApplyCaptionStyle(m_view); });
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // Whether the button is enabled depends on the track's other captions and on the canvas mode,
    // so changes to either must lead back to refresh().
    connect(&view.store(), &EditorStore::tracksPublished, this, [this] { refresh(); });
    connect(&view.store(), &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("canvasMode"))
            refresh();
    });
    refresh();
}

CaptionSection::~CaptionSection()
{
    // The sheet is also a child widget, but QWidget's destructor would delete it only after this
    // class's members are gone. Deleting a null pointer does nothing, so a closed sheet needs no
    // test.
    delete m_sheet.data();
}

void CaptionSection::refresh()
{
    m_bulkApply->setEnabled(CaptionBulkStyle::isBulkApplyEnabled(m_view));
    const bool presented = m_view.state().showWordsAndTimingModal;
    if (presented && !m_sheet) {
        m_sheet = new CaptionWordsAndTimingSheet(m_view, this);
        // Makes the child a window of its own. This comes before show(), because changing window
        // flags hides a widget.
        m_sheet->setWindowFlag(Qt::Dialog);
        m_sheet->show();
    } else if (!presented && m_sheet) {
        m_sheet->hide();
        // Deletion waits for the event loop, as the refresh may come from a signal the sheet
        // itself set off. Clearing the pointer now lets a reopening build a new sheet.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

namespace CaptionSections {

void install(SegmentInspectorSections &sections)
{
    sections.set(InspectorSection::tools, CaptionToolsSection::builder());
    sections.set(InspectorSection::caption, [](SegmentInspectorView &view, QWidget *parent) -> QWidget * {
        view.operations().applyWordsAndTimingSheetEdits = [&view] { CaptionSheet::applyWordsAndTimingSheet(view); };
        view.operations().applyPendingCaptionDraft = [&view] { CaptionSheet::commitCaptionTextDraftIfNeeded(view, true); };
        return new CaptionSection(view, parent);
    });
    sections.set(InspectorSection::effects, [](SegmentInspectorView &view, QWidget *parent) -> QWidget * {
        if (view.state().segment.type != AssetModelType::caption)
            return nullptr;
        return new CaptionEffectsBlock(view, parent);
    });
}

} // namespace CaptionSections

} // namespace quorvel
