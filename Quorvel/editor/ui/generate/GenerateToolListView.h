#pragma once

#include "Quorvel/editor/services/generate/GenerateToolFamily.h"

#include <QHash>
#include <QWidget>

class QPushButton;

namespace quorvel {

class GenerateStore;

// The tool families as a column of choices; the chosen one is the store's family, and a click
// makes another family the store's.
class GenerateToolListView : public QWidget {
    Q_OBJECT
public:
    explicit GenerateToolListView(GenerateStore &store, QWidget *parent = nullptr);

    QPushButton *button(GenerateToolFamily family) const { return m_buttons.value(family); }

private:
    void refresh();

    GenerateStore &m_store;
    QHash<GenerateToolFamily, QPushButton *> m_buttons;
};

} // namespace quorvel
