/*
 * Builds the text, font, background, border and glow sections of the segment inspector from one
 * widget class; the kind given at construction picks the controls. Controls write into the state
 * held by the view, and a commit hands values from that state to an EditorTransaction under an
 * action label. When the view reports a state change, refresh() copies the state into the
 * controls, then commitSyncedValues() compares it with m_seen and commits what was changed
 * elsewhere. Setters here therefore update m_seen together with the state, or their edit would be
 * committed a second time. Deferred commits are static functions working on an EditTarget, so they
 * do not need the widget to be alive.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"

#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorNumberFormatter.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/SegmentedControl.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TypedText.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace TextStyleRules {

std::optional<double> committedPadScale(double padScale, bool isCustom, bool hasFixedBox)
{
    if (hasFixedBox || !isCustom)
        return std::nullopt;
    // The negated comparison also catches NaN, which compares false with everything and would
    // otherwise come out of std::min unchanged.
    if (!(padScale > 1))
        return 1.0;
    return std::min(padScale, 2.0);
}

// Negative widths and NaN become 0. There is no upper limit, so 35 stays 35 although the slider's
// range ends at 20.
double committedBorderWidth(double width)
{
    return width >= 0 ? width : 0;
}

// Keeps the opacity in 0 to 1, with NaN counted as 0: -0.2 becomes 0 and 1.4 becomes 1.
double committedOpacity(double alpha)
{
    if (!(alpha > 0))
        return 0;
    return std::min(alpha, 1.0);
}

// The limit of 80 equals the upper end of the Radius slider in buildGlow(); the two have to change
// together, or a radius chosen on the slider would be cut on commit.
double committedGlowRadius(double radius)
{
    if (!(radius > 0))
        return 0;
    return std::min(radius, 80.0);
}

// A stored text that does not parse as a colour survives until the user picks one. Without this,
// changing only the font size would replace that text with the colour held in the state, because a
// commit writes the colour along with everything else. A text that does parse is rewritten from
// the colour on each commit.
QString committedColorHex(const QColor &colour, const QString &storedHex, bool picked)
{
    if (!picked && !Color::fromText(storedHex))
        return storedHex;
    return Color::hexString(colour);
}

} // namespace TextStyleRules

namespace {

// Used for the sentence under the switch only. With Custom off a commit passes no pad scale at
// all, so changing this number changes the note and not the segment.
constexpr double defaultTextPadScale = 1.2;

// The row has no parent yet; the caller must add it to a layout or set it on a widget, which then
// owns it.
QHBoxLayout *textStyleRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(InspectorMetrics::rowSpacing);
    return row;
}

QLabel *textStyleNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(10));
    label->setFont(font);
    label->setWordWrap(true);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    return label;
}

// A position in this table is also the id of the segment in the picker: clicks turn the id into an
// alignment and refresh() goes the other way. The order must match the labels in
// makeAlignmentPicker().
const SegmentTextAlignment textAlignments[] = {SegmentTextAlignment::left, SegmentTextAlignment::center,
                                               SegmentTextAlignment::right};

// The alignment picker: the segmented control of three segments, 220 points in all, one chosen.
QWidget *makeAlignmentPicker(QWidget *parent, QButtonGroup *&group)
{
    auto *picker = new SegmentedControl(parent);
    picker->setAccessibleName(QStringLiteral("Text Alignment"));
    picker->setFixedWidth(220);
    const QString labels[] = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
    for (int index = 0; index < 3; ++index)
        picker->addSegment(labels[index], index);
    group = picker->group();
    return picker;
}

QColor textEditorIdleEdge() { return SystemColors::withOpacity(SystemColors::secondaryText(), 0.25); }

// The words sit 8 points inside a faint rounded box whose 1 point edge, drawn inside it, turns to
// the accent colour while the editor has the keyboard.
void styleTextEditor(QPlainTextEdit *editor)
{
    editor->setFrameShape(QFrame::NoFrame);
    // A text document has a margin of its own by default, which would add to the 8 pixels of
    // padding from the style sheet.
    editor->document()->setDocumentMargin(0);
    // The box is a plate with continuous corners under the editor; its own ground stays clear.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 8px; }"));
    auto *plate = ContinuousPlate::under(editor, QColor(255, 255, 255, 20), 6, textEditorIdleEdge());
    // With the plate as context object the connection ends when the plate is destroyed. The new
    // focus widget is null when the application loses the keyboard, which gives the idle edge; a
    // focused child of the editor counts as the editor.
    QObject::connect(qApp, &QApplication::focusChanged, plate, [editor, plate](QWidget *, QWidget *now) {
        const bool focused = now && (now == editor || editor->isAncestorOf(now));
        plate->setOutline(focused ? SystemColors::accent() : textEditorIdleEdge());
    });
}

} // namespace

// Each build function creates the controls of its own kind only. Later code tests the control
// pointers and m_colorRole to know what it may touch, so a new control needs the same test in
// refresh() and commitSyncedValues().
TextStyleSection::TextStyleSection(SegmentInspectorView &view, Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_kind(kind)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    switch (kind) {
    case Kind::text: buildText(); break;
    case Kind::font: buildFont(); break;
    case Kind::background: buildBackground(); break;
    case Kind::border: buildBorder(); break;
    case Kind::glow: buildGlow(); break;
    }
    // Has to come after the build, which sets m_colorRole, and before the connection, so that the
    // first reported change is compared with real values.
    rememberSeenValues();
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] {
        refresh();
        commitSyncedValues();
    });
    refresh();
}

// Empty for a section without the alignment picker. The cast is unchecked and rests on
// SegmentedControl putting only QPushButtons into its group.
QList<QPushButton *> TextStyleSection::alignmentSegments() const
{
    QList<QPushButton *> segments;
    if (m_alignmentGroup)
        for (QAbstractButton *button : m_alignmentGroup->buttons())
            segments.append(static_cast<QPushButton *>(button));
    return segments;
}

// Clicking the segment that is already chosen writes nothing. m_seen is set before the commit
// because the commit ends in stateDidChange(), and commitSyncedValues() must find no difference by
// then.
void TextStyleSection::setTextAlignment(SegmentTextAlignment alignment)
{
    if (alignment == m_view.state().textAlignment)
        return;
    m_view.state().textAlignment = alignment;
    m_seen.alignment = alignment;
    commitTextAlignment();
}

// Takes the baseline that commitSyncedValues() compares against. The colour is recorded only in a
// section with a colour row, since there is no role to look it up by otherwise.
void TextStyleSection::rememberSeenValues()
{
    const SegmentInspectorState &state = m_view.state();
    m_seen.segmentID = state.segment.id;
    m_seen.alignment = state.textAlignment;
    m_seen.fontName = state.fontName;
    if (m_colorRole)
        m_seen.colour = colorState(*m_colorRole);
    m_seen.isPadScaleCustom = state.isBackgroundBoxPadScaleCustom;
}

void TextStyleSection::commitSyncedValues()
{
    // Whoever changed the value, the store gets it back as from the control: the alignment at
    // once, a family, a colour or the pad scale switch on the next turn, with the commit's clamps
    // (a pad scale of 2.3 goes back as 2). An unchanged value writes nothing.
    const SegmentInspectorState &state = m_view.state();
    const Seen seen = m_seen;
    // The baseline moves before anything is committed. commitTextAlignment() calls
    // stateDidChange(), and if that leads back here, the difference must already be gone or the
    // same commit would start again.
    rememberSeenValues();
    // Another segment brings other values without anyone having edited them, so they only become
    // the new baseline and are not written.
    if (seen.segmentID != state.segment.id)
        return;
    // Each test first asks whether this section owns the control. A font name changed elsewhere is
    // thus written by the font section alone, not by the border or glow section as well.
    if (m_alignmentGroup && state.textAlignment != seen.alignment)
        commitTextAlignment();
    if (m_family && state.fontName != seen.fontName)
        deferStyleCommit(&TextStyleSection::commitTextAppearance);
    if (m_colorRole && colorState(*m_colorRole) != seen.colour)
        deferStyleCommit(colourCommit(*m_colorRole));
    if (m_custom && state.isBackgroundBoxPadScaleCustom != seen.isPadScaleCustom)
        deferStyleCommit(&TextStyleSection::commitTextBackground);
}

// Registers one builder per kind; the glow kind goes under InspectorSection::effects. A builder
// captures nothing but its kind, and the section it creates belongs to the parent passed in.
void TextStyleSection::install(SegmentInspectorSections &sections)
{
    auto builder = [](Kind kind) {
        return [kind](SegmentInspectorView &view, QWidget *parent) -> QWidget * {
            return new TextStyleSection(view, kind, parent);
        };
    };
    sections.set(InspectorSection::text, builder(Kind::text));
    sections.set(InspectorSection::font, builder(Kind::font));
    sections.set(InspectorSection::background, builder(Kind::background));
    sections.set(InspectorSection::border, builder(Kind::border));
    sections.set(InspectorSection::effects, builder(Kind::glow));
}

// The value is captured by reference and read and written long after this call returns. It must be
// a field of the view's state that stays in place as long as the row lives; a local variable would
// dangle.
InspectorSliderRow *TextStyleSection::addSlider(const QString &title, double &value, double lower, double upper,
                                                std::optional<double> step, double multiplier, int digits,
                                                std::optional<QString> suffix, void (TextStyleSection::*commit)())
{
    InspectorSliderRow::Config config;
    config.title = title;
    config.value = {[&value] { return value; }, [&value](double v) { value = v; }};
    config.lower = lower;
    config.upper = upper;
    config.step = step;
    config.multiplier = multiplier;
    config.fractionDigits = digits;
    config.suffix = std::move(suffix);
    // While an edit is under way the value goes to the state only, and the end of the edit commits
    // it. A drag from 10 to 40 therefore makes one commit here instead of one per step.
    config.onEditingChanged = [this, commit](bool editing) {
        if (!editing)
            (this->*commit)();
    };
    config.onCommit = [this, commit] { (this->*commit)(); };
    auto *row = new InspectorSliderRow(std::move(config), this);
    // The title doubles as the key for sliderRow(), so titles must be unique within one section.
    row->setObjectName(title);
    m_rows.append(row);
    layout()->addWidget(row);
    return row;
}

// Needs the exact title, such as "Opacity", and returns null when this section has no such row.
InspectorSliderRow *TextStyleSection::sliderRow(const QString &title) const
{
    for (InspectorSliderRow *row : m_rows)
        if (row->objectName() == title)
            return row;
    return nullptr;
}

void TextStyleSection::buildText()
{
    SegmentInspectorState &state = m_view.state();
    auto *title = textStyleRow();
    title->addWidget(InspectorRows::captionLabel(QStringLiteral("Text"), this));
    title->addStretch(1);
    // The cast holds because the constructor installs a QVBoxLayout before it calls any build
    // function; QLayout itself has no addLayout().
    static_cast<QVBoxLayout *>(layout())->addLayout(title);

    auto *align = textStyleRow();
    align->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Align"), InspectorMetrics::labelWidth, this));
    m_alignment = makeAlignmentPicker(this, m_alignmentGroup);
    // idClicked comes from clicks and not from setChecked(), so refresh() can check a segment
    // without starting a commit. The clamp keeps the table access in range for an unexpected id:
    // -1 would give the left alignment.
    connect(m_alignmentGroup, &QButtonGroup::idClicked, this,
            [this](int index) { setTextAlignment(textAlignments[std::clamp(index, 0, 2)]); });
    align->addWidget(m_alignment);
    align->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->addLayout(align);

    m_textEditor = new QPlainTextEdit(this);
    // Filled before textChanged is connected, so the first text does not travel back into the
    // state.
    m_textEditor->setPlainText(state.text);
    // The state holds the height of the words alone. The 16 added are the 8 pixels of padding
    // above and below, so a height of 80 gives a widget of 96; the separator's setter adds the
    // same amount.
    m_textEditor->setFixedHeight(int(std::lround(state.textEditorHeight)) + 16);
    m_textEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = m_textEditor->font();
    font.setPixelSize(int(13));
    m_textEditor->setFont(font);
    styleTextEditor(m_textEditor);
    // Typing changes the state only; eventFilter() starts the commit when the editor loses focus.
    // The text is read with TypedText::of here and in refresh(), so both sides of that comparison
    // have the same form.
    connect(m_textEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_view.state().text = TypedText::of(*m_textEditor->document()); });
    TypedText::typeLineFeedOnShiftReturn(m_textEditor);
    m_textEditor->installEventFilter(this);
    InspectorTextField::attach(m_textEditor);
    layout()->addWidget(m_textEditor);
    // The line under the editor drags it taller or shorter; the height lives in the inspector.
    m_textEditorSeparator = new ResizableSeparator({[this] { return m_view.state().textEditorHeight; },
                                                    [this](double height) {
                                                        m_view.state().textEditorHeight = height;
                                                        m_textEditor->setFixedHeight(int(std::lround(height)) + 16);
                                                    }},
                                                   this);
    layout()->addWidget(m_textEditorSeparator);
}

// The deferred call captures nothing of the section and works through the target, so it still runs
// correctly if the section has been destroyed in the meantime.
bool TextStyleSection::eventFilter(QObject *watched, QEvent *event)
{
    // Losing focus commits the text on the next turn, also when it did not change.
    if (watched == m_textEditor && event->type() == QEvent::FocusOut)
        InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitText(target); });
    // The event is passed on, so the editor still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void TextStyleSection::buildFont()
{
    layout()->addWidget(InspectorRows::captionLabel(QStringLiteral("Font"), this));
    auto *family = textStyleRow();
    family->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Family"), InspectorMetrics::labelWidth, this));
    m_family = new QComboBox(this);
    m_family->setAccessibleName(QStringLiteral("Font"));
    // The empty name stands for the system font: commitTextAppearance() turns it into an absent
    // name.
    m_family->addItem(QStringLiteral("System Default"), QString());
    for (const QString &name : InspectorOptions::fontNames()) {
        m_family->addItem(name, name);
        // Each name in its own family at 13, a pixel size as every other size of the editor.
        QFont face(name);
        face.setPixelSize(13);
        m_family->setItemData(m_family->count() - 1, face, Qt::FontRole);
    }
    m_family->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated reports choices by the user and not setCurrentIndex(). It also fires when the
    // current entry is chosen again, which setFontName() ignores.
    connect(m_family, &QComboBox::activated, this,
            [this](int index) { setFontName(m_family->itemData(index).toString()); });
    family->addWidget(m_family, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(family);
    addSlider(QStringLiteral("Size"), m_view.state().fontSize, 1, 200, 1, 1, 0, std::nullopt,
              &TextStyleSection::commitTextAppearance);
    layout()->addWidget(colorRow(ColorRole::font, QStringLiteral("Font Color")));
}

void TextStyleSection::buildBackground()
{
    SegmentInspectorState &state = m_view.state();
    layout()->addWidget(InspectorRows::captionLabel(QStringLiteral("Background"), this));
    layout()->addWidget(colorRow(ColorRole::background, QStringLiteral("Background Color")));
    addSlider(QStringLiteral("Opacity"), state.backgroundAlpha, 0, 1, std::nullopt, 100, 0, QString(),
              &TextStyleSection::commitTextBackground);
    // Label and switch share a widget of their own so that refresh() can disable them in one call
    // when the box is fixed.
    m_padRow = new QWidget(this);
    auto *pad = textStyleRow();
    m_padRow->setLayout(pad);
    pad->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Pad Scale"), InspectorMetrics::labelWidth, m_padRow));
    // A switch whose row label names it.
    m_custom = new InspectorSwitch(m_padRow);
    m_custom->setAccessibleName(QStringLiteral("Custom"));
    // toggled also fires when code changes the switch, hence the signal blocker around
    // setChecked() in refresh().
    connect(m_custom, &QCheckBox::toggled, this, [this](bool on) { setCustomPadScale(on); });
    pad->addWidget(m_custom);
    pad->addStretch(1);
    layout()->addWidget(m_padRow);
    m_scaleRow = addSlider(QStringLiteral("Scale"), state.backgroundBoxPadScale, 1, 2, 0.05, 1, 2, QString(),
                           &TextStyleSection::commitTextBackground);
    // A sentence for the user: its number in the user's locale ("1,200000" in German).
    m_padNote = textStyleNote(QStringLiteral("Using default pad scale (%1).")
                                  .arg(formatNumber(defaultTextPadScale, InspectorNumberFormatter::withFractionDigits(6), 1)),
                              this);
    layout()->addWidget(m_padNote);
    m_disabledNote = textStyleNote(QStringLiteral("Pad scale is disabled when box_height or box_width is set."), this);
    layout()->addWidget(m_disabledNote);
}

void TextStyleSection::buildBorder()
{
    SegmentInspectorState &state = m_view.state();
    layout()->addWidget(InspectorRows::captionLabel(QStringLiteral("Border"), this));
    addSlider(QStringLiteral("Width"), state.borderWidth, 0, 20, 0.5, 1, 1, QStringLiteral("pt"),
              &TextStyleSection::commitTextBorder);
    layout()->addWidget(colorRow(ColorRole::border, QStringLiteral("Border Color")));
    addSlider(QStringLiteral("Opacity"), state.borderAlpha, 0, 1, std::nullopt, 100, 0, QString(),
              &TextStyleSection::commitTextBorder);
}

void TextStyleSection::buildGlow()
{
    SegmentInspectorState &state = m_view.state();
    layout()->addWidget(InspectorRows::captionLabel(QStringLiteral("Glow"), this));
    addSlider(QStringLiteral("Radius"), state.glowRadius, 0, 80, 1, 1, 0, QStringLiteral("pt"),
              &TextStyleSection::commitTextGlow);
    addSlider(QStringLiteral("Opacity"), state.glowAlpha, 0, 1, std::nullopt, 100, 0, QString(),
              &TextStyleSection::commitTextGlow);
    layout()->addWidget(colorRow(ColorRole::glow, QStringLiteral("Glow Color")));
    // Decided once, from the segment's type at build time; refresh() does not add or remove this
    // block.
    if (state.segment.type == AssetModelType::caption) {
        layout()->addWidget(InspectorRows::divider(this));
        layout()->addWidget(new CaptionEffectsBlock(m_view, this));
    }
}

// Also sets m_colorRole, m_swatch and m_badge, which refresh() and the commits rely on. A section
// can have only one colour row, as a second call would take these members over.
QWidget *TextStyleSection::colorRow(ColorRole role, const QString &pickerTitle)
{
    m_colorRole = role;
    auto *row = new QWidget(this);
    auto *layout = textStyleRow();
    row->setLayout(layout);
    layout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Color"), InspectorMetrics::labelWidth, row));
    m_swatch = new QToolButton(row);
    m_swatch->setFixedSize(30, 20);
    m_swatch->setAccessibleName(pickerTitle);
    connect(m_swatch, &QToolButton::clicked, this, [this, role, pickerTitle] {
        const QColor chosen = QColorDialog::getColor(colorState(role), this, pickerTitle, QColorDialog::ShowAlphaChannel);
        // Cancelling the dialog returns an invalid colour, which leaves the state and the pick
        // mark as they were.
        if (chosen.isValid())
            pickColor(role, chosen);
    });
    layout->addWidget(m_swatch);
    m_badge = new QLabel(row);
    // The badge shows the stored text, which need not be a valid colour, so it must not be
    // interpreted as markup.
    m_badge->setTextFormat(Qt::PlainText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    m_badge->setFont(font);
    m_badge->setPalette(InspectorRows::secondaryTextPalette(m_badge));
    m_badge->setContentsMargins(6, 4, 6, 4);
    ContinuousPlate::under(m_badge, QColor(255, 255, 255, 20), 6);
    layout->addWidget(m_badge);
    layout->addStretch(1);
    return row;
}

// Const, yet it returns a writable reference, because the colour belongs to the view's state and
// not to the section.
QColor &TextStyleSection::colorState(ColorRole role) const
{
    return colorState(m_view.state(), role);
}

// Static so that a deferred commit can use it with the target's state alone. The glow case leaves
// the switch for the last return, which gives every path a result without a default label that
// would hide a newly added role from compiler warnings.
QColor &TextStyleSection::colorState(SegmentInspectorState &state, ColorRole role)
{
    switch (role) {
    case ColorRole::font: return state.fontColor;
    case ColorRole::background: return state.backgroundColor;
    case ColorRole::border: return state.borderColor;
    case ColorRole::glow: break;
    }
    return state.glowColor;
}

QString &TextStyleSection::hexState(ColorRole role) const
{
    return hexState(m_view.state(), role);
}

// Must match colorState() role for role: a commit takes the colour from one and stores its text
// through the other.
QString &TextStyleSection::hexState(SegmentInspectorState &state, ColorRole role)
{
    switch (role) {
    case ColorRole::font: return state.fontColorHex;
    case ColorRole::background: return state.backgroundColorHex;
    case ColorRole::border: return state.borderColorHex;
    case ColorRole::glow: break;
    }
    return state.glowColorHex;
}

// One dimension is enough, and its value is not looked at: a segment with only a width of 300
// counts as fixed, and so does one with a width of 0.
bool TextStyleSection::hasFixedBox(const SegmentInspectorState &state)
{
    const SegmentModel &segment = state.segment;
    return segment.boxHeight.has_value() || segment.boxWidth.has_value();
}

// Goes one way, from the state to the controls, and commits nothing itself. It runs on every
// reported change, so it has to be cheap to repeat and leave matching text alone.
void TextStyleSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    for (InspectorSliderRow *row : m_rows)
        row->refresh();
    if (m_alignmentGroup) {
        // An alignment missing from the table gives index 3, for which the group has no button,
        // and the checked segment then stays as it is.
        const int index = int(std::find(std::begin(textAlignments), std::end(textAlignments), state.textAlignment)
                              - std::begin(textAlignments));
        if (QAbstractButton *segment = m_alignmentGroup->button(index))
            segment->setChecked(true);
    }
    // Text is not replaced while the user is typing, and not when it is equal, because
    // setPlainText() resets the cursor and the undo history.
    if (m_textEditor && !m_textEditor->hasFocus() && TypedText::of(*m_textEditor->document()) != state.text) {
        // Without the blocker, textChanged would write the editor's contents back into the very
        // state it is being filled from.
        const QSignalBlocker blocker(m_textEditor);
        m_textEditor->setPlainText(state.text);
    }
    if (m_family) {
        // A family outside the list stays selected in the segment; the picker then shows none.
        const QSignalBlocker blocker(m_family);
        m_family->setCurrentIndex(m_family->findData(state.fontName));
    }
    if (m_colorRole) {
        const QColor colour = colorState(*m_colorRole);
        // The swatch leaves out the alpha, so a half transparent red looks like a solid one; the
        // badge shows the stored text unchanged.
        m_swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid rgba(255,255,255,60);")
                                    .arg(colour.name(QColor::HexRgb)));
        m_badge->setText(hexState(*m_colorRole));
    }
    if (m_custom) {
        const bool fixed = hasFixedBox(state);
        {
            const QSignalBlocker blocker(m_custom);
            m_custom->setChecked(state.isBackgroundBoxPadScaleCustom);
        }
        // A fixed box disables the switch and the slider but does not hide the slider if Custom is
        // on. Just one note can show: with a fixed box the one about box size, without it and with
        // Custom off the one about the default, and with Custom on neither.
        m_padRow->setEnabled(!fixed);
        m_scaleRow->setVisible(state.isBackgroundBoxPadScaleCustom);
        m_scaleRow->setEnabled(!fixed);
        m_padNote->setVisible(!state.isBackgroundBoxPadScaleCustom && !fixed);
        m_disabledNote->setVisible(fixed);
    }
}

void TextStyleSection::pickColor(ColorRole role, const QColor &colour)
{
    // The same colour still counts as a pick the first time. That lets the user replace an
    // unreadable stored text by confirming the colour already shown.
    if (colour == colorState(role) && m_colorPicked)
        return;
    colorState(role) = colour;
    m_seen.colour = colour;
    m_colorPicked = true;
    refresh();
    deferStyleCommit(colourCommit(role));
}

TextStyleSection::StyleCommit TextStyleSection::colourCommit(ColorRole role)
{
    switch (role) {
    case ColorRole::font: return &TextStyleSection::commitTextAppearance;
    case ColorRole::background: return &TextStyleSection::commitTextBackground;
    case ColorRole::border: return &TextStyleSection::commitTextBorder;
    case ColorRole::glow: break;
    }
    return &TextStyleSection::commitTextGlow;
}

// The pick is taken twice on purpose: while the section lives, its pick at the time of the commit
// is used, otherwise the one from when the commit was queued. If the user changes the family and
// picks a colour before the first commit runs, that commit already knows of the pick and does not
// keep an unreadable stored text.
void TextStyleSection::deferStyleCommit(StyleCommit commit)
{
    const QPointer<TextStyleSection> self(this);
    InspectorSectionSupport::deferEdit(m_view, [self, pick = colourPick(), commit](const EditTarget &target) {
        commit(target, self ? self->colourPick() : pick);
    });
}

void TextStyleSection::setFontName(const QString &name)
{
    if (name == m_view.state().fontName)
        return;
    m_view.state().fontName = name;
    m_seen.fontName = name;
    deferStyleCommit(&TextStyleSection::commitTextAppearance);
}

void TextStyleSection::setCustomPadScale(bool on)
{
    if (on == m_view.state().isBackgroundBoxPadScaleCustom)
        return;
    m_view.state().isBackgroundBoxPadScaleCustom = on;
    m_seen.isPadScaleCustom = on;
    // Called here because the switch also decides whether the Scale row or the default note is
    // visible, which should not wait for the deferred commit.
    refresh();
    deferStyleCommit(&TextStyleSection::commitTextBackground);
}

void TextStyleSection::commitText()
{
    commitText(EditTarget::of(m_view));
}

// Shared by the immediate commit and the one deferred on focus loss. Unlike the style commits it
// neither reads the segment back nor calls stateDidChange() itself.
void TextStyleSection::commitText(const EditTarget &target)
{
    const QString text = target.state().text;
    target.commit(QStringLiteral("Update Text"),
                  [text](EditorTransaction &transaction, const QUuid &id) { transaction.setSegmentText(text, id); });
}

void TextStyleSection::commitTextAlignment()
{
    const SegmentTextAlignment alignment = m_view.state().textAlignment;
    m_view.commit(QStringLiteral("Update Text Alignment"), [alignment](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentTextAlignment(alignment, id);
    });
    // The read-back comes before the announcement, so whoever reacts to the change finds the state
    // already matching the committed segment.
    InspectorSectionSupport::readSegmentBack(m_view);
    m_view.stateDidChange();
}

// The overloads without arguments have the member pointer type addSlider() expects. They commit at
// once, on the view's current target and with the current pick.
void TextStyleSection::commitTextAppearance()
{
    commitTextAppearance(EditTarget::of(m_view), colourPick());
}

void TextStyleSection::commitTextBackground()
{
    commitTextBackground(EditTarget::of(m_view), colourPick());
}

void TextStyleSection::commitTextBorder()
{
    commitTextBorder(EditTarget::of(m_view), colourPick());
}

void TextStyleSection::commitTextGlow()
{
    commitTextGlow(EditTarget::of(m_view), colourPick());
}

void TextStyleSection::commitTextAppearance(const EditTarget &target, const ColourPick &pick)
{
    SegmentInspectorState &state = target.state();
    // Only this section's own colour row counts as a pick of the font colour.
    state.fontColorHex = TextStyleRules::committedColorHex(state.fontColor, state.fontColorHex,
                                                           pick.pickedFor(ColorRole::font));
    // Name, size and colour text are written together even if only one of them changed. The size
    // goes out without a clamp.
    const std::optional<QString> name = state.fontName.isEmpty() ? std::nullopt : std::optional(state.fontName);
    const double size = state.fontSize;
    const QString hex = state.fontColorHex;
    target.commit(QStringLiteral("Update Text Appearance"), [name, size, hex](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentFont(name, size, hex, id);
    });
    target.readSegmentBack();
    target.stateDidChange();
}

// The common last step of the background, border and glow commits. The extent is the pad scale,
// the border width or the glow radius, and callers must already have limited it and the alpha
// where a limit applies, because nothing is checked here.
void TextStyleSection::writeStyle(const EditTarget &target, const ColourPick &pick, const QString &actionLabel,
                                  ColorRole role, double alpha, std::optional<double> extent, StyleWriter write)
{
    // A reference into the state, so the assignment below also updates the text that the badge
    // shows at the next refresh(). The transaction gets a copy instead.
    QString &hex = hexState(target.state(), role);
    hex = TextStyleRules::committedColorHex(colorState(target.state(), role), hex, pick.pickedFor(role));
    const QString colorHex = hex;
    target.commit(actionLabel, [colorHex, alpha, extent, write](EditorTransaction &transaction, const QUuid &id) {
        (transaction.*write)(colorHex, alpha, extent, id);
    });
    target.readSegmentBack();
    target.stateDidChange();
}

void TextStyleSection::commitTextBackground(const EditTarget &target, const ColourPick &pick)
{
    SegmentInspectorState &state = target.state();
    const std::optional<double> padScale = TextStyleRules::committedPadScale(
        state.backgroundBoxPadScale, state.isBackgroundBoxPadScaleCustom, hasFixedBox(state));
    // With no pad scale to write, the number in the state is not touched here, and the empty value
    // is passed on to the transaction.
    if (padScale)
        state.backgroundBoxPadScale = *padScale;
    // The background's opacity is written as it is.
    writeStyle(target, pick, QStringLiteral("Update Text Background"), ColorRole::background, state.backgroundAlpha,
               padScale, &EditorTransaction::setSegmentBackground);
}

// The limited values go back into the state before they are written, so slider and segment agree
// afterwards: a width of -3 and an opacity of 1.4 are stored and shown as 0 and 1.
void TextStyleSection::commitTextBorder(const EditTarget &target, const ColourPick &pick)
{
    SegmentInspectorState &state = target.state();
    state.borderWidth = TextStyleRules::committedBorderWidth(state.borderWidth);
    state.borderAlpha = TextStyleRules::committedOpacity(state.borderAlpha);
    writeStyle(target, pick, QStringLiteral("Update Text Border"), ColorRole::border, state.borderAlpha,
               state.borderWidth, &EditorTransaction::setSegmentBorder);
}

// Same order as for the border: limit in the state first, then write from it. A radius of 95 is
// committed as 80.
void TextStyleSection::commitTextGlow(const EditTarget &target, const ColourPick &pick)
{
    SegmentInspectorState &state = target.state();
    state.glowRadius = TextStyleRules::committedGlowRadius(state.glowRadius);
    state.glowAlpha = TextStyleRules::committedOpacity(state.glowAlpha);
    writeStyle(target, pick, QStringLiteral("Update Text Glow"), ColorRole::glow, state.glowAlpha, state.glowRadius,
               &EditorTransaction::setSegmentGlow);
}

} // namespace quorvel
