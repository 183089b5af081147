/*
 * Assembles the panel's stage layouts: header rows on top, accordions in the larger two, and a
 * body that takes the remaining height. The body shows either the files pane or the transcript
 * with a note and composer, and lays a settling overlay over the latter. Widgets are made by the
 * bridge's functions, so a rebuild asks for new ones and discards the old. Each part listens to
 * the model's field changes itself, which means that a pane switch rebuilds the body and the
 * accordions independently. In the layout constructors the order of calls is the order from top to
 * bottom.
 */
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"

#include "QuorvelDazovUreZezazadi/views/FCPLibraryPickerPopover.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPChatsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextCluster.h"
#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPPaneTabSelector.h"
#include "QuorvelDazovUreZezazadi/views/FCPPlayheadPill.h"
#include "QuorvelDazovUreZezazadi/views/FCPShrinkingLabel.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"

#include "shared/ui-kit/BackdropMaterial.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>


namespace quorvel {

namespace {

using Field = QuorvelDazovUreZezazadiModel::Field;

constexpr KitTiming settlingFade{KitCurve::easeInOut, 0.18};

// Multiplies the fill's own alpha by the given opacity instead of replacing it, so a background
// with alpha 0.5 drawn at 0.82 ends at 0.41.
void fillPanelBackground(QWidget *widget, double opacity = 1)
{
    QPainter painter(widget);
    QColor fill = FCPPanelPalette::background();
    fill.setAlphaF(float(fill.alphaF() * opacity));
    painter.fillRect(widget->rect(), fill);
}

// The settling status: at most three lines, shrinking toward 0.8 of its size before the third
// line ends in an ellipsis.
constexpr FCPShrinkingLabelFit settlingStatusFit{12, 0.8, 3, true};

} // namespace

// While syncing, the overlay shows a spinner and asks the user to wait; otherwise it shows a
// warning and asks for a refresh.
FCPSettlingOverlayLook settlingOverlayLook(bool isSyncing)
{
    if (isSyncing)
        return {true, QObject::tr("Chat will unlock when the workspace is ready.")};
    return {false, QObject::tr("Refresh Final Cut context to try again.")};
}

// Both conditions are needed: settling without a ready library workspace shows no overlay.
bool showsSettlingOverlay(bool isLibraryWorkspaceReady, bool isWorkspaceSettling)
{
    return isLibraryWorkspaceReady && isWorkspaceSettling;
}

FCPLibraryButtonLook libraryButtonLook(bool hasCommittedLibrary)
{
    return {hasCommittedLibrary,
            hasCommittedLibrary ? QStringLiteral("Switch Final Cut library") : QStringLiteral("Select a Final Cut library")};
}

FCPWorkspaceSettlingOverlay::FCPWorkspaceSettlingOverlay(bool isSyncing, QString statusText, QWidget *parent)
    : QWidget(parent)
{
    const FCPSettlingOverlayLook look = settlingOverlayLook(isSyncing);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    // This stretch and the matching one at the end centre the contents vertically.
    column->addStretch(1);
    if (look.showsSpinner) {
        column->addWidget(new FCPMiniSpinner(14), 0, Qt::AlignHCenter);
    } else {
        QLabel *warning = makePanelLabel(symbolGlyph(QStringLiteral("exclamationmark.triangle.fill")), 17, QFont::DemiBold,
                                         SystemColors::orange());
        column->addWidget(warning, 0, Qt::AlignHCenter);
    }
    auto *status = new FCPShrinkingLabel(statusText, settlingStatusFit);
    // The font starts at the full size of settlingStatusFit, so the label and its fitting rule
    // begin from the same 12 pixels; 0.8 of that allows shrinking to 9.6.
    QFont font = status->font();
    font.setPixelSize(settlingStatusFit.fullPixelSize);
    font.setWeight(QFont::DemiBold);
    status->setFont(font);
    setLabelColor(status, panelPrimary());
    // m_status is used as a plain label from here on, but statusText and setStatusText cast it
    // back to FCPShrinkingLabel. It must keep pointing at that type.
    m_status = status;
    m_hint = makePanelLabel(look.hint, 11, QFont::Medium, panelSecondary());
    for (QLabel *label : {m_status, m_hint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Up to 260 wide and centred: a line that fits stays one line, a longer one wraps there
        // and the overlay is as tall as its lines (an aligned label would keep to its hint's
        // width and be cut to a line's height).
        label->setMaximumWidth(260);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *centred = new QHBoxLayout;
        centred->addStretch(1);
        // The weight of 1000 against 1 gives the label nearly all the width until it reaches its
        // maximum. In a row 300 wide the label gets 260 and each side 20.
        centred->addWidget(label, 1000);
        centred->addStretch(1);
        column->addLayout(centred);
    }
    // Limits the hint to two lines: a line spacing of 14 gives a maximum of 30.
    m_hint->setMaximumHeight(2 * m_hint->fontMetrics().lineSpacing() + 2);
    column->addStretch(1);
}

// Returns the whole text, even when the label shows it shortened.
QString FCPWorkspaceSettlingOverlay::statusText() const
{
    return static_cast<FCPShrinkingLabel *>(m_status)->fullText();
}
QString FCPWorkspaceSettlingOverlay::hintText() const { return m_hint->text(); }
void FCPWorkspaceSettlingOverlay::setStatusText(const QString &text)
{
    static_cast<FCPShrinkingLabel *>(m_status)->setFullText(text);
    // New words may need a different number of lines, so the layout is told to ask for the label's
    // size again.
    m_status->updateGeometry();
}

// The cached blur is retaken when there is none, when the whole widget is repainted, or when its
// size no longer fits. Sizes are compared in logical units, so on a 2x screen a 200 by 100 pixel
// image still matches a 100 by 50 widget.
void FCPWorkspaceSettlingOverlay::paintEvent(QPaintEvent *event)
{
    // The material blurs what lies beneath; a repaint of only the spinner keeps the last blur.
    if (m_material.isNull() || event->rect() == rect() || m_material.deviceIndependentSize() != QSizeF(size()))
        m_material = ultraThinMaterial(this);
    {
        // The inner block ends this painter before fillPanelBackground opens its own, because a
        // widget can have only one active painter at a time. The layers are the background, the
        // blur, then a tint at 0.82.
        QPainter painter(this);
        painter.fillRect(rect(), FCPPanelPalette::background());
        painter.drawImage(QPointF(0, 0), m_material);
    }
    fillPanelBackground(this, 0.82);
}

// Accepting the press ends it here; an ignored press would be passed on to the parent widget.
void FCPWorkspaceSettlingOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }

FCPLayoutBody::FCPLayoutBody(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, FCPLayoutStage stage,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_bridge(bridge)
    , m_stage(stage)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only a pane switch rebuilds the contents. The other fields update the note or the overlay in
    // place with a fade, which leaves the transcript and composer widgets untouched.
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::selectedPaneTab)
            rebuild();
        else if (field == Field::lastActionNote)
            syncNote(true);
        else if (field == Field::isWorkspaceSettling || field == Field::workspaceSettlingStatusText ||
                 field == Field::committedLibraryPath || field == Field::activeWorkspacePath)
            syncOverlay(true);
    });
    rebuild();
}

