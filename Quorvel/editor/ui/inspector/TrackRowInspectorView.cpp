/*
 * Shows one track and edits it through a copy of its own, m_track. User actions change a copy or
 * the editing state, go to the store through storeTrack or deleteTrack, and then refresh writes
 * the widgets from the members; m_refreshing keeps those writes from being taken for user input.
 * The store's signals bring changes made elsewhere back through adoptStoreTrack. The caption and
 * voice tools are handed to TrackToolRuns with a QPointer to this view, and their flags stay up
 * until the matching finish method is called.
 */
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/inspector/InspectorPlaceholders.h"
#include "Quorvel/editor/ui/inspector/TrackToolRuns.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorNumberFormatter.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The track's name on one line, cut at its end where the row is too narrow: a long name an agent
// or a file gave leaves the inspector its width and the pencil in view.
class OneLineNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain QLabel asks for the full width of its text; a minimum of 0 lets the layout make the
    // row narrower than the name.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        // The cut is made while painting, from the width of the moment, so text() keeps the whole
        // name and a wider row shows more of it again.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// The header's "Track: " line: it wraps at word boundaries, and inside a word too long for the
// line, so no name widens the inspector.
class WrappingTrackLine : public QLabel {
public:
    using QLabel::QLabel;
    // The layout calls heightForWidth only when this says true. A label without word wrap would
    // say false and get the height of a single line.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Lays the text out as paintEvent will, with the same font and wrapping, and adds up the
        // line heights. createLine gives an invalid line once the text is used up, which ends the
        // loop.
        QTextLayout layout(text(), font());
        layout.setTextOption(wrapping());
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A layout may ask with a width of 0 or less; each line still gets at least 1 to break
            // against.
            line.setLineWidth(std::max(1, width));
            height += line.height();
        }
        layout.endLayout();
        // Rounded up, so the last line is not clipped: three lines of 12.4 make 37.2 and return
        // 38.
        return int(std::ceil(height));
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    // Prefers a single unbroken line. When the column is narrower than that, heightForWidth
    // supplies the taller size.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(QRectF(contentsRect()), text(), wrapping());
    }

private:
    // Shared by the measuring and the painting: if the two wrapped differently, the height
    // reserved would not fit the lines drawn.
    static QTextOption wrapping()
    {
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return option;
    }
};

// The pencil beside the track's name: secondary on nothing at rest, primary on grey at 25 %
// (radius 4) under the pointer, 4 points around an 11-point symbol.
class RenameTrackButton : public QPushButton {
public:
    explicit RenameTrackButton(QWidget *parent) : QPushButton(symbolGlyph(QStringLiteral("pencil")), parent)
    {
        // The pencil is the button's text, so this font decides both the size of the symbol and,
        // through fontMetrics, that of the button.
        QFont glyph = font();
        glyph.setPixelSize(int(11));
        setFont(glyph);
        setFlat(true);
    }
    QSize sizeHint() const override
    {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        // 4 on each side makes 8 in each direction: a glyph measuring 11 by 13 gives a button of
        // 19 by 21.
        return {text.width() + 8, text.height() + 8};
    }
    bool isPencilHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QPushButton::enterEvent(event);
        m_hovered = true;
        // paintEvent picks its colours from m_hovered, so a change of the flag has to ask for a
        // repaint itself.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QPushButton::leaveEvent(event);
        m_hovered = false;
        update();
    }
    // Draws the whole button without calling the base class, so the style's frame and pressed look
    // do not appear.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hovered) {
            QPainterPath plate;
            plate.addPath(continuousRoundedRect(QRectF(rect()), 4));
            painter.fillPath(plate, SystemColors::withOpacity(SystemColors::gray(), 0.25));
        }
        painter.setPen(m_hovered ? SystemColors::primaryText() : SystemColors::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_hovered = false;
};


// The fixed-pitch system font gives digits one width, so a value does not shift sideways as it
// changes.
QFont monospacedValueFont(const QWidget *widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    Q_UNUSED(widget);
    return font;
}

// The inspector's hairline in the separator colour, 4 points clear above and below.
// The divider under the header, 4 points above and below it; the later ones have none of their own.
QWidget *trackDivider(QWidget *parent)
{
    auto *padded = new QWidget(parent);
    auto *layout = new QVBoxLayout(padded);
    layout->setContentsMargins(0, InspectorMetrics::dividerPadding, 0, InspectorMetrics::dividerPadding);
    layout->addWidget(InspectorRows::divider(padded));
    return padded;
}

QPushButton *miniToolButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    QFont font = button->font();
    font.setPixelSize(int(10));
    button->setFont(font);
    return button;
}

// The small indeterminate progress indicator beside a running tool.
SpinnerView *smallSpinner(const QString &name, QWidget *parent)
{
    auto *spinner = new SpinnerView(16, SystemColors::secondaryText(), parent);
    spinner->setObjectName(name);
    return spinner;
}

