#include "QuorvelDazovUreZezazadi/views/FCPLibraryPickerPopover.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPPopoverPlacement.h"

#include <QVBoxLayout>

namespace quorvel {

FCPLibraryPickerPopover::FCPLibraryPickerPopover(QuorvelDazovUreZezazadiModel *model, QWidget *picker, QWidget *parent)
    : QWidget(parent, Qt::Popup)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (picker)
        layout->addWidget(picker);
}

void FCPLibraryPickerPopover::sync(QWidget *anchor)
{
    if (!m_model)
        return;
    const bool shows = m_model->showsLibraryPicker();
    if (shows && !isVisible() && anchor) {
        adjustSize();
        // Below the control: the popover's arrow edge is its bottom.
        placePopover(this, anchor, FCPPopoverEdge::below);
        show();
    } else if (!shows && isVisible()) {
        hide();
    }
}

void FCPLibraryPickerPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed by a click elsewhere: the model stops asking for it.
    if (m_model && m_model->showsLibraryPicker())
        m_model->setShowsLibraryPicker(false);
}

} // namespace quorvel
