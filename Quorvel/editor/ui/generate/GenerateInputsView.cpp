/*
 * Turns the current tool's input list into a form of editors and writes what the user enters back
 * to the store. The constructor makes the mode list and an empty form once; rebuild() then refills
 * both from the store, asking makeEditor() for each input's widget. Values live in the store's
 * maps, keyed by input id, and the widgets hold just a view of them. An edit copies the map,
 * changes one entry and hands the whole map back.
 */
#include "Quorvel/editor/ui/generate/GenerateInputsView.h"

#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "shared/ui-kit/Theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// QSlider holds whole numbers, so a real-valued range is spread over this many steps: a range of 0
// to 10 moves by 0.01.
constexpr int inputsSliderSteps = 1000;

// Works on its own copy of the map, so the store's map changes through the setter alone. An
// existing entry for the key is replaced.
template <class T>
QMap<QString, T> with(QMap<QString, T> values, const QString &key, T value)
{
    values.insert(key, std::move(value));
    return values;
}

} // namespace

GenerateInputsView::GenerateInputsView(GenerateStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_modes = new QComboBox(this);
    layout->addWidget(m_modes);
    // activated comes from the user's choice and not from code, so clearing and refilling the list
    // in rebuild() doesn't write a mode to the store.
    connect(m_modes, &QComboBox::activated, this, [this](int index) {
        m_store.setSelectedModeId(m_modes->itemData(index).toString());
    });
    m_inputs = new QWidget(this);
    m_form = new QFormLayout(m_inputs);
    m_form->setContentsMargins(0, int(Theme::Spacing::sm), 0, 0);
    layout->addWidget(m_inputs);
    layout->addStretch();
    // Other fields leave the editors standing, so a line being typed in keeps its focus and
    // cursor. selectedAssets is in the list because an asset button's text is set when the button
    // is made.
    connect(&store, &GenerateStore::changed, this, [this](GenerateStore::Field field) {
        if (field == GenerateStore::Field::selectedToolFamily || field == GenerateStore::Field::selectedToolId
            || field == GenerateStore::Field::selectedModeId || field == GenerateStore::Field::selectedAssets)
            rebuild();
    });
    rebuild();
}

// Finds the editor by the object name rebuild() gives it. The pointer is good until the next
// rebuild(), which deletes the editors.
QWidget *GenerateInputsView::editor(const QString &inputId) const
{
    return m_inputs->findChild<QWidget *>(inputId, Qt::FindDirectChildrenOnly);
}

void GenerateInputsView::rebuild()
{
    m_modes->clear();
    for (const GenerateMode &mode : m_store.availableModes(true)) {
        m_modes->addItem(mode.displayName, mode.id);
        if (mode.id == m_store.selectedModeId())
            m_modes->setCurrentIndex(m_modes->count() - 1);
    }
    // removeRow deletes the label and the editor along with the row.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    const std::optional<GenerateTool> tool = m_store.currentTool();
    if (!tool)
        return;
    for (const GenerateInputSpec &input : tool->canonicalInputs) {
        QWidget *field = makeEditor(input);
        field->setObjectName(input.id);
        m_form->addRow(input.label, field);
    }
}