// A labelled row of the "Track Info" section.
QHBoxLayout *infoRow(const QString &title, QWidget *parent)
{
    // The layout comes back without a parent: the caller adds it to a column or sets it on a
    // widget, which then owns it. `parent` goes to the label alone.
    auto *row = new QHBoxLayout;
    row->setSpacing(InspectorMetrics::rowSpacing);
    row->addWidget(InspectorRows::inspectorLabel(title, InspectorMetrics::labelWidth, parent));
    return row;
}

// One place for the trimming, so the name checked and the name stored agree: "  Music " is
// compared and stored as "Music".
QString trimmedName(const QString &name)
{
    return name.trimmed();
}

} // namespace

TrackRowInspectorView::TrackRowInspectorView(EditorStore &store, const TrackRowModel &track,
                                             std::shared_ptr<TestingHook> testingHook, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_track(track)
    , m_testingHook(std::move(testingHook))
{
    setObjectName(QStringLiteral("TrackRowInspectorView"));
    // The widgets have to exist before the signals are connected and before refresh runs, since
    // each of these ends in writes to them.
    build();
    connect(&m_store, &EditorStore::selectedTimelineElementPublished, this, [this] { syncTrackFromSelection(); });
    connect(&m_store, &EditorStore::tracksPublished, this, [this] { syncTrackFromStore(); });
    refresh();
}

TrackRowInspectorView::~TrackRowInspectorView()
{
    // The focus leaves the fields as the children go (in ~QWidget), when this view is no longer
    // whole: a volume typed and not yet committed is committed now, as that focus-out would have
    // done (unless the track itself went, which a commit would bring back), and the fields are
    // not heard from again.
    const QList<TrackRowModel> tracks = m_store.tracks();
    // commitTypedVolume returns at once when nothing was typed. Otherwise it stores and refreshes,
    // which needs the members and the child widgets still whole, so it runs before anything is
    // taken apart.
    if (std::any_of(tracks.cbegin(), tracks.cend(), [this](const TrackRowModel &track) { return track.id == m_track.id; }))
        commitTypedVolume();
    m_volumeField->disconnect(this);
    m_nameField->disconnect(this);
    // Closures over this instance must not outlive it, whether or not it was hidden first.
    uninstallTestingHook();
}

// ---- Layout -----------------------------------------------------------------------------------

void TrackRowInspectorView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(InspectorMetrics::sectionSpacing);
    column->setAlignment(Qt::AlignTop);

    auto *header = new QVBoxLayout;
    header->setSpacing(InspectorMetrics::headerSpacing);
    header->addWidget(InspectorText::headline(tr("Inspector"), this));
    m_headerTrackName = new WrappingTrackLine(this);
    m_headerTrackName->setTextFormat(Qt::PlainText);
    QFont caption = m_headerTrackName->font();
    caption.setPixelSize(10); // the caption style, as the inspector's other secondary lines
    m_headerTrackName->setFont(caption);
    m_headerTrackName->setPalette(InspectorRows::secondaryTextPalette(m_headerTrackName));
    header->addWidget(m_headerTrackName);
    column->addLayout(header);
    column->addWidget(trackDivider(this));

    column->addWidget(InspectorRows::captionLabel(tr("Track Info"), this));
    column->addWidget(buildNameRow());
    // Created empty; refresh shows it while m_nameError holds a message and hides it otherwise, so
    // no blank row is left in the column.
    m_nameErrorLabel = InspectorText::secondary(QString(), this);
    QPalette errorPalette = m_nameErrorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, SystemColors::red());
    m_nameErrorLabel->setPalette(errorPalette);
    m_nameErrorLabel->setObjectName(QStringLiteral("nameError"));
    column->addWidget(m_nameErrorLabel);

    QHBoxLayout *typeRow = infoRow(tr("Type"), this);
    m_typeLabel = new QLabel(this);
    m_typeLabel->setTextFormat(Qt::PlainText);
    m_typeLabel->setFont(monospacedValueFont(this));
    m_typeLabel->setPalette(InspectorRows::secondaryTextPalette(m_typeLabel));
    typeRow->addWidget(m_typeLabel, 1);
    column->addLayout(typeRow);

    QHBoxLayout *countRow = infoRow(tr("Segments"), this);
    m_segmentCountLabel = new QLabel(this);
    m_segmentCountLabel->setTextFormat(Qt::PlainText);
    m_segmentCountLabel->setFont(monospacedValueFont(this));
    m_segmentCountLabel->setPalette(InspectorRows::secondaryTextPalette(m_segmentCountLabel));
    countRow->addWidget(m_segmentCountLabel, 1);
    column->addLayout(countRow);

    m_volumeRow = new QWidget(this);
    auto *volume = infoRow(tr("Volume"), m_volumeRow);
    volume->setContentsMargins(0, 0, 0, 0);
    m_volumeRow->setLayout(volume);
    m_volumeSlider = new QSlider(Qt::Horizontal, m_volumeRow);
    m_volumeSlider->setRange(0, 200); // 0 ... 2 in steps of 0.01
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volume->addWidget(m_volumeSlider, 1);
    // A plain number field: any number typed is stored as typed; the slider keeps to 0 ... 2.
    m_volumeField = new QLineEdit(m_volumeRow);
    m_volumeField->setObjectName(QStringLiteral("volumeField"));
    m_volumeField->setFrame(false);
    m_volumeField->setAlignment(Qt::AlignRight);
    m_volumeField->setFixedWidth(64);
    m_volumeField->setFont(monospacedValueFont(this));
    volume->addWidget(m_volumeField);
    // setValue in refresh also fires valueChanged. Without the guard a stored volume of 2.5, shown
    // as 200 on the slider, would be written back to the store as 2.0 just by being displayed.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_refreshing)
            setVolume(value / 100.0);
    });
    // Fires on Return and again when the focus leaves. The second call finds the modified flag
    // down and does nothing.
    connect(m_volumeField, &QLineEdit::editingFinished, this, [this] { commitTypedVolume(); });
    column->addWidget(m_volumeRow);
    TrackVolumeTipModifier::apply(m_volumeRow);
    column->addWidget(InspectorRows::divider(this));

    // Kept in a member because refresh hides the section as a whole for a track that is neither
    // video nor audio.
    m_toolsSection = buildToolsSection();
    column->addWidget(m_toolsSection);

    column->addWidget(InspectorRows::captionLabel(tr("Actions"), this));
    auto *actions = new QHBoxLayout;
    m_deleteTrack = miniToolButton(symbolGlyph(QStringLiteral("trash")) + QLatin1Char(' ') + tr("Delete Track"), this);
    m_deleteTrack->setObjectName(QStringLiteral("deleteTrack"));
    connect(m_deleteTrack, &QPushButton::clicked, this, [this] { requestDeleteTrack(); });
    actions->addWidget(m_deleteTrack);
    actions->addStretch(1);
    column->addLayout(actions);
    // Room the pane gives beyond the rows stays below them: no row grows.
    column->addStretch(1);
}

