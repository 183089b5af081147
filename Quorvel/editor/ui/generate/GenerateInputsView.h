#pragma once

#include <QWidget>

class QComboBox;
class QFormLayout;

namespace quorvel {

class GenerateStore;
struct GenerateInputSpec;

// The mode (model) of the chosen tool and one editor per input of the tool: a line for text, a
// list for a dropdown or a voice, a slider, a check box, a colour swatch, and for an asset the
// name of the asset given (the page opens the picker). Edits are written to the store at once;
// the editors are made anew when the family, the tool or the mode changes.
class GenerateInputsView : public QWidget {
    Q_OBJECT
public:
    explicit GenerateInputsView(GenerateStore &store, QWidget *parent = nullptr);

    QComboBox *modeChooser() const { return m_modes; }
    // The editor of an input, by the input's id; none when the tool has no such input.
    QWidget *editor(const QString &inputId) const;

signals:
    // The user asked to choose the asset of this input.
    void assetRequested(const QString &inputId);

private:
    void rebuild();
    QWidget *makeEditor(const GenerateInputSpec &input);

    GenerateStore &m_store;
    QComboBox *m_modes = nullptr;
    QFormLayout *m_form = nullptr;
    QWidget *m_inputs = nullptr;
};

} // namespace quorvel
