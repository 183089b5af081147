/*
 * Builds the Effects section and keeps its controls in step with the inspector's working state.
 * The preset picker, colour well, hex field and "Clear" replace the state's effect groups and then
 * call stateDidChange; refresh, connected to stateChanged, sets the controls again from that
 * state. The controls show the first group's preset and colour. Storing the result is a separate
 * step that runs through CaptionWriteBack when "Apply Effects" is clicked.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFadingMessage.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace quorvel {

namespace {

// The first group stands for the whole list in the display. Without groups the result is empty,
// which equals the data of the picker's "None" item.
QString firstPreset(const SegmentInspectorState &state)
{
    return state.captionEffectGroups.isEmpty() ? QString() : state.captionEffectGroups.first().selectedPreset;
}

// A missing group and a group without a colour both read as an empty text, so code that must tell
// them apart has to look at the list itself.
QString firstColor(const SegmentInspectorState &state)
{
    return state.captionEffectGroups.isEmpty() ? QString()
                                               : state.captionEffectGroups.first().onChangeColor.value_or(QString());
}

// The colour the well shows for a colour text: what the one reader of colour texts reads, which
// is what the caption's highlight draws (a name, eight digits, an "@" opacity), else the well's
// own hexadecimal rule, which also takes "#" at either end ("abc#", "##abc" are #AABBCC); none
// for anything else. Opaque either way: the well has no opacity control.
std::optional<QColor> wellColour(const QString &text)
{
    if (std::optional<QColor> read = Color::fromText(text)) {
        read->setAlpha(255);
        return read;
    }
    QString digits = text.trimmed();
    // Both loops also end for a text made of "#" alone: it runs empty, and the length check below
    // then turns it away.
    while (digits.startsWith(u'#'))
        digits.remove(0, 1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    // The length is checked after the signs are gone: "112233#" leaves six digits and goes on as
    // "#112233", while five remaining digits give no colour.
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    return Color::fromText(u'#' + digits); // digits only: "#" and a name is no colour
}

// A small label over a control, in the caption style and the secondary colour.
QLabel *captionStyleLabel(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(label->font(), TextStyle::caption));
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    return label;
}

// The same 2-point ring in both states, so the button keeps its size; only its colour shows
// whether there is something to apply.
QString applyButtonStyleSheet(bool pending)
{
    // The ring is written with its alpha (HexArgb). The plain "#RRGGBB" form would drop it and
    // turn the transparent ring into a black one.
    const QColor ring = pending ? SystemColors::withOpacity(SystemColors::orange(), 0.9) : QColor(Qt::transparent);
    return QStringLiteral("QPushButton { background: palette(button); border: 2px solid %1; border-radius: 6px;"
                          " padding: 1px 6px; }")
        .arg(ring.name(QColor::HexArgb));
}

} // namespace

CaptionEffectsBlock::CaptionEffectsBlock(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionEffectsBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(InspectorRows::captionLabel(QStringLiteral("Effects"), this));
    header->addStretch(1);
    m_applied = new InspectorFadingMessage(this);
    m_applied->setObjectName(QStringLiteral("effectsAppliedMessage"));
    m_applied->setPalette(InspectorRows::secondaryTextPalette(m_applied));
    m_applied->setFont(textStyleFont(m_applied->font(), TextStyle::caption));
    header->addWidget(m_applied);
    m_apply = new QPushButton(QStringLiteral("Apply Effects"), this);
    m_apply->setFont(textStyleFont(m_apply->font(), TextStyle::caption));
    header->addWidget(m_apply);
    column->addLayout(header);

    // The content keeps 12 points above and below it.
    auto *content = new QWidget(this);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 12, 0, 12);
    contentColumn->setSpacing(12);
    column->addWidget(content);
    m_noWords = new QLabel(QStringLiteral("Add caption words to attach highlight effects."), content);
    m_noWords->setTextFormat(Qt::PlainText);
    m_noWords->setFont(textStyleFont(m_noWords->font(), TextStyle::callout));
    m_noWords->setContentsMargins(0, 4, 0, 4);
    m_noWords->setPalette(InspectorRows::secondaryTextPalette(m_noWords));
    contentColumn->addWidget(m_noWords);
    m_editor = new QWidget(content);
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(8);
    editor->addWidget(captionStyleLabel(QStringLiteral("Preset"), m_editor));
    m_picker = new QComboBox(m_editor);
    // "None" has to stay at index 0, because refresh falls back to that index for a preset the
    // list doesn't hold.
    m_picker->addItem(QStringLiteral("None"), QString());
    for (const InspectorOptions::CaptionEffectPresetOption &option : InspectorOptions::captionEffectPresetOptions())
        m_picker->addItem(option.label, option.value);
    editor->addWidget(m_picker);
    m_colorControls = new QWidget(m_editor);
    auto *colour = new QVBoxLayout(m_colorControls);
    colour->setContentsMargins(0, 0, 0, 0);
    colour->setSpacing(8);
    colour->addWidget(captionStyleLabel(QStringLiteral("Color (Optional)"), m_colorControls));
    m_well = new QPushButton(m_colorControls);
    m_well->setObjectName(QStringLiteral("effectColorWell"));
    m_well->setAccessibleName(QStringLiteral("Effect Color"));
    m_well->setFixedHeight(22);
    colour->addWidget(m_well);
    auto *hexRow = new QHBoxLayout;
    hexRow->setSpacing(8);
    m_hex = new QLineEdit(m_colorControls);
    m_hex->setPlaceholderText(QStringLiteral("#FFFFFF"));
    m_hex->setFixedWidth(140);
    InspectorTextField::attach(m_hex);
    hexRow->addWidget(m_hex);
    m_clear = new QPushButton(QStringLiteral("Clear"), m_colorControls);
    m_clear->setFlat(true);
    hexRow->addWidget(m_clear);
    hexRow->addStretch(1);
    colour->addLayout(hexRow);
    editor->addWidget(m_colorControls);
    contentColumn->addWidget(m_editor);

    connect(m_apply, &QPushButton::clicked, this, [this] {
        // A false result ends the click here, so "Applied" appears only after a write-back that
        // reported success.
        if (!CaptionWriteBack::applyCaptionEffects(m_view))
            return;
        CaptionConfirmations::of(m_view).show(CaptionConfirmations::Kind::effects, QStringLiteral("Applied"));
    });
    // activated fires for the user's choices only, not for setCurrentIndex, so refresh can move
    // the picker without writing to the state.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        SegmentInspectorState &state = m_view.state();
        state.captionEffectGroups =
            CaptionWriteBack::selectingCaptionEffectPreset(m_picker->itemData(index).toString(), state.captionEffectGroups);
        m_view.stateDidChange();
    });
    connect(m_well, &QPushButton::clicked, this, [this] {
        // The dialog opens on the colour the well shows, or white if the text can't be read, and
        // blocks until it closes. A cancelled dialog returns an invalid colour, which leaves the
        // state as it was. The state is fetched again in setEditors, so no reference to it is held
        // while the dialog is open.
        const QColor chosen = QColorDialog::getColor(wellColour(firstColor(m_view.state())).value_or(Qt::white), this,
                                                     QStringLiteral("Effect Color"));
        if (chosen.isValid())
            chooseColor(chosen);
    });
    // textEdited reports typing but not setText, so a refresh that fills the field doesn't come
    // back here as an edit. Text the normalizer rejects is passed on as an empty colour, while the
    // field keeps what was typed as long as it has the focus.
    connect(m_hex, &QLineEdit::textEdited, this,
            [this](const QString &text) { setEditors(InspectorFields::normalizedHexColor(text).value_or(QString())); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // setEditors also passes a default preset along, so with no groups the click stops here
        // and the list stays empty.
        if (!m_view.state().captionEffectGroups.isEmpty())
            setEditors(QString());
    });
    // The signal covers only later changes, so the first fill is a direct call. It must come last,
    // since refresh uses the widgets created above.
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    refresh();
}

// Converts to RGB first, so a colour given as HSV or CMYK works too. An invalid colour gives
// white, and the alpha is left out.
QString CaptionEffectsBlock::hexString(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid())
        return QStringLiteral("#FFFFFF");
    // Rounds to the nearest byte: a component of 0.5 is 127.5, becomes 128 and is written "80".
    // The clamp keeps the result within 0 to 255, so two digits are enough, and the zero fill
    // below turns 5 into "05".
    auto byte = [](float component) { return int(std::lround(std::clamp(component, 0.0f, 1.0f) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void CaptionEffectsBlock::chooseColor(const QColor &colour)
{
    setEditors(hexString(colour));
}

// The common path for the well, the hex field and "Clear"; an empty text stands for no colour. The
// returned list replaces the groups as a whole, and stateDidChange follows so that listeners see
// the new list.
void CaptionEffectsBlock::setEditors(const QString &colorText)
{
    SegmentInspectorState &state = m_view.state();
    state.captionEffectGroups = CaptionWriteBack::makeCaptionEffectPresetEditor(state.captionEffectGroups, colorText,
                                                                                CaptionWriteBack::defaultEffectPreset);
    m_view.stateDidChange();
}

void CaptionEffectsBlock::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool pending = CaptionWriteBack::hasPendingCaptionEffectChanges(m_view);
    m_apply->setEnabled(pending);
    m_apply->setStyleSheet(applyButtonStyleSheet(pending));
    m_applied->showMessage(state.effectsAppliedMessage);
    const bool hasWords = !state.captionWords.isEmpty();
    m_noWords->setVisible(!hasWords);
    m_editor->setVisible(hasWords);
    const QString preset = firstPreset(state);
    {
        // Keeps the picker's signals quiet while it is only being matched to the state.
        const QSignalBlocker blocker(m_picker);
        // findData gives -1 for a preset missing from the list. The picker then shows "None", but
        // the state keeps its preset, and the colour controls below stay visible because they go
        // by the preset text and not by the picker.
        const int index = m_picker->findData(preset);
        m_picker->setCurrentIndex(index >= 0 ? index : 0);
    }
    m_colorControls->setVisible(!preset.trimmed().isEmpty());
    const QString colourText = firstColor(state);
    // A focused field is left alone: a rejected text has made the state's colour empty, and
    // writing that back would wipe what the user is typing. The comparison avoids a needless
    // setText, which would reset the cursor and undo history.
    if (!m_hex->hasFocus() && m_hex->text() != colourText)
        m_hex->setText(colourText);
    m_clear->setVisible(!state.captionEffectGroups.isEmpty() && !colourText.trimmed().isEmpty());
    // An empty or unreadable text shows as white in the well only; the text itself is not changed.
    const QColor shown = wellColour(colourText).value_or(Qt::white);
    m_well->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #555; border-radius: 4px; }")
                              .arg(shown.name()));
}

} // namespace quorvel
