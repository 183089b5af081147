// The picker's page: header, hero (landing page only), toolbar, banner slot, damaged projects'
// slot and main slot in a scrolling column, with the restore progress card and the toast above
// everything.

#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/UserAuthView.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/PickerHero.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"
#include "Quorvel/editor/ui/settings/SettingsModalView.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <optional>

namespace quorvel {

using namespace PickerPainting;

// Three layers, bottom to top: an opaque fill over the whole widget, then a glow from the top left
// corner and a fainter one from the bottom right. The fill must come first, as it would cover the
// other two.
void ProjectPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillRect(bounds, QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    QRadialGradient topLeading(bounds.topLeft(), 600);
    // The stop is a fraction of the radius: the colour holds for the first 100 of 600 pixels
    // (about 0.17), then fades to nothing at 600. The second gradient does the same with 50 of
    // 400, or 0.125.
    topLeading.setColorAt(100.0 / 600, QColor::fromRgbF(0.10f, 0.11f, 0.13f, 0.55f));
    topLeading.setColorAt(1, Qt::transparent);
    painter.fillRect(bounds, topLeading);
    QRadialGradient bottomTrailing(bounds.bottomRight(), 400);
    bottomTrailing.setColorAt(50.0 / 400, QColor::fromRgbF(0.20f, 0.21f, 0.23f, 0.18f));
    bottomTrailing.setColorAt(1, Qt::transparent);
    painter.fillRect(bounds, bottomTrailing);
}

void ProjectPickerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The restore card lies over the page outside any layout, so a resize has to give it the new
    // bounds by hand.
    renderOverlay();
    // A resize can change what is in view without moving the scroll bar, so the valueChanged
    // connection made in buildPage would not cover it.
    m_cards.updateCardAppearances();
}

// ---- Building the page ------------------------------------------------------------------------

void ProjectPickerView::buildPage()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The header goes into the outer layout rather than the scrolled column, so it stays in place
    // while the rest moves.
    page->addWidget(buildHeader());

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(28, 24, 28, 24);
    m_column->setSpacing(24);
    // Only the landing page has a hero. Code that touches the hero's widgets later has to allow
    // for their absence, as syncControls does.
    if (m_options.isLandingPage)
        m_column->addWidget(buildHero());
    m_column->addWidget(buildToolbar());
    m_bannerSlot = new QWidget;
    auto *banner = new QHBoxLayout(m_bannerSlot);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(8);
    m_column->addWidget(m_bannerSlot);
    m_column->addWidget(m_damaged.buildSlot());
    // The card grid is given the scroll area, so m_scroll has to exist before this call.
    m_column->addWidget(m_cards.buildSlot(*m_scroll));
    // Takes up the spare height, so a short page keeps its parts at the top instead of spreading
    // them out.
    m_column->addStretch(1);
    // Set once the column is filled: the scroll area takes ownership of `content` here, and Qt
    // asks for the widget's layout to be in place beforehand.
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_cards.updateCardAppearances(); });
}

