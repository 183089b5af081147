/*
 * Keeps a segmented control and the store's inspector tab in step, using the enum's integer value
 * as segment id. A click writes the store, and each write of that field, from here or elsewhere,
 * comes back through observedWrite to set the checked segment.
 */
#include "Quorvel/editor/ui/inspector/InspectorTabPicker.h"

#include <QPushButton>

namespace quorvel {

InspectorTabPicker::InspectorTabPicker(EditorStore &store, QWidget *parent)
    : SegmentedControl(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("paneTabPicker"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const Tab tab : tabs)
        addSegment(label(tab), int(tab));
    showStoredTab();
    connect(this, &SegmentedControl::segmentChosen, this, [this](int id) {
        const Tab tab = Tab(id);
        // Choosing the tab that is already stored writes nothing, so observers of the field are
        // not woken.
        if (m_store.inspectorTab() != tab)
            m_store.setInspectorTab(tab);
    });
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == u"inspectorTab")
            showStoredTab();
    });
}

QString InspectorTabPicker::label(Tab tab)
{
    // The tabs' raw texts, shown as they are.
    switch (tab) {
    case Tab::inspector:
        return QStringLiteral("Inspector");
    case Tab::assets:
        return QStringLiteral("Assets");
    case Tab::files:
        return QStringLiteral("Files");
    }
    return {};
}

QRect InspectorTabPicker::segmentRect(Tab tab) const
{
    const QPushButton *button = segment(int(tab));
    // A tab without a button gives an empty rectangle.
    return button ? button->geometry() : QRect();
}

void InspectorTabPicker::showStoredTab()
{
    setCheckedId(int(m_store.inspectorTab()));
}

} // namespace quorvel
