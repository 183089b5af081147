#pragma once

#include <QColor>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class InspectorFadingMessage;

class SegmentInspectorView;

// The highlight effect of a caption: one preset from a fixed list with an optional colour, edited
// on the inspector's working copy and stored only by "Apply Effects", which is enabled (and
// outlined in orange) only while the working copy differs from what the caption stores.
class CaptionEffectsBlock : public QWidget {
    Q_OBJECT
public:
    explicit CaptionEffectsBlock(SegmentInspectorView &view, QWidget *parent = nullptr);

    // The colour well's choice, as "#RRGGBB".
    void chooseColor(const QColor &colour);
    static QString hexString(const QColor &colour);

    QPushButton *applyButton() const { return m_apply; }
    InspectorFadingMessage *appliedLabel() const { return m_applied; }
    QLabel *noWordsLabel() const { return m_noWords; }
    QComboBox *presetPicker() const { return m_picker; }
    QPushButton *colorWell() const { return m_well; }
    QLineEdit *hexField() const { return m_hex; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *colorControls() const { return m_colorControls; }

private:
    void refresh();
    void setEditors(const QString &colorText);

    SegmentInspectorView &m_view;
    QPushButton *m_apply = nullptr;
    InspectorFadingMessage *m_applied = nullptr;
    QLabel *m_noWords = nullptr;
    QWidget *m_editor = nullptr;
    QComboBox *m_picker = nullptr;
    QWidget *m_colorControls = nullptr;
    QPushButton *m_well = nullptr;
    QLineEdit *m_hex = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace quorvel
