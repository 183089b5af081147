#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QColor>
#include <QColorDialog>
#include <QList>
#include <QString>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace quorvel {

class SegmentInspectorView;

namespace Color {
// The colour in sRGB as "#" and six upper-case hexadecimal digits, each component × 255 rounded
// half away from zero; opacity dropped. "#FFFFFF" for a colour that cannot be converted.
QString hexString(const QColor &colour);
} // namespace Color

// Keys a colour out of a video or image segment: the "Chroma" switch stores the default
// configuration or removes it, and the key colour and the three sliders edit it. Every commit is
// one "Update Chroma Key" made inside the control's event; a slider commits when released.
class ChromaKeySection : public QWidget {
    Q_OBJECT
public:
    static ChromaKeyConfig defaultConfig() { return {}; }

    ChromaKeySection(SegmentInspectorView &view, QWidget *parent = nullptr);

    bool chromaKeyEnabled() const;
    void setChromaKeyEnabled(bool on);
    // A colour the picker reported.
    void pickKeyColor(const QColor &colour);
    void commitChromaKey();

    QWidget *controlsPanel() const { return m_panel; }
    QToolButton *colorButton() const { return m_colorButton; }
    // The slider blocks in order: tolerance, softness, spill suppression.
    QSlider *slider(int index) const { return m_sliders.value(index); }
    QLabel *sliderLabel(int index) const { return m_sliderLabels.value(index); }
    // The colour the picker shows.
    QColor shownKeyColor() const;
    // The colour panel the key colour button opened; it reports every colour as it is chosen.
    QColorDialog *colorPanel() const { return m_colorPanel; }

private:
    void openColorPanel();
    void refresh();
    double &field(ChromaKeyConfig &config, int index) const;

    SegmentInspectorView &m_view;
    QWidget *m_panel = nullptr;
    QToolButton *m_colorButton = nullptr;
    QList<QSlider *> m_sliders;
    QList<QLabel *> m_sliderLabels;
    QPointer<QColorDialog> m_colorPanel;
};

} // namespace quorvel