QWidget *TrackRowInspectorView::buildNameRow()
{
    auto *row = new QWidget(this);
    auto *layout = infoRow(tr("Name"), row);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    // The page order is an agreement with refresh: the display page is added first and has index
    // 0, the edit page second with index 1, and m_isEditingName picks between them.
    m_nameModes = new QStackedWidget(row);

    auto *display = new QWidget(m_nameModes);
    auto *displayRow = new QHBoxLayout(display);
    displayRow->setContentsMargins(0, 0, 0, 0);
    displayRow->setSpacing(InspectorMetrics::rowSpacing);
    m_nameLabel = new OneLineNameLabel(display);
    m_nameLabel->setTextFormat(Qt::PlainText); // a name an agent or a file gave
    m_nameLabel->setObjectName(QStringLiteral("trackName"));
    m_nameLabel->setFont(monospacedValueFont(this));
    displayRow->addWidget(m_nameLabel);
    auto *pencil = new RenameTrackButton(display);
    pencil->setObjectName(QStringLiteral("renameTrack"));
    pencil->setCursor(Qt::PointingHandCursor);
    hoverTooltip(pencil, tr("Rename track"));
    connect(pencil, &QPushButton::clicked, this, [this] { beginRename(); });
    displayRow->addWidget(pencil);
    // Takes up the spare width, so the pencil stays right beside a short name instead of moving to
    // the far edge.
    displayRow->addStretch(1);
    m_nameModes->addWidget(display);

    auto *edit = new QWidget(m_nameModes);
    auto *editRow = new QHBoxLayout(edit);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(InspectorMetrics::rowSpacing);
    m_nameField = new QLineEdit(edit);
    m_nameField->setObjectName(QStringLiteral("trackNameField"));
    m_nameField->setPlaceholderText(tr("Track name"));
    m_nameField->setFont(monospacedValueFont(this));
    // A plain field: 4 and 2 points inside grey at 20 %, rounded by 4.
    m_nameField->setFrame(false);
    m_nameField->setStyleSheet(QStringLiteral("QLineEdit#trackNameField { background: transparent; border: none;"
                                              " padding: 2px 4px; }"));
    // Alpha 51 of 255 is the 20 %. The style sheet keeps the field's own background transparent so
    // that this plate stays visible behind the text.
    ContinuousPlate::under(m_nameField, QColor(142, 142, 147, 51), 4);
    // textEdited comes from the user's typing alone. textChanged would also fire for the setText
    // in refresh and lead back into setProposedName.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { setProposedName(text); });
    // Return and the checkmark lead to the same commit. Losing the focus neither commits nor
    // cancels, so the edit page stays open with its text.
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    editRow->addWidget(m_nameField, 1);
    m_confirmRename = new QPushButton(symbolGlyph(QStringLiteral("checkmark.circle.fill")), edit);
    m_confirmRename->setObjectName(QStringLiteral("confirmRename"));
    m_confirmRename->setFlat(true);
    m_confirmRename->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                                       .arg(SystemColors::green().name()));
    connect(m_confirmRename, &QPushButton::clicked, this, [this] { commitRename(); });
    editRow->addWidget(m_confirmRename);
    auto *cancel = new QPushButton(symbolGlyph(QStringLiteral("xmark.circle.fill")), edit);
    cancel->setObjectName(QStringLiteral("cancelRename"));
    cancel->setFlat(true);
    // The plain name() would drop the alpha and give a solid red. HexArgb writes it in front, as
    // #AARRGGBB, a form that style sheets read.
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                              .arg(SystemColors::withOpacity(SystemColors::red(), 0.8).name(QColor::HexArgb)));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelRename(); });
    editRow->addWidget(cancel);
    m_nameModes->addWidget(edit);

    layout->addWidget(m_nameModes, 1);
    return row;
}