QWidget *ProjectPickerView::buildHeader()
{
    auto *header = new PickerHeaderBackground;
    header->setObjectName(QStringLiteral("headerBar"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(40, 28, 40, 28);
    row->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *wordmark = new GradientTextLabel(QStringLiteral("Quorvel"), pickerFont(24, QFont::Bold), Qt::white,
                                           QColor::fromRgbF(0.7f, 0.8f, 1.0f));
    wordmark->setObjectName(QStringLiteral("wordmark"));
    titles->addWidget(wordmark);
    auto *tagline = pickerLabel(QStringLiteral("Make something magical\u2728"), 15, QFont::Medium, white(0.6));
    QFont mono = tagline->font();
    // The families are tried in order, so a system without the first falls back to its generic
    // monospace font.
    mono.setFamilies({QStringLiteral("Fira Mono"), QStringLiteral("monospace")});
    tagline->setFont(mono);
    titles->addWidget(tagline);
    row->addLayout(titles);
    row->addStretch(1);
    // The landing page ends its header with the account badge, a divider and the settings button.
    // Elsewhere the picker can be dismissed, so a close button takes their place.
    if (m_options.isLandingPage) {
        if (m_options.authManager) {
            auto *badge = new UserAuthView(*m_options.authManager);
            hoverTooltip(badge, QStringLiteral("User account"));
            row->addWidget(badge);
        }
        // The platform's divider: a separator-coloured line, 20 high.
        auto *divider = new QWidget;
        divider->setObjectName(QStringLiteral("headerDivider"));
        divider->setFixedSize(1, 20);
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, SystemColors::separator());
        divider->setPalette(line);
        row->addWidget(divider);
        auto *settings = new ToolbarIconButton(QStringLiteral("gearshape.fill"), ToolbarIconButtonStyle{false, 28});
        settings->setAccessibleName(QStringLiteral("Open settings"));
        hoverTooltip(settings, QStringLiteral("Open settings"));
        connect(settings, &QAbstractButton::clicked, this, [this] {
            // The flag is raised and announced before the test below, so listeners learn of the
            // request even when no sheet is opened here.
            m_isSettingsPresented = true;
            emit stateChanged();
            if (!m_options.presentsModalWindows || !m_options.authManager)
                return;
            auto *sheet = new SettingsModalView(*m_options.authManager, this);
            // The dialog flag makes the sheet a window of its own although it has the picker as
            // parent.
            sheet->setWindowFlag(Qt::Dialog);
            // Closing has to delete the sheet, because the handler below lowers the flag on
            // `destroyed`; a sheet that was merely hidden would leave it raised.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            connect(sheet, &QObject::destroyed, this, [this] {
                m_isSettingsPresented = false;
                emit stateChanged();
            });
            sheet->show();
        });
        row->addWidget(settings);
    } else {
        auto *close = new HoverScaleButton(PickerButtonLabel{QStringLiteral("xmark.circle.fill"), 22, {}, 0, QFont::Normal, 0,
                                                             white(0.5)},
                                           [this] {
                                               // `dismiss` is optional, and calling an empty
                                               // std::function would throw.
                                               if (m_options.dismiss)
                                                   m_options.dismiss();
                                           });
        close->setObjectName(QStringLiteral("closeButton"));
        row->addWidget(close);
    }
    return header;
}

QWidget *ProjectPickerView::buildHero()
{
    auto *hero = new PickerHeroCard;
    auto *row = new QHBoxLayout(hero);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(0);
    // The column takes its own height, the headline's one line, and stands centred in the card
    // however tall the logo makes it.
    auto *column = new QVBoxLayout;
    column->setAlignment(Qt::AlignVCenter);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto *headline = new QHBoxLayout;
    headline->setSpacing(0);
    // This fixed lead, trailing space included, is the same text whose length syncControls cuts
    // from headlineText(). Change one and the other must follow, or the animated word starts at
    // the wrong letter.
    auto *lead = pickerLabel(QStringLiteral("Make something "), 24, QFont::Bold, Qt::white);
    headline->addWidget(lead);
    // Word and emoji start empty; syncControls fills them in. They are separate labels because
    // only the word is drawn in the cyan to purple gradient.
    m_headlineWord = new GradientTextLabel(QString(), pickerFont(24, QFont::Bold), cyan(), purple());
    m_headlineWord->setObjectName(QStringLiteral("headlineWord"));
    headline->addWidget(m_headlineWord);
    // Stands in for the space between word and emoji, which syncControls drops when it splits the
    // text.
    headline->addSpacing(6);
    m_headlineEmoji = new GradientTextLabel(QString(), pickerFont(24, QFont::Bold), Qt::white, Qt::white);
    m_headlineEmoji->setDrawsPlainText(true);
    headline->addWidget(m_headlineEmoji);
    headline->addStretch(1);
    column->addLayout(headline);
    auto *newProject = new HeroPrimaryButton(
        PickerButtonLabel{QStringLiteral("plus.circle.fill"), 14, QStringLiteral("New Project"), 13, QFont::DemiBold, 8},
        [this] { openNewProjectSheet(); });
    newProject->setObjectName(QStringLiteral("newProjectButton"));
    newProject->setMaximumWidth(320);
    // The button may narrow or widen up to 320 but not get lower than its own hint, so its label
    // is not squeezed when the card is short of height.
    newProject->setMinimumHeight(newProject->sizeHint().height());
    column->addSpacing(2);
    column->addWidget(newProject);
    row->addLayout(column);
    row->addStretch(1);
    row->addWidget(new PickerLogoView, 0, Qt::AlignVCenter);
    return hero;
}

