/*
 * Offers one checkable button per tool family and keeps the checked one equal to the store's
 * selection. A click writes the family to the store, and refresh() sets the check marks when the
 * store reports the change.
 */
#include "Quorvel/editor/ui/generate/GenerateToolListView.h"

#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "shared/ui-kit/Theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QString toolListStyle()
{
    // The three colours fill %1 to %3 in order: normal text, checked background, checked text.
    return QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; border: none; border-radius: 8px; color: %1; background: transparent; }"
                          "QPushButton:checked { background: %2; color: %3; }")
        .arg(Theme::color(Theme::Colors::textSecondary).name(), Theme::color(Theme::Colors::surfaceElevated).name(),
             Theme::color(Theme::Colors::textPrimary).name());
}

} // namespace

GenerateToolListView::GenerateToolListView(GenerateStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(Theme::Spacing::xs));
    setStyleSheet(toolListStyle());
    for (const GenerateToolFamily family : allGenerateToolFamilies()) {
        auto *button = new QPushButton(store.catalog().familyConfig(toRaw(family)).displayName, this);
        button->setCheckable(true);
        button->setFont(Theme::font(Theme::Fonts::bodyMedium));
        // The family is captured by value, as the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, family] { m_store.setSelectedToolFamily(family); });
        layout->addWidget(button);
        m_buttons.insert(family, button);
    }
    layout->addStretch();
    connect(&store, &GenerateStore::changed, this, [this](GenerateStore::Field field) {
        if (field == GenerateStore::Field::selectedToolFamily)
            refresh();
    });
    refresh();
}

// setChecked doesn't emit clicked, so updating the marks here doesn't write back to the store.
void GenerateToolListView::refresh()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setChecked(it.key() == m_store.selectedToolFamily());
}

} // namespace quorvel
