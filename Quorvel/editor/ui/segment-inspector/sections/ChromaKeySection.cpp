/*
 * Edits the colour key held in the inspector's state and commits it as an undivided configuration.
 * The controls write to the state first, then commitChromaKey copies that configuration into a
 * transaction. refresh() goes the other way, from state to widgets, whenever the state or the
 * canvas mode changes. An absent configuration means the key is off: the panel is hidden and
 * slider moves change nothing. The key colour is kept as text, written by hexString and turned
 * back into a swatch colour by shownKeyColor.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/ui-kit/SystemColors.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Slider positions are whole numbers, so the range 0 to 1 is cut into this many steps: tick 250
// stores 0.25.
constexpr int chromaSliderTicks = 1000;

// The order must match the indexes in field(), because one index picks both the title and the
// value.
const char *const chromaSliderTitles[] = {"Tolerance: ", "Softness: ", "Spill Suppression: "};

// The panel's texts: caption size, secondary colour.
void setCaptionLook(QLabel *label)
{
    InspectorRows::setCaptionFont(label);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
}

// A fraction of 0.5 gives 127.5 and becomes 128; wide-gamut values below 0 or above 1 end at 0 or
// 255.
int chromaComponent(double fraction) { return int(std::clamp<double>(std::round(fraction * 255), 0, 255)); }

// isDigit() also accepts the digits of other scripts, so the test against 128 keeps only 0 to 9.
bool isHexDigit(QChar c) { return c.isDigit() ? c.unicode() < 128 : (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The swatch's colour of a key text: blanks trimmed, then every "#" at either end, then 3 digits
// (each written twice) or 6, read in base 16 with an optional leading "+".
std::optional<QColor> swatchHexColour(const QString &text)
{
    QString digits = Text::trimmingWhitespaceAndNewlines(text);
    while (digits.startsWith(u'#'))
        digits.remove(0, 1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    // The short form "f0a" becomes "ff00aa".
    if (digits.size() == 3)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    if (digits.size() != 6)
        return std::nullopt;
    // The sign counts towards the six characters: "+12345" passes the length test and is read as
    // 0x012345, so red is 0x01, green 0x23 and blue 0x45.
    const QStringView number = digits.startsWith(u'+') ? QStringView(digits).mid(1) : QStringView(digits);
    // toUInt below is called without a success flag, so anything that is not a digit has to be
    // turned away here.
    if (number.isEmpty() || !std::all_of(number.begin(), number.end(), isHexDigit))
        return std::nullopt;
    const uint value = number.toUInt(nullptr, 16);
    return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

// Whether the text writes its colour in hexadecimal digits (an opacity after "@" aside), as
// opposed to a colour's name.
bool isHexadecimalForm(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    QStringView base = QStringView(trimmed).left(trimmed.indexOf(u'@') < 0 ? trimmed.size() : trimmed.indexOf(u'@'));
    if (base.startsWith(u'#'))
        base = base.mid(1);
    // all_of is true for an empty range; without the first test a lone "#" would count as
    // hexadecimal.
    return !base.isEmpty() && std::all_of(base.begin(), base.end(), isHexDigit);
}

} // namespace

namespace Color {

QString hexString(const QColor &colour)
{
    const QColor rgb = colour.isValid() ? colour.toRgb() : QColor();
    if (!rgb.isValid())
        return QStringLiteral("#FFFFFF");
    // arg() writes base 16 in lower case and pads to two digits here, hence the "0" fill and the
    // final toUpper().
    return QStringLiteral("#%1%2%3")
        .arg(chromaComponent(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(chromaComponent(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(chromaComponent(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace Color

ChromaKeySection::ChromaKeySection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    // The switch sits outside the panel, so it stays reachable while the panel is hidden.
    layout->addWidget(InspectorSectionSupport::sectionSwitch(
        view, QStringLiteral("Chroma"), [this] { return chromaKeyEnabled(); },
        [this](bool on) { setChromaKeyEnabled(on); }, this));

    m_panel = new InspectorCardSurface(this);
    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(8, 6, 8, 6);
    panel->setSpacing(10);

    auto *colorRow = new QHBoxLayout;
    auto *keyLabel = new QLabel(QStringLiteral("Key Color"), m_panel);
    setCaptionLook(keyLabel);
    colorRow->addWidget(keyLabel);
    colorRow->addStretch(1);
    m_colorButton = new QToolButton(m_panel);
    m_colorButton->setFixedSize(30, 30);
    m_colorButton->setAccessibleName(QStringLiteral("Key Color"));
    colorRow->addWidget(m_colorButton);
    panel->addLayout(colorRow);
    connect(m_colorButton, &QToolButton::clicked, this, &ChromaKeySection::openColorPanel);

    for (int index = 0; index < 3; ++index) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        auto *label = new QLabel(m_panel);
        label->setTextFormat(Qt::PlainText);
        setCaptionLook(label);
        auto *slider = new InspectorSlider(m_panel);
        slider->setRange(0, chromaSliderTicks);
        block->addWidget(label);
        block->addWidget(slider);
        panel->addLayout(block);
        m_sliders.append(slider);
        m_sliderLabels.append(label);
        // Moving the slider changes only the inspector's state and the label; nothing goes into a
        // transaction until the slider reports committed. Tick 333 stores 0.333 and the label
        // reads 0.33.
        connect(slider, &QSlider::valueChanged, this, [this, index](int tick) {
            auto &config = m_view.state().segment.chromaKeyConfig;
            if (!config)
                return;
            field(*config, index) = double(tick) / chromaSliderTicks;
            m_sliderLabels[index]->setText(QString::fromLatin1(chromaSliderTitles[index])
                                           + formatFixed(field(*config, index), 2));
        });
        connect(slider, &InspectorSlider::committed, this, [this] { commitChromaKey(); });
    }
    layout->addWidget(m_panel);
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    refresh();
}

// Returns a reference so that the slider handler can write through it as well as read. Indexes
// other than 0 and 1 reach the spill suppression.
double &ChromaKeySection::field(ChromaKeyConfig &config, int index) const
{
    return index == 0 ? config.tolerance : index == 1 ? config.softness : config.spillSuppression;
}

void ChromaKeySection::openColorPanel()
{
    // A colour panel beside the inspector, without opacity: each colour it reports while the user
    // drags through it is picked and committed at once, so the canvas follows the choice.
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(shownKeyColor(), this);
        m_colorPanel->setWindowTitle(QStringLiteral("Key Color"));
        m_colorPanel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        // Closing deletes the dialog and the QPointer becomes null, so the next click builds a new
        // one that starts from the colour shown then. A click while it is open only brings it to
        // the front.
        m_colorPanel->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this](const QColor &colour) {
            if (colour.isValid())
                pickKeyColor(colour);
        });
    }
    m_colorPanel->show();
    m_colorPanel->raise();
}

// Tries the plain 3 or 6 digit form first, then the longer forms the key understands, and falls
// back to green. "#0f0" is settled by the first step, while eight digits fail its length test and
// go to Color::fromText, whose opacity is dropped by rgb().
QColor ChromaKeySection::shownKeyColor() const
{
    const auto &config = m_view.state().segment.chromaKeyConfig;
    const QString text = config ? config->keyColor : ChromaKeyConfig::defaultKeyColor();
    if (const std::optional<QColor> hex = swatchHexColour(text))
        return *hex;
    // Other digits the key itself reads (eight with an opacity, an "@" opacity) show the colour it
    // keys; a name or anything else is no hex colour.
    if (isHexadecimalForm(text))
        if (const std::optional<QColor> keyed = Color::fromText(text))
            return QColor(keyed->rgb());
    return SystemColors::green(); // the platform's green, as the rest of the editor draws it
}

void ChromaKeySection::refresh()
{
    const auto &config = m_view.state().segment.chromaKeyConfig;
    m_panel->setVisible(config.has_value());
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_colorButton->setEnabled(editing);
    m_colorButton->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid rgba(255,255,255,60);")
                                     .arg(shownKeyColor().name()));
    // A copy, because field() needs something it can write to; with the key off, the hidden
    // sliders take the default values.
    ChromaKeyConfig shown = config.value_or(defaultConfig());
    for (int index = 0; index < 3; ++index) {
        const double value = field(shown, index);
        // Clamping would let a NaN through to lround, so values that are not finite put the slider
        // at 0. The label below still shows the stored number: 1.7 puts the slider at its end and
        // reads 1.70.
        const double safe = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
        m_sliders[index]->setEnabled(editing);
        // A slider the user is holding keeps its position; only its label follows the state.
        if (!m_sliders[index]->isSliderDown()) {
            // Without the blocker setValue would run the valueChanged handler, which would write
            // the rounded tick back: a stored 0.1234 would turn into 0.123 just by being shown.
            const QSignalBlocker block(m_sliders[index]);
            m_sliders[index]->setValue(int(std::lround(safe * chromaSliderTicks)));
        }
        m_sliderLabels[index]->setText(QString::fromLatin1(chromaSliderTitles[index]) + formatFixed(value, 2));
    }
}

bool ChromaKeySection::chromaKeyEnabled() const
{
    return m_view.state().segment.chromaKeyConfig.has_value();
}

// Switching off drops the whole configuration, so switching on again starts from the defaults, not
// from the earlier settings.
void ChromaKeySection::setChromaKeyEnabled(bool on)
{
    const std::optional<ChromaKeyConfig> config = on ? std::optional(defaultConfig()) : std::nullopt;
    m_view.state().segment.chromaKeyConfig = config;
    refresh();
    m_view.commit(QStringLiteral("Update Chroma Key"), [config](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentChromaKey(config, id);
    });
}

void ChromaKeySection::pickKeyColor(const QColor &colour)
{
    if (auto &config = m_view.state().segment.chromaKeyConfig)
        config->keyColor = Color::hexString(colour);
    // The swatch is drawn from the stored text, so it is redrawn after that text has changed.
    refresh();
    commitChromaKey();
}

void ChromaKeySection::commitChromaKey()
{
    // Taken by value and captured in the lambda, so the transaction gets the settings as they are
    // at this moment.
    const std::optional<ChromaKeyConfig> config = m_view.state().segment.chromaKeyConfig;
    m_view.commit(QStringLiteral("Update Chroma Key"), [config](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentChromaKey(config, id);
    });
}

} // namespace quorvel