// Each branch sets the stored value before it connects, so showing a value isn't taken for an
// edit. The handlers read the store's map again when they run, which keeps edits made meanwhile to
// other inputs.
QWidget *GenerateInputsView::makeEditor(const GenerateInputSpec &input)
{
    const QString id = input.id;
    if (const auto *dropdown = std::get_if<GenerateInputType::Dropdown>(&input.inputType.value)) {
        auto *box = new QComboBox(m_inputs);
        for (const QString &option : dropdown->options)
            box->addItem(option);
        box->setCurrentText(m_store.dropdownSelections().value(id));
        connect(box, &QComboBox::textActivated, this,
                [this, id](const QString &text) { m_store.setDropdownSelections(with(m_store.dropdownSelections(), id, text)); });
        return box;
    }
    if (const auto *slider = std::get_if<GenerateInputType::Slider>(&input.inputType.value)) {
        auto *control = new QSlider(Qt::Horizontal, m_inputs);
        control->setRange(0, inputsSliderSteps);
        // An empty or reversed range counts as 1 wide, which avoids a division by zero below.
        const double span = slider->max > slider->min ? slider->max - slider->min : 1;
        const double value = m_store.sliderValues().value(id, slider->defaultValue);
        // With a range of 1 to 5, a value of 2 gives (2 - 1) / 4 * 1000 = 250. QSlider clamps a
        // value outside the range to its nearest end.
        control->setValue(int(std::lround((value - slider->min) / span * inputsSliderSteps)));
        connect(control, &QSlider::valueChanged, this, [this, id, min = slider->min, span](int step) {
            // The inverse of the mapping above: step 250 gives 1 + 4 * 250 / 1000 = 2.
            m_store.setSliderValues(with(m_store.sliderValues(), id, min + span * step / inputsSliderSteps));
        });
        return control;
    }
    if (const auto *boolean = std::get_if<GenerateInputType::Boolean>(&input.inputType.value)) {
        auto *box = new QCheckBox(m_inputs);
        box->setChecked(m_store.booleanSelections().value(id, boolean->defaultValue));
        connect(box, &QCheckBox::toggled, this,
                [this, id](bool on) { m_store.setBooleanSelections(with(m_store.booleanSelections(), id, on)); });
        return box;
    }
    if (std::holds_alternative<GenerateInputType::Asset>(input.inputType.value)) {
        const auto asset = m_store.selectedAssets().constFind(id);
        auto *button = new QPushButton(asset != m_store.selectedAssets().cend() ? asset->humanReadableFileName : tr("Choose…"), m_inputs);
        connect(button, &QPushButton::clicked, this, [this, id] { emit assetRequested(id); });
        return button;
    }
    // The kinds handled above have returned by now. std::get throws std::bad_variant_access for a
    // kind that is neither one of them nor Plain, so a new kind needs its branch before this line.
    const auto plain = std::get<GenerateInputType::Plain>(input.inputType.value);
    if (plain == GenerateInputType::Plain::color) {
        auto *button = new QPushButton(m_inputs);
        const QColor colour = m_store.colorSelections().value(id, Qt::white);
        button->setStyleSheet(QStringLiteral("background: %1; min-width: 40px;").arg(colour.name()));
        connect(button, &QPushButton::clicked, this, [this, id] {
            const QColor chosen = QColorDialog::getColor(m_store.colorSelections().value(id, Qt::white), this);
            // A cancelled dialog returns an invalid colour, and the stored one then stays.
            if (chosen.isValid())
                m_store.setColorSelections(with(m_store.colorSelections(), id, chosen));
        });
        return button;
    }
    if (plain == GenerateInputType::Plain::voiceSelector) {
        auto *box = new QComboBox(m_inputs);
        for (const generate::VoiceOption &voice : m_store.voiceOptions())
            box->addItem(voice.name, voice.id);
        // Voices share the dropdown map but store the voice's id, not the name shown. An id that
        // isn't found gives -1, which leaves the box without a selection.
        box->setCurrentIndex(box->findData(m_store.dropdownSelections().value(id)));
        connect(box, &QComboBox::activated, this, [this, id, box](int index) {
            m_store.setDropdownSelections(with(m_store.dropdownSelections(), id, box->itemData(index).toString()));
        });
        return box;
    }
    // The remaining plain kinds are edited as text.
    auto *line = new QLineEdit(m_store.textInputs().value(id), m_inputs);
    connect(line, &QLineEdit::textEdited, this,
            [this, id](const QString &text) { m_store.setTextInputs(with(m_store.textInputs(), id, text)); });
    return line;
}

} // namespace quorvel
