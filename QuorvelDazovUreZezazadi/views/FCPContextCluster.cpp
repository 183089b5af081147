/*
 * Shows the library and other context chips in a row or a column, and ties the library picker
 * popover to the library button. A change of committed library, event or context kind replaces the
 * whole body of chips, while a change of the picker flag only syncs the popover. The popover
 * belongs to the cluster and not to the body, so it survives each rebuild and is pointed at the
 * new button.
 */
#include "QuorvelDazovUreZezazadi/views/FCPContextCluster.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextChipView.h"
#include "QuorvelDazovUreZezazadi/views/FCPLibraryPickerPopover.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"

#include <QBoxLayout>
#include <QVBoxLayout>

namespace quorvel {

FCPContextCluster::FCPContextCluster(QuorvelDazovUreZezazadiModel *model, Presentation presentation,
                                     std::function<void()> onPickLibrary, QWidget *libraryPicker, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_presentation(presentation)
    , m_onPickLibrary(std::move(onPickLibrary))
    , m_popover(new FCPLibraryPickerPopover(model, libraryPicker, this))
{
    // This layout has a single slot for m_body, which rebuild swaps out.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(presentation == Presentation::stacked ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](QuorvelDazovUreZezazadiModel::Field field) {
        using Field = QuorvelDazovUreZezazadiModel::Field;
        if (field == Field::showsLibraryPicker)
            syncPopover();
        else if (field == Field::committedLibraryPath || field == Field::committedEventName ||
                 field == Field::committedContextKind)
            rebuild();
    });
    rebuild();
}

void FCPContextCluster::rebuild()
{
    // The old body goes through discardLater and is not deleted on the spot, since a rebuild may
    // run while one of its buttons is still handling a click.
    discardLater(m_body);
    m_body = new QWidget(this);
    const bool stacked = m_presentation == Presentation::stacked;
    QBoxLayout *rows = stacked ? static_cast<QBoxLayout *>(new QVBoxLayout(m_body))
                               : static_cast<QBoxLayout *>(new QHBoxLayout(m_body));
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(stacked ? 4 : 6);
    for (const FCPContextRow &row : contextRows(m_model->derived().contextChip(), m_presentation)) {
        auto *chip = new FCPContextChipView(row.iconName, row.value, row.isPlaceholder, row.fillWidth);
        if (row.kind == FCPContextRow::Kind::libraryButton) {
            // The chip becomes the button's label and the button takes the click. The callback is
            // passed as a copy, so m_onPickLibrary stays usable for the next rebuild.
            auto *button = new FCPStyledButton(FCPButtonStyle::libraryChip(), chip, m_onPickLibrary);
            button->setObjectName(QStringLiteral("libraryButton"));
            button->setSizePolicy(row.fillWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
            // The tooltip goes on whichever widget is outermost: the button here, the chip itself
            // in the other branch.
            hoverTooltip(button, row.tooltip);
            rows->addWidget(button);
            m_libraryButton = button;
        } else {
            hoverTooltip(chip, row.tooltip);
            rows->addWidget(chip);
        }
    }
    if (stacked)
        rows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout()->addWidget(m_body);
    // Has to follow the loop, because m_libraryButton now names the new button; synced earlier,
    // the popover would be tied to one that is being discarded.
    syncPopover();
}

void FCPContextCluster::syncPopover() { m_popover->sync(m_libraryButton); }

} // namespace quorvel
