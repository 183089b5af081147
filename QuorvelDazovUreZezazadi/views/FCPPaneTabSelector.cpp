/*
 * Draws a switch between panes and turns a click into a pane selection on the model. The buttons
 * never change the selection they show: the model's fieldChanged signal for selectedPaneTab leads
 * to rebuild(), which makes new buttons from the model's state. The outer widget, its layout and
 * its painted frame stay, while m_body inside it is replaced at each rebuild. The compact flag is
 * fixed at construction and decides between a single toggle button and a row of segments.
 */
#include "QuorvelDazovUreZezazadi/views/FCPPaneTabSelector.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"
#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quorvel {

namespace {

// One segment's face: symbol and title, on a rounded fill while selected.
class PaneSegmentFace : public QWidget {
public:
    // The selection is copied here and not updated later; a changed selection gets a new face from
    // the next rebuild.
    explicit PaneSegmentFace(const FCPPaneSegment &segment) : m_selected(segment.isSelected)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        const QColor color = segment.isSelected ? panelPrimary() : panelSecondary();
        row->addStretch();
        row->addWidget(makePanelLabel(symbolGlyph(segment.symbol), 10, QFont::DemiBold, color));
        row->addWidget(makePanelLabel(segment.title, 11, QFont::DemiBold, color));
        row->addStretch();
        setFixedHeight(24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(rect(), 6), whiteAt(0.12));
    }

private:
    bool m_selected;
};

} // namespace

FCPPaneTabSelector::FCPPaneTabSelector(QuorvelDazovUreZezazadiModel *model, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_compact(compact)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(compact ? 0 : 3, compact ? 0 : 3, compact ? 0 : 3, compact ? 0 : 3);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The 3 pixel margins leave 170 by 24 of this size for the segments, which matches the fixed
    // height of 24 of a segment's face.
    if (!compact)
        setFixedSize(176, 30);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](QuorvelDazovUreZezazadiModel::Field field) {
        if (field == QuorvelDazovUreZezazadiModel::Field::selectedPaneTab)
            rebuild();
    });
    rebuild();
}

void FCPPaneTabSelector::rebuild()
{
    // The old buttons are discarded later rather than deleted here, because a click selects a pane
    // and can lead back to this rebuild while the clicked button is still running its action.
    discardLater(m_body);
    m_body = new QWidget(this);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    if (m_compact) {
        const FCPPaneToggle toggle = compactPaneToggle(model->selectedPaneTab());
        row->addWidget(new FCPControlButton(toggle.symbol, std::nullopt, toggle.tooltip, true, [model, toggle] {
            if (model)
                model->selectPaneTab(toggle.target);
        }));
        setFixedSize(26, 26);
    } else {
        for (const FCPPaneSegment &segment : paneSegments(model->selectedPaneTab())) {
            auto *button = new FCPStyledButton(FCPButtonStyle::action(), new PaneSegmentFace(segment), [model, segment] {
                if (model)
                    model->selectPaneTab(segment.pane);
            });
            button->setObjectName(segment.title);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            hoverTooltip(button, segment.title);
            // Equal stretch shares the width evenly, so two segments get 85 pixels each of the 170
            // available.
            row->addWidget(button, 1);
        }
    }
    layout()->addWidget(m_body);
}

void FCPPaneTabSelector::paintEvent(QPaintEvent *)
{
    if (m_compact)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 pixel outline on whole pixels, so it is not blurred over
    // two rows or cut at the widget's edge.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(roundedRectPath(body, 8), whiteAt(0.055));
    painter.setPen(QPen(whiteAt(0.07), 1));
    painter.drawPath(roundedRectPath(body, 8));
}

} // namespace quorvel