QWidget *TrackRowInspectorView::buildToolsSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(InspectorMetrics::sectionSpacing);
    column->addWidget(InspectorRows::captionLabel(tr("Tools"), section));

    auto *captions = new QHBoxLayout;
    captions->setSpacing(InspectorMetrics::rowSpacing);
    m_addCaptions = miniToolButton(tr("Add Captions"), section);
    connect(m_addCaptions, &QPushButton::clicked, this, [this] { addCaptionsForTrack(); });
    captions->addWidget(m_addCaptions);
    m_deleteCurrent = new QCheckBox(tr("Delete current"), section);
    // refresh calls setChecked, which fires toggled too; the guard keeps that from starting
    // another refresh inside the running one.
    connect(m_deleteCurrent, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            setShouldNukeAnchoredCaptions(on);
    });
    captions->addWidget(m_deleteCurrent);
    m_captionsSpinner = smallSpinner(QStringLiteral("captionsProgress"), section);
    captions->addWidget(m_captionsSpinner);
    captions->addStretch(1);
    column->addLayout(captions);

    auto *voice = new QHBoxLayout;
    voice->setSpacing(InspectorMetrics::rowSpacing);
    m_cleanVoice = miniToolButton(tr("Clean Voice"), section);
    connect(m_cleanVoice, &QPushButton::clicked, this, [this] { cleanVoiceForTrack(); });
    voice->addWidget(m_cleanVoice);
    m_voiceSpinner = smallSpinner(QStringLiteral("voiceProgress"), section);
    voice->addWidget(m_voiceSpinner);
    voice->addStretch(1);
    column->addLayout(voice);

    m_feedback = InspectorText::secondary(QString(), section);
    m_feedback->setObjectName(QStringLiteral("toolsFeedback"));
    column->addWidget(m_feedback);
    // The divider belongs to the section, so it disappears with it and a track without tools does
    // not show two lines in a row.
    column->addWidget(InspectorRows::divider(section));
    return section;
}

// Can be called as often as wanted once build has run: it changes no track data and derives what
// is shown from the members, plus the store's answer about linked captions. A setter that changes
// such a member has to end here.
void TrackRowInspectorView::refresh()
{
    m_refreshing = true;
    m_headerTrackName->setText(tr("Track: ") + m_track.trackName);
    m_nameModes->setCurrentIndex(m_isEditingName ? 1 : 0);
    m_nameLabel->setText(m_track.trackName);
    // setText moves the cursor to the end and clears the undo history. While the user types in the
    // middle of a name the two texts are already equal, so the field is left alone.
    if (m_nameField->text() != m_proposedName)
        m_nameField->setText(m_proposedName);
    // The empty name is tested apart from the error, because commitRename and cancelRename leave
    // an empty name with no error behind.
    m_confirmRename->setEnabled(!m_nameError && !m_proposedName.isEmpty());
    m_nameErrorLabel->setVisible(m_nameError.has_value());
    m_nameErrorLabel->setText(m_nameError.value_or(QString()));
    // A track may have no type at all; it then reads EMPTY, and the volume row and the tools below
    // are hidden as well.
    m_typeLabel->setText(m_track.type ? toRaw(*m_track.type).toUpper() : QStringLiteral("EMPTY"));
    m_segmentCountLabel->setText(QString::number(m_track.segments.size()));

    const bool mediaTrack = isVideoOrAudioTrack();
    m_volumeRow->setVisible(mediaTrack);
    // Rounded, not truncated: 0.29 * 100 comes out just under 29 in floating point, and a cast
    // would give 28. Volumes outside the range rest at the ends, so 2.5 shows as 200.
    m_volumeSlider->setValue(int(std::lround(std::clamp(volume(), 0.0, 2.0) * 100)));
    // Text being typed stays until the field commits it.
    if (!m_volumeField->isModified())
        m_volumeField->setText(formattedVolume(volume()));

    m_toolsSection->setVisible(mediaTrack);
    const bool hasSegments = !m_track.segments.isEmpty();
    const bool anchored = hasAnchoredCaptions();
    // Either tool running disables both buttons and the checkbox, so the two runs never overlap
    // from here; a track without segments has nothing for them to work on.
    m_addCaptions->setEnabled(!isToolRunning() && hasSegments);
    m_addCaptions->setToolTip(hasSegments
                                  ? tr("Extract captions for every segment on this track + add them to a new caption track")
                                  : tr("No segments on this track"));
    // Without linked captions there is nothing to delete, so the choice is greyed out;
    // adoptStoreTrack also unticks it then.
    m_deleteCurrent->setEnabled(!isToolRunning() && anchored);
    m_deleteCurrent->setChecked(m_shouldNukeAnchoredCaptions);
    m_deleteCurrent->setToolTip(anchored ? tr("Deletes existing captions made from this track")
                                         : tr("No generated captions are currently linked to this track"));
    m_captionsSpinner->setVisible(m_isGeneratingCaptions);
    m_cleanVoice->setEnabled(!isToolRunning() && hasSegments);
    m_cleanVoice->setToolTip(hasSegments ? tr("Clean + enhance voice for every segment on this track")
                                         : tr("No segments on this track"));
    m_voiceSpinner->setVisible(m_isCleaningVoice);
    m_feedback->setVisible(m_toolsFeedbackMessage.has_value());
    m_feedback->setText(m_toolsFeedbackMessage.value_or(QString()));
    // Built anew on each pass, so the red of an earlier failure does not stay on the progress text
    // that follows it.
    QPalette palette = InspectorRows::secondaryTextPalette(m_feedback);
    if (m_toolsFeedbackIsError)
        palette.setColor(QPalette::WindowText, SystemColors::red());
    m_feedback->setPalette(palette);
    // Lowered before the signal below, so that a listener which changes a control in answer is
    // heard as real input.
    m_refreshing = false;
    emit stateChanged();
}