QWidget *ProjectPickerView::buildToolbar()
{
    auto *toolbar = new QWidget;
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // The count on a capsule of white at 8 %: the folder at 12, the count at 13 medium.
    auto *badge = new PickerPlateView(PickerPlate{-1, white(0.08)});
    badge->setObjectName(QStringLiteral("countBadgePlate"));
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(12, 6, 12, 6);
    badgeRow->setSpacing(6);
    badgeRow->addWidget(pickerLabel(glyph(QStringLiteral("folder.fill")), 12, QFont::Normal, white(0.6)));
    m_countBadge = pickerLabel(QString(), 13, QFont::Medium, white(0.6));
    m_countBadge->setObjectName(QStringLiteral("countBadge"));
    badgeRow->addWidget(m_countBadge);
    row->addWidget(badge);
    // A function rather than one widget, since a widget can stand in only one place and the
    // toolbar needs two of these lines.
    const auto separator = [] {
        auto *line = new QWidget;
        line->setFixedSize(1, 24);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, white(0.15));
        line->setPalette(palette);
        return line;
    };
    row->addWidget(separator());
    // The chips are built from the list of sorts, so a sort added to allProjectSorts gets its chip
    // here. Each click handler captures its own `sort` by value, as the loop variable is gone by
    // the time it runs.
    for (ProjectSort sort : ProjectPicker::allProjectSorts) {
        auto *chip = new SortOptionButton(sort, sort == m_inventories.sortOption(),
                                           [this, sort] { m_inventories.selectSort(sort); });
        // Fixed at its hint, so a change in toolbar width is taken up by the stretch further on
        // and not by the chips.
        chip->setFixedSize(chip->sizeHint());
        // Kept so that syncControls can move the highlight; the click handler itself changes only
        // the sort in m_inventories.
        m_sortButtons.append(chip);
        row->addWidget(chip);
    }
    row->addWidget(separator());
    for (PickerSection section : ProjectPicker::allPickerSections) {
        // The raw value serves as the title, and syncControls finds the selected chip by comparing
        // titles with it. A chip titled otherwise would never show as selected.
        auto *chip = new InventoryFilterButton(ProjectPicker::rawValue(section), section == m_inventories.pickerSection(),
                                               [this, section] { m_inventories.selectSection(section); });
        chip->setFixedSize(chip->sizeHint());
        m_sectionButtons.append(chip);
        row->addWidget(chip);
    }
    // Pushes the search field and the refresh button to the right edge, with the chips staying on
    // the left.
    row->addStretch(1);
    // On a rounded plate of white at 6 %, outlined in white at 10 %.
    auto *search = new PickerPlateView(PickerPlate{12, white(0.06), white(0.1)});
    search->setObjectName(QStringLiteral("searchPlate"));
    search->setFixedWidth(220);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(14, 9, 14, 9);
    searchRow->setSpacing(8);
    searchRow->addWidget(pickerLabel(glyph(QStringLiteral("magnifyingglass")), 13, QFont::Normal, white(0.4)));
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search projects..."));
    m_searchField->setFrame(false);
    // A plain field: the plate beneath is its ground.
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_searchField->setFont(pickerFont(13));
    // textChanged also fires when code sets the text. setSearchText ignores a text it already
    // holds, so writing the field from syncControls does not start another rebuild.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { m_inventories.setSearchText(text); });
    searchRow->addWidget(m_searchField, 1);
    // Clears the text in m_inventories, not in the field; the field is emptied when syncControls
    // next compares the two.
    m_clearSearchButton = new HoverScaleButton(
        PickerButtonLabel{QStringLiteral("xmark.circle.fill"), 12, {}, 0, QFont::Normal, 0, white(0.4)}, [this] { m_inventories.clearSearch(); });
    m_clearSearchButton->setObjectName(QStringLiteral("clearSearchButton"));
    searchRow->addWidget(m_clearSearchButton);
    row->addWidget(search);
    m_refreshButton = new HoverScaleButton(
        PickerButtonLabel{QStringLiteral("arrow.clockwise"), 13, {}, 0, QFont::Medium, 0, white(0.6)},
        [this] { refreshProjects(); }, nullptr, PickerPlate{10, white(0.06), white(0.1), 9});
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setFixedSize(m_refreshButton->sizeHint());
    row->addWidget(m_refreshButton);
    return toolbar;
}

// ---- Rendering state --------------------------------------------------------------------------

void ProjectPickerView::render()
{
    // The widgets are brought up to date first and stateChanged goes out last, so a listener that
    // looks at the page sees the new state.
    syncControls();
    renderBanner();
    m_damaged.render();
    m_cards.render();
    renderOverlay();
    emit stateChanged();
}