// Drops everything on show, including an overlay still fading out, and builds the body for the
// selected pane. m_overlay and m_note are cleared up front because the files branch returns early
// and must not leave them pointing at discarded widgets.
void FCPLayoutBody::rebuild()
{
    discardLater(m_content);
    discardLater(m_overlay);
    discardLater(m_leavingOverlay);
    m_overlay = nullptr;
    m_note = nullptr;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The files pane, while it is selected, takes the whole body.
    m_files = m_bridge.filesView ? m_bridge.filesView() : nullptr;
    // With the files pane there is no note and no overlay: syncNote stops at the null m_note and
    // syncOverlay at the set m_files.
    if (m_files) {
        column->addWidget(m_files, 1);
        return;
    }
    if (m_bridge.transcript)
        if (QWidget *transcript = m_bridge.transcript(m_stage))
            column->addWidget(transcript, 1);
    // Note and composer share one strip below the transcript, filled with the panel background.
    // The transcript has the stretch, so the strip keeps to the height it needs.
    auto *inset = new QWidget;
    inset->setAutoFillBackground(true);
    QPalette palette = inset->palette();
    palette.setColor(QPalette::Window, FCPPanelPalette::background());
    inset->setPalette(palette);
    auto *stack = new QVBoxLayout(inset);
    stack->setContentsMargins(8, 6, 8, 8);
    stack->setSpacing(0);
    m_note = makePanelLabel(QString(), 11, QFont::Normal, panelSecondary());
    m_note->setContentsMargins(12, 0, 12, 4);
    m_note->setWordWrap(true);
    // syncNote looks this transition up among the note's direct children, so it has to exist
    // before the first sync below.
    new FCPFadeTransition(m_note, settlingFade);
    stack->addWidget(m_note);
    if (m_bridge.composer)
        if (QWidget *composer = m_bridge.composer(m_stage))
            stack->addWidget(composer);
    column->addWidget(inset);
    // After a rebuild the current state appears at once, without a fade. The overlay comes last so
    // that it can be raised above the finished content.
    syncNote(false);
    syncOverlay(false);
}