// ---- Appearing --------------------------------------------------------------------------------

void TrackRowInspectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They are not an opening of the inspector, so they neither install the closures
    // again nor raise the count.
    if (event->spontaneous())
        return;
    if (m_testingHook)
        installTestingHook();
    // Counts showings, not constructions: an inspector hidden and shown again by the application
    // adds one more.
    const IntTipParameter &opened = TrackVolumeTip::trackInspectorOpenCount;
    opened.set(opened.value() + 1);
}

void TrackRowInspectorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Mirrors showEvent: the closures stay through a spontaneous hide, because the spontaneous
    // show that follows would not put them back.
    if (!event->spontaneous())
        uninstallTestingHook();
}

// The caller checks that m_testingHook is not null. Each closure holds a bare `this`, so hideEvent
// and the destructor have to empty them before the view is gone. Stamping the token makes a later
// uninstall by the previous inspector do nothing.
void TrackRowInspectorView::installTestingHook()
{
    TestingHook &hook = *m_testingHook;
    hook.installationToken = m_hookInstallationToken;
    hook.currentTrackName = [this] { return m_track.trackName; };
    hook.currentSegmentCount = [this] { return int(m_track.segments.size()); };
    // Hands out the optional itself, so a track with no stored volume can be told from one stored
    // as 1.0; volume() merges the two.
    hook.currentVolume = [this] { return m_track.volume; };
    hook.triggerDeleteTapped = [this] { requestDeleteTrack(); };
    hook.triggerDeleteConfirm = [this] { confirmDeleteTrack(); };
    hook.currentDeleteConfirmationPresented = [this] { return m_showDeleteConfirmation; };
    hook.triggerRenameStart = [this] { beginRename(); };
    hook.setProposedName = [this](const QString &name) { setProposedName(name); };
    hook.triggerRenameCommit = [this] { commitRename(); };
    hook.triggerRenameCancel = [this] { cancelRename(); };
    hook.currentRenameError = [this] { return m_nameError; };
    hook.currentEditingName = [this] { return m_proposedName; };
    hook.currentIsEditingName = [this] { return m_isEditingName; };
}

// May run twice, on hiding and again on destruction. The second call either empties closures that
// are already empty or meets a newer token and leaves that inspector's closures alone.
void TrackRowInspectorView::uninstallTestingHook()
{
    if (m_testingHook)
        m_testingHook->uninstall(m_hookInstallationToken);
}

// ---- Renaming ---------------------------------------------------------------------------------

void TrackRowInspectorView::beginRename()
{
    // Starts from the current name without checking it, so the field opens with no error and with
    // the checkmark enabled unless the name is empty.
    m_proposedName = m_track.trackName;
    m_nameError.reset();
    m_isEditingName = true;
    // Turns to the edit page first, so the field is visible when it is given the focus.
    refresh();
    m_nameField->setFocus();
}