void ProjectPickerView::syncControls()
{
    // Unset when the page was built without a hero.
    if (m_headlineWord) {
        // Cuts the 15 characters of the fixed lead, then splits at the first space. "Make
        // something bright ✨" leaves "bright ✨", which gives "bright" to the word label and "✨" to
        // the emoji label.
        const QString text = headlineText().mid(QStringLiteral("Make something ").size());
        const qsizetype space = text.indexOf(u' ');
        m_headlineWord->changeText(text.left(space));
        m_headlineEmoji->changeText(text.mid(space + 1));
    }
    m_countBadge->setText(countBadgeText());
    for (SortOptionButton *chip : std::as_const(m_sortButtons))
        chip->setSelected(chip->option() == m_inventories.sortOption());
    for (InventoryFilterButton *chip : std::as_const(m_sectionButtons))
        chip->setSelected(chip->title() == ProjectPicker::rawValue(m_inventories.pickerSection()));
    const QString &searchText = m_inventories.searchText();
    // While the user types, field and model already agree and the field is left alone. Setting the
    // same text again would throw the cursor to the end and lose the undo history.
    if (m_searchField->text() != searchText)
        m_searchField->setText(searchText);
    m_clearSearchButton->setVisible(!searchText.isEmpty());
    // Either load disables the refresh, whichever section is on show.
    const bool loading = m_inventories.isLoading() || m_inventories.isLoadingCloudInventory();
    m_refreshButton->setEnabled(!loading);
}

void ProjectPickerView::renderBanner()
{
    auto *layout = static_cast<QHBoxLayout *>(m_bannerSlot->layout());
    // The banner is rebuilt from nothing on each render. A layout item does not own its widget, so
    // both are deleted; takeAt returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<QString> text = bannerText();
    // A hidden slot takes no room in the column, so the page closes up when there is nothing to
    // say.
    m_bannerSlot->setVisible(text.has_value());
    if (!text)
        return;
    const std::optional<QString> &inventoryError = m_inventories.cloudInventoryError();
    const std::optional<QString> &cardActionError = m_notices.cardActionError();
    // Decides the look only, as the wording comes from bannerText(). An error that is set but
    // empty does not count, and the text then appears in the progress style with the spinner.
    const bool warning = (inventoryError && !inventoryError->isEmpty()) || (cardActionError && !cardActionError->isEmpty());
    if (warning) {
        layout->addWidget(pickerLabel(glyph(QStringLiteral("exclamationmark.triangle.fill")), 12, QFont::Normal, red(0.9)));
        // The warning wraps to two lines at most.
        auto *label = new LineCappedLabel(*text, 2);
        label->setFont(pickerFont(12, QFont::Normal));
        setLabelColor(label, red(0.9));
        label->setObjectName(QStringLiteral("bannerText"));
        layout->addWidget(label, 1);
    } else {
        // The platform's regular spinner (32) scaled to 0.8.
        layout->addWidget(new SpinnerView(26, white(0.7)));
        auto *label = pickerLabel(*text, 13, QFont::Medium, white(0.7));
        label->setObjectName(QStringLiteral("bannerText"));
        // The label takes the remaining width, which keeps the spinner at the left edge.
        layout->addWidget(label, 1);
    }
}

void ProjectPickerView::renderOverlay()
{
    const std::optional<QUuid> &restoringProject = m_cloud.activeCloudRestoreProjectID();
    const std::optional<QString> &restoringName = m_cloud.activeCloudRestoreProjectName();
    // Both id and name are needed, as the card shows the name and its cancel action compares the
    // id.
    const bool restoring = restoringProject && restoringName;
    if (restoring && !m_restoreCard) {
        // A copy, because `restoringProject` refers to the current restore and changes with it.
        // The cancel action compares this id with the one active at the time of the press, so a
        // late press on a fading card cannot stop a newer restore.
        const std::optional<QUuid> shownProject = restoringProject;
        m_restoreCard = new RestoreProgressOverlay(*restoringName,
                                                   [this, shownProject] {
                                                       // Only the restore the card was built for.
                                                       if (m_cloud.activeCloudRestoreProjectID() == shownProject)
                                                           m_cloud.cancelActiveCloudRestore();
                                                   },
                                                   this);
        m_restoreCard->show();
    } else if (restoring) {
        // The card already shown is kept and only renamed, so repeated renders during a restore do
        // not build it again.
        m_restoreCard->setProjectName(*restoringName);
    } else if (m_restoreCard) {
        // It fades out on its own and goes; the picker no longer counts it as shown.
        std::exchange(m_restoreCard, nullptr)->leave();
    }
    // Looks the cards up as children instead of using m_restoreCard, so that a card still fading
    // out, which the member no longer points to, also keeps covering the page after a resize.
    for (QWidget *overlay : findChildren<RestoreProgressOverlay *>(Qt::FindDirectChildrenOnly)) {
        overlay->setGeometry(rect());
        overlay->raise();
    }

    m_notices.renderToast();
}

} // namespace quorvel