// Brings the note in line with the model's text: an empty text hides or fades it, any other text
// replaces the words and shows it.
void FCPLayoutBody::syncNote(bool animated)
{
    if (!m_note || !m_model)
        return;
    auto *fade = m_note->findChild<FCPFadeTransition *>(QString(), Qt::FindDirectChildrenOnly);
    const QString note = m_model->lastActionNote();
    if (note.isEmpty()) {
        // The leaving note keeps its words while it fades.
        if (animated && m_note->isVisibleTo(this))
            fade->fadeOut();
        else
            m_note->hide();
        return;
    }
    // The text is set before the fade starts, so the note never appears with its previous words.
    m_note->setText(note);
    if (animated)
        fade->fadeIn();
    else
        fade->showNow();
}

// Compares what should show with what does. Four cases follow: already showing, so only the text
// changes; newly needed, so one is created; neither, so nothing happens; no longer needed, so it
// is removed or faded out.
void FCPLayoutBody::syncOverlay(bool animated)
{
    if (!m_model || m_files)
        return;
    const bool shows = showsSettlingOverlay(m_model->derived().isLibraryWorkspaceReady(), m_model->isWorkspaceSettling());
    if (shows && m_overlay) {
        // Only a change of whether it shows fades; new words replace the old ones in place. It
        // shows only while the workspace settles, so its spinner and hint stay as they are.
        m_overlay->setStatusText(m_model->workspaceSettlingStatusText());
        return;
    }
    // m_overlay is cleared first, so if settling starts again during a fade a fresh overlay is
    // made and the fading one is not revived. In the branch that creates one, m_overlay was
    // already null, so no earlier overlay is lost.
    FCPWorkspaceSettlingOverlay *previous = std::exchange(m_overlay, nullptr);
    if (shows) {
        m_overlay = new FCPWorkspaceSettlingOverlay(m_model->isWorkspaceSettling(), m_model->workspaceSettlingStatusText(), this);
        placeOverlay(m_overlay, animated);
        return;
    }
    if (!previous)
        return;
    if (!animated) {
        discardLater(previous);
        return;
    }
    // At most one overlay is kept in the leaving state; an older one still fading is discarded
    // before this one takes its place.
    discardLater(m_leavingOverlay);
    m_leavingOverlay = previous;
    // A leaving overlay no longer holds the chat back.
    previous->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Relies on placeOverlay having attached the transition as a direct child. The overlay is
    // deleted only when the fade has finished.
    previous->findChild<FCPFadeTransition *>(QString(), Qt::FindDirectChildrenOnly)->fadeOut([previous] {
        previous->deleteLater();
    });
}

// The overlay is in no layout, so its geometry is set by hand here and again on each resize. It is
// hidden first, so that the transition decides how it appears, and raised to lie above the
// content.
void FCPLayoutBody::placeOverlay(FCPWorkspaceSettlingOverlay *overlay, bool fadesIn)
{
    overlay->setGeometry(rect());
    overlay->hide();
    overlay->raise();
    auto *fade = new FCPFadeTransition(overlay, settlingFade);
    if (fadesIn)
        fade->fadeIn();
    else
        fade->showNow();
}

void FCPLayoutBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Covers the fading overlay too, which would otherwise keep the old size until it is gone. The
    // casts give the list a single element type.
    for (QWidget *overlay : {static_cast<QWidget *>(m_overlay), static_cast<QWidget *>(m_leavingOverlay.data())})
        if (overlay)
            overlay->setGeometry(rect());
}