// Returns the message to show, or nothing when the name can be used. It reads the store's tracks
// at the time of the call, so an answer can change without the text changing.
std::optional<QString> TrackRowInspectorView::validateProposedName(const QString &name) const
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return emptyNameError;
    // Composed form on both sides, so an "é" of one code point equals an "e" followed by a
    // combining accent. Case still counts: "Music" and "music" are different names.
    const QString canonical = trimmed.normalized(QString::NormalizationForm_C);
    // The track itself is skipped by id, otherwise confirming an unchanged name would report it as
    // taken.
    for (const TrackRowModel &other : m_store.tracks())
        if (other.id != m_track.id && other.trackName.normalized(QString::NormalizationForm_C) == canonical)
            return QStringLiteral("A track named '") + trimmed + QStringLiteral("' already exists");
    return std::nullopt;
}

void TrackRowInspectorView::setProposedName(const QString &name)
{
    // Kept as typed, spaces included; trimming here would eat the space in "My " before the next
    // word could follow.
    m_proposedName = name;
    m_nameError = validateProposedName(name);
    refresh();
}

void TrackRowInspectorView::commitRename()
{
    const QString trimmed = trimmedName(m_proposedName);
    // Checked again although typing has checked it: beginRename sets no error, and another track
    // may have taken the name since the last key.
    if (const std::optional<QString> error = validateProposedName(trimmed)) {
        m_nameError = error;
        refresh();
        return;
    }
    TrackRowModel renamed = m_track;
    renamed.trackName = trimmed;
    // Each segment carries the track's name as well, and the two have to change together in the
    // one replacement.
    for (SegmentModel &segment : renamed.segments)
        segment.trackName = trimmed;
    // Refused while the agent's YAML applies: the field stays open with what was typed.
    if (!storeTrack(renamed)) {
        refresh();
        return;
    }
    // Adopted after the store has accepted it, so a refused rename leaves m_track with the name
    // that is really stored.
    m_track = renamed;
    m_isEditingName = false;
    m_proposedName.clear();
    m_nameError.reset();
    refresh();
}

// Typing has changed m_proposedName alone, so dropping it is enough: m_track still has the old
// name for the display page.
void TrackRowInspectorView::cancelRename()
{
    m_isEditingName = false;
    m_proposedName.clear();
    m_nameError.reset();
    refresh();
}

// ---- Volume -----------------------------------------------------------------------------------

double TrackRowInspectorView::volume() const
{
    // A track with no stored volume plays and shows as 1.0, which puts the slider at 100.
    return m_track.volume.value_or(1.0);
}

void TrackRowInspectorView::setVolume(double value)
{
    // Changes a copy, so that m_track still holds the stored volume if the store refuses and
    // refresh can show it again.
    TrackRowModel changed = m_track;
    changed.volume = value;
    // A refused change puts the slider and the field back on the stored volume.
    if (storeTrack(changed)) {
        m_track = changed;
        // Reached only when the volume was stored; a refused change leaves the tip as it was.
        TipStore::shared().invalidate(TrackVolumeTip::tip(), TipInvalidationReason::actionPerformed);
    }
    refresh();
}

void TrackRowInspectorView::commitTypedVolume()
{
    // Typing raises the flag and setText lowers it, so focus passing through an untouched field
    // stores nothing. Otherwise a volume such as 1.234 could be replaced by the shorter text on
    // show.
    if (!m_volumeField->isModified())
        return;
    // The locale's form first ("0,5" in German), as the field shows it; a point still reads.
    const std::optional<double> typed = parseInspectorNumber(m_volumeField->text().trimmed(), volumeFormatter());
    // A text that is no number, or no finite one, gives the stored volume back.
    m_volumeField->setModified(false);
    // The flag has to be down by now, because refresh leaves a modified field alone: with it still
    // up, a typed "abc" would stay on screen instead of the stored volume.
    if (typed && std::isfinite(*typed))
        setVolume(*typed);
    else
        refresh();
}

// Used both to read and to show the volume, so that a text put in the field can be read back by
// the same rules.
InspectorNumberFormatter TrackRowInspectorView::volumeFormatter()
{
    return InspectorNumberFormatter::withFractionDigits(2);
}

QString TrackRowInspectorView::formattedVolume(double volume)
{
    // In the user's locale, as every number box of the inspector shows it ("1,00" in German).
    return formatNumber(volume, volumeFormatter(), 1);
}

bool TrackRowInspectorView::storeTrack(const TrackRowModel &track)
{
    // A whole-track replacement, not a labelled edit: playback goes on while the volume moves.
    const bool stored = m_store.edit(
        [&track](EditorStore &store) {
            // Writes the whole track, segments included, so the copy passed in has to be current.
            // syncTrackFromStore keeps m_track up to date for that; an old copy would undo changes
            // made elsewhere.
            store.trackEdits().upsertTrack(track);
            return true;
        },
        EditorStore::PlaybackOnEdit::keep);
    // The track is replaced outside the store's labelled edits, which are what ask for an
    // autosave: without asking here, a new volume or name would reach the file only with the
    // next save some other edit starts.
    if (stored)
        if (const auto host = m_store.project().projectHost())
            host->scheduleAutosave();
    // Tells of the edit alone: a project without a host schedules no autosave, yet the track
    // counts as stored.
    return stored;
}

