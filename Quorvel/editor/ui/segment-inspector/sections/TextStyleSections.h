#pragma once

#include "shared/timeline-model/SegmentTextAlignment.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quorvel {

struct EditorTransaction;
class InspectorSliderRow;
class ResizableSeparator;
class SegmentInspectorSections;
class SegmentInspectorView;
struct SegmentInspectorState;
namespace InspectorSectionSupport {
class EditTarget;
}

// The clamps the text style commits apply before they write.
namespace TextStyleRules {

// The custom pad scale kept within 1…2; none while a fixed box size is set or "Custom" is off.
std::optional<double> committedPadScale(double padScale, bool isCustom, bool hasFixedBox);
// 0 or more; anything else (a negative width, not a number) is 0.
double committedBorderWidth(double width);
// Within 0…1 (not a number is 0).
double committedOpacity(double alpha);
// Within 0…80 points (not a number is 0).
double committedGlowRadius(double radius);
// The hex text a commit stores: the picked colour's, or the stored text kept as it is while it
// does not read as a colour and the user has not picked one.
QString committedColorHex(const QColor &colour, const QString &storedHex, bool picked);

} // namespace TextStyleRules

// One of the text style sections of a text or caption segment: the text with its alignment, the
// font (family, size, colour), the background box, the border and the glow. Each control edits
// the inspector's local state; the section's commit writes all of its fields in one labelled
// edit, at once after a slider or number box, on the next turn after a colour, family or switch.
class TextStyleSection : public QWidget {
    Q_OBJECT
public:
    enum class Kind { text, font, background, border, glow };
    enum class ColorRole { font, background, border, glow };

    TextStyleSection(SegmentInspectorView &view, Kind kind, QWidget *parent = nullptr);

    static void install(SegmentInspectorSections &sections);

    void commitText();
    void commitTextAlignment();
    void commitTextAppearance();
    void commitTextBackground();
    void commitTextBorder();
    void commitTextGlow();

    // A colour the row's picker chose; the section commits it on the next turn.
    void pickColor(ColorRole role, const QColor &colour);
    void setFontName(const QString &name);
    void setCustomPadScale(bool on);

    Kind kind() const { return m_kind; }
    // The slider row of that title.
    InspectorSliderRow *sliderRow(const QString &title) const;
    QPlainTextEdit *textEditor() const { return m_textEditor; }
    ResizableSeparator *textEditorSeparator() const { return m_textEditorSeparator; }
    // The segmented alignment picker and its "Left", "Center" and "Right" segments.
    QWidget *alignmentPicker() const { return m_alignment; }
    QList<QPushButton *> alignmentSegments() const;
    void setTextAlignment(SegmentTextAlignment alignment);
    QComboBox *familyPicker() const { return m_family; }
    QToolButton *colorSwatch() const { return m_swatch; }
    QLabel *colorBadge() const { return m_badge; }
    QCheckBox *customPadScaleSwitch() const { return m_custom; }
    QLabel *padScaleNote() const { return m_padNote; }
    QLabel *padScaleDisabledNote() const { return m_disabledNote; }
    // The slider rows in the order they are shown.
    const QList<InspectorSliderRow *> &sliderRows() const { return m_rows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildText();
    void buildFont();
    void buildBackground();
    void buildBorder();
    void buildGlow();
    QWidget *colorRow(ColorRole role, const QString &pickerTitle);
    InspectorSliderRow *addSlider(const QString &title, double &value, double lower, double upper,
                                  std::optional<double> step, double multiplier, int digits,
                                  std::optional<QString> suffix, void (TextStyleSection::*commit)());
    // This section's colour row, and whether the user picked a colour with it: a picked colour is
    // written as picked, an untouched one keeps its stored text.
    struct ColourPick {
        std::optional<ColorRole> role;
        bool picked = false;
        bool pickedFor(ColorRole colour) const { return picked && role == colour; }
    };
    ColourPick colourPick() const { return {m_colorRole, m_colorPicked}; }
    // A commit on the next turn: with the section's pick when it still stands, else with the pick
    // as it was when the commit was asked for.
    using StyleCommit = void (*)(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick);
    void deferStyleCommit(StyleCommit commit);
    // The commits, also when they run after their inspector has gone.
    static void commitText(const InspectorSectionSupport::EditTarget &target);
    static void commitTextAppearance(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick);
    static void commitTextBackground(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick);
    static void commitTextBorder(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick);
    static void commitTextGlow(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick);
    // The commit that writes a colour of this role.
    static StyleCommit colourCommit(ColorRole role);
    // One labelled edit of a colour, an opacity and a third value (pad scale, width or radius).
    using StyleWriter = void (EditorTransaction::*)(const std::optional<QString> &, std::optional<double>,
                                                    std::optional<double>, const QUuid &);
    static void writeStyle(const InspectorSectionSupport::EditTarget &target, const ColourPick &pick,
                           const QString &actionLabel, ColorRole role, double alpha, std::optional<double> extent,
                           StyleWriter write);
    QColor &colorState(ColorRole role) const;
    QString &hexState(ColorRole role) const;
    static QColor &colorState(SegmentInspectorState &state, ColorRole role);
    static QString &hexState(SegmentInspectorState &state, ColorRole role);
    static bool hasFixedBox(const SegmentInspectorState &state);
    void refresh();
    // A value the store brought in is written back the way a user's change would be.
    void commitSyncedValues();
    void rememberSeenValues();

    SegmentInspectorView &m_view;
    Kind m_kind;
    std::optional<ColorRole> m_colorRole;
    bool m_colorPicked = false;
    QPlainTextEdit *m_textEditor = nullptr;
    ResizableSeparator *m_textEditorSeparator = nullptr;
    QWidget *m_alignment = nullptr;
    QButtonGroup *m_alignmentGroup = nullptr;
    // The values of the state this section last saw, to tell a change brought by a sync.
    struct Seen {
        QUuid segmentID;
        SegmentTextAlignment alignment = SegmentTextAlignment::center;
        QString fontName;
        QColor colour;
        bool isPadScaleCustom = false;
    } m_seen;
    QComboBox *m_family = nullptr;
    QToolButton *m_swatch = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_padRow = nullptr;
    QCheckBox *m_custom = nullptr;
    InspectorSliderRow *m_scaleRow = nullptr;
    QLabel *m_padNote = nullptr;
    QLabel *m_disabledNote = nullptr;
    QList<InspectorSliderRow *> m_rows;
};

} // namespace quorvel