// If the bridge has no picker function the popover is built with a null picker. The final refresh
// needs both the symbol and the button, so it comes after they are made.
FCPLibraryButton::FCPLibraryButton(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_popover(new FCPLibraryPickerPopover(model, bridge.libraryPicker ? bridge.libraryPicker() : nullptr, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_symbol = makePanelLabel(symbolGlyph(QStringLiteral("books.vertical")), 13, QFont::DemiBold, panelSecondary());
    m_symbol->setAlignment(Qt::AlignCenter);
    m_button = new FCPStyledButton(FCPButtonStyle::icon(26, 8), m_symbol, bridge.onPickLibrary);
    m_button->setFixedSize(26, 26);
    layout->addWidget(m_button);
    setFixedSize(26, 26);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::showsLibraryPicker)
            m_popover->sync(m_button);
        else if (field == Field::committedLibraryPath)
            refresh();
    });
    refresh();
}

// Whether a library is committed is judged by the context chips being non-empty, not by reading
// the path.
FCPLibraryButtonLook FCPLibraryButton::look() const { return libraryButtonLook(!m_model->derived().contextChip().isEmpty()); }

void FCPLibraryButton::refresh()
{
    const FCPLibraryButtonLook current = look();
    setLabelColor(m_symbol, current.isAccent ? panelAccent() : panelSecondary());
    // The tooltip object is replaced on every refresh, as its text depends on whether a library is
    // chosen.
    delete m_tooltip;
    m_tooltip = hoverTooltip(m_button, current.tooltip);
}

// Sets up an empty column that the derived constructors fill through headerRow, addBody and, in
// two of them, addAccordionBlock.
FCPArrangement::FCPArrangement(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_bridge(std::move(bridge))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        // m_dock is tested because the connection is made before any dock button exists.
        if (field == Field::isArrangingWindows && m_dock && m_model)
            m_dock->setEnabled(!m_model->isArrangingWindows());
    });
}

void FCPArrangement::paintEvent(QPaintEvent *) { fillPanelBackground(this); }

// The enabled state is read once here and then kept current by the connection in the constructor,
// which knows only the button last stored in m_dock.
FCPControlButton *FCPArrangement::makeDockButton()
{
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    m_dock = new FCPControlButton(QStringLiteral("rectangle.rightthird.inset.filled"), std::nullopt,
                                  QStringLiteral("Dock Quorvel right"), !m_model->isArrangingWindows(), [model] {
                                      if (model)
                                          model->docking().dockToRightSide();
                                  });
    m_dock->setObjectName(QStringLiteral("dock"));
    return m_dock;
}

FCPControlButton *FCPArrangement::makeSettingsButton()
{
    // The binding is copied into the click handler. If it has no setter, the click does nothing.
    const FCPBinding<bool> presented = m_bridge.isSettingsPresented;
    auto *button = new FCPControlButton(QStringLiteral("gearshape"), std::nullopt, QStringLiteral("Final Cut settings"), true,
                                        [presented] {
                                            if (presented.set)
                                                presented.set(true);
                                        });
    button->setObjectName(QStringLiteral("settings"));
    return button;
}

// Appends the row to the column and returns it. Its layout is a QHBoxLayout, and callers depend on
// that when they cast it.
QWidget *FCPArrangement::headerRow(int spacing, int horizontal, int top, int bottom)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(horizontal, top, horizontal, bottom);
    layout->setSpacing(spacing);
    m_column->addWidget(row);
    return row;
}

void FCPArrangement::addBody(FCPLayoutStage stage)
{
    // Stretch 1 gives the body the height that the rows above leave over.
    m_body = new FCPLayoutBody(m_model, m_bridge, stage);
    m_column->addWidget(m_body, 1);
}

FCPMiniLayout::FCPMiniLayout(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent)
    : FCPArrangement(model, std::move(bridge), parent)
{
    // The bridge argument has been moved into the base class by now, so the code below reads
    // m_bridge. The same holds for the other two layouts.
    auto *row = static_cast<QHBoxLayout *>(headerRow(5, 10, 10, 8)->layout());
    row->addWidget(new FCPLibraryButton(model, m_bridge));
    row->addWidget(makeDockButton());
    row->addWidget(new FCPOverflowMenu(model, m_bridge));
    row->addStretch(1);
    row->addSpacing(2);
    row->addWidget(new FCPAuthChip(model, false));
    addBody(FCPLayoutStage::mini);
}

// Builds no accordions yet: a derived class calls addAccordionBlock after its header rows, so that
// the block lands beneath them. Until then a pane change finds no m_block and does nothing.
FCPAccordionArrangement::FCPAccordionArrangement(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded,
                                                 FCPBinding<bool> assetsExpanded, FCPChromeBridge bridge, QWidget *parent)
    : FCPArrangement(model, std::move(bridge), parent)
    , m_chatsExpanded(std::move(chatsExpanded))
    , m_assetsExpanded(std::move(assetsExpanded))
{
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::selectedPaneTab)
            rebuildAccordions();
    });
}