bool TrackRowInspectorView::deleteTrack(const QUuid &trackID)
{
    return m_store.edit([&trackID](EditorStore &store) { return store.trackEdits().deleteTrack(trackID); },
                        EditorStore::PlaybackOnEdit::keep);
}

// ---- Delete -----------------------------------------------------------------------------------

QString TrackRowInspectorView::deleteConfirmationMessage() const
{
    // The count decides both wordings. One segment gives "contains 1 segment ... delete this
    // segment", three give "contains 3 segments ... delete these segments".
    const qsizetype n = m_track.segments.size();
    return QStringLiteral("Track ") + m_track.trackName + QStringLiteral(" contains ") + QString::number(n)
           + QLatin1Char(' ') + (n == 1 ? QStringLiteral("segment") : QStringLiteral("segments"))
           + QStringLiteral(". Deleting the track would also delete ")
           + (n == 1 ? QStringLiteral("this segment") : QStringLiteral("these segments")) + QStringLiteral(". Proceed?");
}

void TrackRowInspectorView::requestDeleteTrack()
{
    // An empty track loses no clips, so it goes at once and the question is skipped.
    if (m_track.segments.isEmpty()) {
        deleteTrack(m_track.id);
        return;
    }
    // Raised before the dialog is built, since the modifier is given a pointer to this flag, and
    // the testing hook reports it.
    m_showDeleteConfirmation = true;
    refresh();
    presentDeleteConfirmation();
}

