#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/ui-kit/SystemColors.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

constexpr int chromaSliderTicks = 1000;

const char *const chromaSliderTitles[] = {"Tolerance: ", "Softness: ", "Spill Suppression: "};

// The panel's texts: caption size, secondary colour.
void setCaptionLook(QLabel *label)
{
    InspectorRows::setCaptionFont(label);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
}

int chromaComponent(double fraction) { return int(std::clamp<double>(std::round(fraction * 255), 0, 255)); }

} // namespace

namespace Color {

QString hexString(const QColor &colour)
{
    const QColor rgb = colour.isValid() ? colour.toRgb() : QColor();
    if (!rgb.isValid())
        return QStringLiteral("#FFFFFF");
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
        m_colorPanel->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this](const QColor &colour) {
            if (colour.isValid())
                pickKeyColor(colour);
        });
    }
    m_colorPanel->show();
    m_colorPanel->raise();
}

QColor ChromaKeySection::shownKeyColor() const
{
    const auto &config = m_view.state().segment.chromaKeyConfig;
    return Color::fromText(config ? config->keyColor : ChromaKeyConfig::defaultKeyColor())
        .value_or(SystemColors::green()); // the platform's green, as the rest of the editor draws it
}

void ChromaKeySection::refresh()
{
    const auto &config = m_view.state().segment.chromaKeyConfig;
    m_panel->setVisible(config.has_value());
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_colorButton->setEnabled(editing);
    m_colorButton->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid rgba(255,255,255,60);")
                                     .arg(shownKeyColor().name()));
    ChromaKeyConfig shown = config.value_or(defaultConfig());
    for (int index = 0; index < 3; ++index) {
        const double value = field(shown, index);
        const double safe = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
        m_sliders[index]->setEnabled(editing);
        if (!m_sliders[index]->isSliderDown()) {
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
    refresh();
    commitChromaKey();
}

void ChromaKeySection::commitChromaKey()
{
    const std::optional<ChromaKeyConfig> config = m_view.state().segment.chromaKeyConfig;
    m_view.commit(QStringLiteral("Update Chroma Key"), [config](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentChromaKey(config, id);
    });
}

} // namespace quorvel