// The block holds one fixed place in the column, so the accordions inside can be replaced without
// disturbing the header or the body.
void FCPAccordionArrangement::addAccordionBlock()
{
    m_block = new QWidget;
    auto *column = new QVBoxLayout(m_block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_column->addWidget(m_block);
    rebuildAccordions();
}

// Makes new accordions for the selected pane: assets in every case, chats below them unless the
// files pane is selected. The expansion bindings are handed over again each time, so a new
// accordion reads its open state from where the binding points and not from the discarded widget.
void FCPAccordionArrangement::rebuildAccordions()
{
    if (!m_block || !m_model)
        return;
    discardLater(m_assets);
    discardLater(m_chats);
    // Cleared because the files pane creates no replacement, which would leave a pointer to the
    // discarded accordion.
    m_chats = nullptr;
    m_assets = new FCPAssetsAccordion(m_model, m_assetsExpanded, FCPAccordionSurface::shaded, 260);
    m_block->layout()->addWidget(m_assets);
    if (m_model->selectedPaneTab() != QuorvelFCPPaneTab::files) {
        m_chats = new FCPChatsAccordion(m_model, m_chatsExpanded, FCPAccordionSurface::shaded);
        m_block->layout()->addWidget(m_chats);
    }
}

FCPFloorLayout::FCPFloorLayout(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded,
                               FCPBinding<bool> assetsExpanded, FCPChromeBridge bridge, QWidget *parent)
    : FCPAccordionArrangement(model, std::move(chatsExpanded), std::move(assetsExpanded), std::move(bridge), parent)
{
    auto *context = static_cast<QHBoxLayout *>(headerRow(0, 12, 10, 6)->layout());
    // Stretch 1 gives the stacked cluster the full width of its row, in keeping with its expanding
    // size policy.
    context->addWidget(new FCPContextCluster(model, FCPContextPresentation::stacked, m_bridge.onPickLibrary,
                                             m_bridge.libraryPicker ? m_bridge.libraryPicker() : nullptr),
                       1);
    auto *controls = static_cast<QHBoxLayout *>(headerRow(6, 12, 0, 10)->layout());
    controls->addWidget(new FCPPaneTabSelector(model, true));
    controls->addWidget(new FCPPlayheadPill(model));
    controls->addStretch(1);
    controls->addSpacing(4);
    controls->addWidget(makeDockButton());
    controls->addWidget(makeSettingsButton());
    controls->addWidget(new FCPAuthChip(model, false));
    addAccordionBlock();
    addBody(FCPLayoutStage::floor);
}

FCPFullLayout::FCPFullLayout(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded,
                             FCPBinding<bool> assetsExpanded, FCPChromeBridge bridge, QWidget *parent)
    : FCPAccordionArrangement(model, std::move(chatsExpanded), std::move(assetsExpanded), std::move(bridge), parent)
{
    auto *context = static_cast<QHBoxLayout *>(headerRow(8, 12, 10, 6)->layout());
    // The inline cluster has no stretch factor and keeps its own width; the stretch after it
    // pushes the sign-in chip to the right edge.
    context->addWidget(new FCPContextCluster(model, FCPContextPresentation::inlineRow, m_bridge.onPickLibrary,
                                             m_bridge.libraryPicker ? m_bridge.libraryPicker() : nullptr));
    context->addStretch(1);
    context->addSpacing(8);
    context->addWidget(new FCPAuthChip(model, true));
    auto *controls = static_cast<QHBoxLayout *>(headerRow(8, 12, 0, 10)->layout());
    controls->addWidget(new FCPPaneTabSelector(model, false));
    controls->addWidget(new FCPPlayheadPill(model));
    controls->addStretch(1);
    controls->addSpacing(8);
    controls->addWidget(makeDockButton());
    controls->addWidget(makeSettingsButton());
    // The divider gets a row of its own with the side margins of the rows above, no space over it
    // and 8 below it.
    auto *divider = headerRow(0, 12, 0, 8);
    auto *line = new HairlineDivider(SystemColors::separator(), whiteAt(0.06));
    line->setObjectName(QStringLiteral("headerDivider"));
    divider->layout()->addWidget(line);
    addAccordionBlock();
    addBody(FCPLayoutStage::full);
}

} // namespace quorvel