void TrackRowInspectorView::presentDeleteConfirmation()
{
    auto config = std::make_shared<ConfirmationDialogConfig>(tr("Delete Track?"), deleteConfirmationMessage(),
                                                             tr("Delete Track"), tr("Cancel"),
                                                             ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    // The callback is kept by the dialog's side, so it goes through a guarded pointer and does
    // nothing once the view is gone.
    QPointer<TrackRowInspectorView> self(this);
    ConfirmationDialogModifier modifier(config, &m_showDeleteConfirmation, [self] {
        if (self)
            self->confirmDeleteTrack();
    });
    std::unique_ptr<QMessageBox> alert = modifier.makeAlert(this, QCoreApplication::arguments());
    // With no alert the flag stays up, and the hook's triggerDeleteConfirm can still carry the
    // deletion out.
    if (!alert)
        return;
    alert->setObjectName(QStringLiteral("deleteTrackConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Comes whichever way the dialog closes, Cancel and Escape included, so the flag never
    // outlasts the box. With `this` as context the connection ends with the view.
    connect(alert.get(), &QMessageBox::finished, this, [this] {
        m_showDeleteConfirmation = false;
        refresh();
    });
    // open() returns at once and the box stays on screen, so the unique_ptr has to let go of it
    // here; WA_DeleteOnClose then frees it. Kept in the pointer, the box would be destroyed at the
    // end of this method.
    alert.release()->open();
}

void TrackRowInspectorView::confirmDeleteTrack()
{
    m_showDeleteConfirmation = false;
    // Copied out of m_track, because deleteTrack works through a reference to the id and m_track
    // may go together with the view.
    const QUuid id = m_track.id;
    refresh();
    // The pane may replace this inspector as the track goes: nothing of it is touched after.
    deleteTrack(id);
}

// ---- Track-wide tools -------------------------------------------------------------------------

bool TrackRowInspectorView::isVideoOrAudioTrack() const
{
    // The type is optional, and an empty one equals neither value, so a track without a type
    // answers false.
    return m_track.type == AssetModelType::video || m_track.type == AssetModelType::audio;
}

bool TrackRowInspectorView::hasAnchoredCaptions() const
{
    // Asks the store segment by segment and stops at the first one with linked captions. refresh
    // calls this each time, so the answer follows the store.
    return std::any_of(m_track.segments.cbegin(), m_track.segments.cend(), [this](const SegmentModel &segment) {
        return !m_store.captionTracks().anchoredCaptionSegments(segment.id).isEmpty();
    });
}

void TrackRowInspectorView::setShouldNukeAnchoredCaptions(bool on)
{
    m_shouldNukeAnchoredCaptions = on;
    refresh();
}

// The message replaces the one before and stays until the next; nothing here clears it after a
// time.
void TrackRowInspectorView::setToolsFeedback(const QString &text, bool isError)
{
    m_toolsFeedbackMessage = text;
    m_toolsFeedbackIsError = isError;
    refresh();
}

void TrackRowInspectorView::reportFailure(const QString &text)
{
    setToolsFeedback(text, true);
}

void TrackRowInspectorView::showToolsProgress(const QString &text)
{
    setToolsFeedback(text, false);
}

void TrackRowInspectorView::addCaptionsForTrack()
{
    // The buttons are disabled during a run, but the method guards itself too, so a direct call
    // cannot start a second one.
    if (isToolRunning())
        return;
    // Tested before the next check, which would also turn a track without a type away but with a
    // message that does not name the cause.
    if (!m_track.type)
        return reportFailure(QStringLiteral("Track has no type"));
    if (!isVideoOrAudioTrack())
        return reportFailure(QStringLiteral("Only audio and video tracks can have captions"));
    // Sorts a copy, so the run gets the segments in the order of the timeline while m_track keeps
    // its own order.
    QList<SegmentModel> segments = m_track.segments;
    sortSegmentsForTimeline(segments);
    if (segments.isEmpty())
        return reportFailure(QStringLiteral("No segments on this track"));
    TrackToolRuns::CaptionRun run;
    run.segments = segments;
    run.captionTrackIndex = m_store.captionTracks().nextCaptionTrackIndex(m_track.trackName);
    run.service = captionTranscriptionService(m_store);
    // The choice is copied into the run, so a later change of the checkbox or of the track does
    // not reach a run already started.
    run.replaceAnchoredCaptions = m_shouldNukeAnchoredCaptions;
    // Raised before the progress text, whose refresh disables the buttons and shows the spinner,
    // and before the start, so that a run ending at once would still find it up and lower it.
    m_isGeneratingCaptions = true;
    showToolsProgress(QStringLiteral("Generating captions (0/%1)...").arg(segments.size()));
    // The run can outlast the inspector, for example when another element is selected, so it is
    // given a QPointer that turns null with the view.
    TrackToolRuns::of(m_store).startCaptions(std::move(run), QPointer<TrackRowInspectorView>(this));
}

void TrackRowInspectorView::finishCaptionRun(const QString &text, bool isError)
{
    // Lowered before the feedback is set, because the refresh inside setToolsFeedback reads it to
    // enable the buttons again. Until this is called both tools stay blocked.
    m_isGeneratingCaptions = false;
    setToolsFeedback(text, isError);
}

void TrackRowInspectorView::cleanVoiceForTrack()
{
    if (isToolRunning())
        return;
    // The cast gives null both when there is no host and when the host is of another kind; either
    // way there is no backend to send the work to.
    const std::shared_ptr<ProjectViewModel> viewModel = std::dynamic_pointer_cast<ProjectViewModel>(m_store.project().projectHost());
    if (!viewModel || !viewModel->backendAPIService())
        return reportFailure(QStringLiteral("Project not loaded"));
    if (!isVideoOrAudioTrack())
        return reportFailure(QStringLiteral("Only audio and video tracks support voice cleaning"));
    QList<SegmentModel> segments;
    // Goes by the type of each segment, not of the track. With five segments of which two are
    // audio or video, the progress text starts at 0/2.
    for (const SegmentModel &segment : m_track.segments)
        if (segment.type == AssetModelType::audio || segment.type == AssetModelType::video)
            segments.append(segment);
    sortSegmentsForTimeline(segments);
    if (segments.isEmpty())
        return reportFailure(QStringLiteral("No audio/video segments on this track"));
    m_isCleaningVoice = true;
    showToolsProgress(QStringLiteral("Cleaning voice (0/%1)...").arg(segments.size()));
    // The run is given a shared pointer to the view model, so its hold on the project does not
    // depend on this view.
    TrackToolRuns::of(m_store).startVoiceCleaning({segments, viewModel}, QPointer<TrackRowInspectorView>(this));
}

void TrackRowInspectorView::finishVoiceCleaningRun(const QString &text, bool isError)
{
    // As with captions, lowered before the refresh in setToolsFeedback, so the button comes back
    // together with the result.
    m_isCleaningVoice = false;
    setToolsFeedback(text, isError);
}

// ---- Keeping the copy in step -----------------------------------------------------------------

void TrackRowInspectorView::syncTrackFromSelection()
{
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    // Selecting another track moves this view over to it in place. Selecting something else, or
    // nothing, leaves the present track on screen.
    if (selection && selection->kind == TimelineSelection::Kind::track)
        adoptStoreTrack(selection->id);
}

void TrackRowInspectorView::syncTrackFromStore()
{
    // Looks the same track up again by id, which brings in a rename, a new volume or changed
    // segments from elsewhere.
    adoptStoreTrack(m_track.id);
}

void TrackRowInspectorView::adoptStoreTrack(const QUuid &trackID)
{
    // A track no longer in the store leaves the last copy on screen.
    for (const TrackRowModel &candidate : m_store.tracks()) {
        if (candidate.id != trackID)
            continue;
        m_track = candidate;
        // When the last linked captions are gone the checkbox is disabled, and a tick left on it
        // would still go into the next run, so the choice is dropped first.
        if (!hasAnchoredCaptions())
            m_shouldNukeAnchoredCaptions = false;
        refresh();
        return;
    }
}

} // namespace quorvel
