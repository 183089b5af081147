// The picker's page: header, hero (landing page only), toolbar, banner slot and main slot in a
// scrolling column, with the restore progress card and the toast above everything.

#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/UserAuthView.h"
#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/PickerHero.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"
#include "Quorvel/editor/ui/project-sheets/ProjectOpeningSheet.h"
#include "Quorvel/editor/ui/settings/SettingsModalView.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace quorvel {

using namespace PickerPainting;

// The This Mac grid: as many columns of at least 280 points as fit, 18 apart, rows 18 apart.
int ProjectPickerView::gridColumnCount(int contentWidth)
{
    return ProjectCardGrid::columnCount(contentWidth);
}

int ProjectPickerView::gridColumnCount() const { return m_grid ? m_grid->columnCount() : 0; }

QList<ProjectCard *> ProjectPickerView::cards() const { return m_grid ? m_grid->cards() : QList<ProjectCard *>(); }

QList<CloudProjectTableRow *> ProjectPickerView::tableRows() const
{
    return m_mainContent ? m_mainContent->findChildren<CloudProjectTableRow *>() : QList<CloudProjectTableRow *>();
}

void ProjectPickerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillRect(bounds, QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    QRadialGradient topLeading(bounds.topLeft(), 600);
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
    renderOverlay();
    updateCardAppearances();
}

// ---- Building the page ------------------------------------------------------------------------

void ProjectPickerView::buildPage()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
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
    if (m_options.isLandingPage)
        m_column->addWidget(buildHero());
    m_column->addWidget(buildToolbar());
    m_bannerSlot = new QWidget;
    auto *banner = new QHBoxLayout(m_bannerSlot);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(8);
    m_column->addWidget(m_bannerSlot);
    m_damagedSlot = new QWidget;
    m_damagedSlot->setObjectName(QStringLiteral("damagedProjects"));
    auto *damaged = new QVBoxLayout(m_damagedSlot);
    damaged->setContentsMargins(0, 0, 0, 0);
    damaged->setSpacing(10);
    m_damagedSlot->hide();
    m_column->addWidget(m_damagedSlot);
    m_mainSlot = new QWidget;
    auto *main = new QVBoxLayout(m_mainSlot);
    main->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_mainSlot);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateCardAppearances(); });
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
    mono.setFamilies({QStringLiteral("Fira Mono"), QStringLiteral("monospace")});
    tagline->setFont(mono);
    titles->addWidget(tagline);
    row->addLayout(titles);
    row->addStretch(1);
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
            m_isSettingsPresented = true;
            emit stateChanged();
            if (!m_options.presentsModalWindows || !m_options.authManager)
                return;
            auto *sheet = new SettingsModalView(*m_options.authManager, this);
            sheet->setWindowFlag(Qt::Dialog);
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
    auto *column = new QVBoxLayout;
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto *headline = new QHBoxLayout;
    headline->setSpacing(0);
    auto *lead = pickerLabel(QStringLiteral("Make something "), 24, QFont::Bold, Qt::white);
    headline->addWidget(lead);
    m_headlineWord = new GradientTextLabel(QString(), pickerFont(24, QFont::Bold), cyan(), purple());
    m_headlineWord->setObjectName(QStringLiteral("headlineWord"));
    headline->addWidget(m_headlineWord);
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
    for (ProjectSort sort : ProjectPicker::allProjectSorts) {
        auto *chip = new SortOptionButton(sort, sort == m_sortOption, [this, sort] { selectSort(sort); });
        chip->setFixedSize(chip->sizeHint());
        m_sortButtons.append(chip);
        row->addWidget(chip);
    }
    row->addWidget(separator());
    for (PickerSection section : ProjectPicker::allPickerSections) {
        auto *chip = new InventoryFilterButton(ProjectPicker::rawValue(section), section == m_pickerSection,
                                               [this, section] { selectSection(section); });
        chip->setFixedSize(chip->sizeHint());
        m_sectionButtons.append(chip);
        row->addWidget(chip);
    }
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
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { setSearchText(text); });
    searchRow->addWidget(m_searchField, 1);
    m_clearSearchButton = new HoverScaleButton(
        PickerButtonLabel{QStringLiteral("xmark.circle.fill"), 12, {}, 0, QFont::Normal, 0, white(0.4)}, [this] { clearSearch(); });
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
    syncControls();
    renderBanner();
    renderDamagedSlot();
    renderMainSlot();
    renderOverlay();
    emit stateChanged();
}

void ProjectPickerView::syncControls()
{
    if (m_headlineWord) {
        const QString text = headlineText().mid(QStringLiteral("Make something ").size());
        const qsizetype space = text.indexOf(u' ');
        m_headlineWord->changeText(text.left(space));
        m_headlineEmoji->changeText(text.mid(space + 1));
    }
    m_countBadge->setText(countBadgeText());
    for (SortOptionButton *chip : std::as_const(m_sortButtons))
        chip->setSelected(chip->option() == m_sortOption);
    for (InventoryFilterButton *chip : std::as_const(m_sectionButtons))
        chip->setSelected(chip->title() == ProjectPicker::rawValue(m_pickerSection));
    if (m_searchField->text() != m_searchText)
        m_searchField->setText(m_searchText);
    m_clearSearchButton->setVisible(!m_searchText.isEmpty());
    const bool loading = m_isLoading || m_isLoadingCloudInventory;
    m_refreshButton->setEnabled(!loading);
}

void ProjectPickerView::renderBanner()
{
    auto *layout = static_cast<QHBoxLayout *>(m_bannerSlot->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<QString> text = bannerText();
    m_bannerSlot->setVisible(text.has_value());
    if (!text)
        return;
    const bool warning = (m_cloudInventoryError && !m_cloudInventoryError->isEmpty()) ||
                         (m_cardActionError && !m_cardActionError->isEmpty());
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
        layout->addWidget(label, 1);
    }
}

namespace {

// A state's symbol, filled with a brush (a top-to-bottom gradient where it has two colours).
class StateSymbol : public QWidget {
public:
    StateSymbol(const QString &symbol, double pointSize, QFont::Weight weight, QColor top, QColor bottom)
        : m_glyph(glyph(symbol)), m_font(pickerFont(pointSize, weight)), m_top(top), m_bottom(bottom)
    {
        setObjectName(QStringLiteral("stateSymbol"));
        const QFontMetrics metrics(m_font);
        setFixedSize(metrics.horizontalAdvance(m_glyph), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, m_top);
        fill.setColorAt(1, m_bottom);
        painter.setPen(QPen(QBrush(fill), 1));
        painter.setFont(m_font);
        painter.drawText(rect(), Qt::AlignCenter, m_glyph);
    }

private:
    QString m_glyph;
    QFont m_font;
    QColor m_top, m_bottom;
};

// A soft disc behind a state's symbol: its size and the gradient from its top-leading to its
// bottom-trailing corner, blurred over its edge with a blur radius of 20.
struct StateGlow {
    double diameter;
    QColor from, to;
};

// A loading, empty or no-match view: a centred column of the symbol and the title over the
// message. Where the symbol has a glow, the disc sets its room and is drawn behind it, its blur
// reaching into the padding around.
class StateView : public QWidget {
public:
    static constexpr double glowBlur = 20;

    StateView(QWidget *symbol, std::optional<StateGlow> glow, int spacing, int padding) : m_symbol(symbol), m_glow(glow)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, padding, 0, padding);
        m_column->setSpacing(spacing);
        m_column->setAlignment(Qt::AlignHCenter);
        if (glow) {
            // The disc sets the symbol's room, as a stack of the two would.
            auto *room = new QWidget;
            room->setObjectName(QStringLiteral("stateGlow"));
            room->setFixedSize(int(glow->diameter), int(glow->diameter));
            auto *centre = new QVBoxLayout(room);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addWidget(symbol, 0, Qt::AlignCenter);
            m_column->addWidget(room, 0, Qt::AlignHCenter);
        } else {
            m_column->addWidget(symbol, 0, Qt::AlignHCenter);
        }
    }

    void addTexts(QLabel *title, QLabel *message, int lineSpacing)
    {
        message->setObjectName(QStringLiteral("stateMessage"));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(lineSpacing);
        for (QLabel *label : {title, message}) {
            label->setAlignment(Qt::AlignCenter);
            texts->addWidget(label, 0, Qt::AlignHCenter);
        }
        m_column->addLayout(texts);
    }

    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_glow)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(m_symbol->parentWidget()->geometry()).center();
        const double radius = m_glow->diameter / 2;
        // The disc's gradient, with the fall-off of a blur of standard deviation half the blur
        // radius over its edge.
        const double sigma = glowBlur / 2;
        QLinearGradient colours(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
        colours.setColorAt(0, m_glow->from);
        colours.setColorAt(1, m_glow->to);
        const double reach = radius + 2.5 * sigma;
        QImage disc(QSize(int(std::ceil(2 * reach)), int(std::ceil(2 * reach))) * devicePixelRatio(),
                    QImage::Format_ARGB32_Premultiplied);
        disc.setDevicePixelRatio(devicePixelRatio());
        disc.fill(Qt::transparent);
        {
            QPainter discPainter(&disc);
            discPainter.translate(reach - centre.x(), reach - centre.y());
            discPainter.fillRect(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), colours);
            QRadialGradient falloff(centre, reach);
            const std::pair<double, double> edge[] = {{radius - 2 * sigma, 1},  {radius - sigma, 0.84}, {radius, 0.5},
                                                      {radius + sigma, 0.16},   {radius + 2 * sigma, 0.02}, {reach, 0}};
            falloff.setColorAt(0, Qt::black);
            for (const auto &[at, alpha] : edge)
                falloff.setColorAt(std::max(at, 0.0) / reach, QColor::fromRgbF(0, 0, 0, float(alpha)));
            discPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            discPainter.fillRect(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), falloff);
        }
        painter.drawImage(QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)), disc);
    }

private:
    QVBoxLayout *m_column;
    QWidget *m_symbol;
    std::optional<StateGlow> m_glow;
};

QLabel *stateTitle(const QString &text, double pointSize)
{
    auto *title = pickerLabel(text, pointSize, QFont::DemiBold, Qt::white);
    title->setObjectName(QStringLiteral("stateTitle"));
    return title;
}

// No project in the section: the film stack on its glow, the title and message, and the button.
QWidget *noProjectsView(const QString &title, const QString &message, QWidget *button)
{
    auto *view = new StateView(new StateSymbol(QStringLiteral("film.stack"), 48, QFont::Light, white(0.6), cyan(0.4)),
                               StateGlow{100, cyan(0.15), purple(0.10)}, 20, 60);
    view->addTexts(stateTitle(title, 20), pickerLabel(message, 14, QFont::Normal, white(0.5)), 8);
    if (button)
        view->column()->addWidget(button, 0, Qt::AlignHCenter);
    return view;
}

// Projects, but none matching the search: a plain magnifying glass over the title and message.
QWidget *noMatchView(const QString &title)
{
    auto *view = new StateView(new StateSymbol(QStringLiteral("magnifyingglass"), 36, QFont::Medium, white(0.65),
                                               white(0.65)),
                               std::nullopt, 16, 40);
    view->addTexts(stateTitle(title, 17),
                   pickerLabel(QStringLiteral("Try adjusting your keywords or clearing the search"), 14, QFont::Normal,
                               white(0.55)),
                   6);
    view->setMinimumHeight(320);
    return view;
}

} // namespace

void ProjectPickerView::renderMainSlot()
{
    const QString state = mainSlotState();
    QStringList signatureParts{state, ProjectPicker::rawValue(m_pickerSection)};
    if (state == QLatin1String("list")) {
        if (m_pickerSection == PickerSection::thisMac) {
            for (const ProjectPickerEntry &entry : std::as_const(m_inventory.visibleLocalEntries))
                signatureParts.append(entry.projectID.toString() + entry.localProject.modifiedAt.toString(Qt::ISODateWithMs) +
                                      entry.linkedCloudProjectID.value_or(QString()));
        } else {
            for (const CloudProjectRow &row : std::as_const(m_inventory.visibleCloudRows))
                signatureParts.append(row.id() + (row.isLinked() ? u'+' : u'-'));
        }
    }
    const QString signature = signatureParts.join(u'|');
    const bool same = m_mainContent && m_mainContent->property("signature").toString() == signature;
    if (same) {
        // The same items: only their flags change.
        if (m_grid) {
            for (ProjectCard *card : m_grid->cards()) {
                const QUuid id = card->entry().projectID;
                card->setFlags({isProjectBusy(id), isProjectOpening(id), m_uploadingProjectIDs.contains(id),
                                m_restoringProjectIDs.contains(id), isBackupDisabled(id)});
            }
        }
        for (CloudProjectTableRow *row : tableRows())
            row->setState(isCloudRowBusy(row->row()), cloudRowActionTitle(row->row()));
        return;
    }
    // The This Mac list changing inside an animation keeps its grid: the cards play the change.
    if (m_listChange && m_grid && state == QLatin1String("list") && m_pickerSection == PickerSection::thisMac) {
        QList<ProjectCard *> cards;
        qsizetype index = 0;
        for (const ProjectPickerEntry &entry : std::as_const(m_inventory.visibleLocalEntries))
            cards.append(makeProjectCard(entry, index++));
        m_grid->replaceCards(cards, *m_listChange);
        m_mainContent->setProperty("signature", signature);
        updateCardAppearances();
        return;
    }
    const bool cardsInsert = m_listChange && state == QLatin1String("list") && m_pickerSection == PickerSection::thisMac;
    delete std::exchange(m_mainContent, nullptr);
    m_grid = nullptr;
    QWidget *content = nullptr;
    const bool cloud = m_pickerSection == PickerSection::cloud;
    if (state == QLatin1String("loading")) {
        // The platform's spinner half as large again, on a cyan glow 60 across.
        auto *spinner = new SpinnerView(48, cyan());
        spinner->setObjectName(QStringLiteral("stateSymbol"));
        auto *view = new StateView(spinner, StateGlow{60, cyan(0.2), cyan(0.2)}, 20, 80);
        auto *text = pickerLabel(QStringLiteral("Loading your projects..."), 15, QFont::Medium, white(0.6));
        text->setObjectName(QStringLiteral("stateTitle"));
        view->column()->addWidget(text, 0, Qt::AlignHCenter);
        content = view;
    } else if (state == QLatin1String("empty")) {
        QWidget *button = nullptr;
        if (!cloud) {
            button = new GradientActionButton(
                PickerButtonLabel{QStringLiteral("plus"), 13, QStringLiteral("Create First Project"), 14, QFont::DemiBold, 6},
                [this] { openNewProjectSheet(); });
            button->setObjectName(QStringLiteral("createFirstProjectButton"));
            button->setFixedSize(button->sizeHint());
        }
        content = noProjectsView(cloud ? QStringLiteral("No Cloud Projects Yet") : QStringLiteral("No Projects on This Mac"),
                                 cloud ? QStringLiteral("Sync a local project to cloud to create its first cloud row.")
                                       : QStringLiteral("Create your first project to get started."),
                                 button);
    } else if (state == QLatin1String("noMatch")) {
        content = noMatchView(cloud ? QStringLiteral("No cloud projects match your search")
                                    : QStringLiteral("No local projects match your search"));
    } else if (!cloud) {
        m_grid = new ProjectCardGrid([this] { updateCardAppearances(); });
        qsizetype index = 0;
        for (const ProjectPickerEntry &entry : std::as_const(m_inventory.visibleLocalEntries))
            m_grid->addCard(makeProjectCard(entry, index++));
        content = m_grid;
    } else {
        auto *table = new QWidget;
        auto *column = new QVBoxLayout(table);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new CloudProjectTableHeader);
        auto *rows = new QVBoxLayout;
        rows->setContentsMargins(0, 12, 0, 0);
        rows->setSpacing(10);
        for (const CloudProjectRow &row : std::as_const(m_inventory.visibleCloudRows))
            rows->addWidget(new CloudProjectTableRow(row, isCloudRowBusy(row), cloudRowActionTitle(row),
                                                     [this, row] { performCloudRowPrimaryAction(row); }));
        column->addLayout(rows);
        content = table;
    }
    content->setProperty("signature", signature);
    m_mainContent = content;
    m_mainSlot->layout()->addWidget(content);
    // Shown in the same turn, not on the layout's queued show: no frame without the new state.
    content->show();
    if (m_grid) {
        m_grid->show();
        m_grid->place();
        if (cardsInsert)
            m_grid->insertAll(*m_listChange);
    }
    updateCardAppearances();
}

ProjectCard *ProjectPickerView::makeProjectCard(const ProjectPickerEntry &entry, qsizetype index)
{
    const QUuid id = entry.projectID;
    auto *card = new ProjectCard(entry,
                                 {isProjectBusy(id), isProjectOpening(id), m_uploadingProjectIDs.contains(id),
                                  m_restoringProjectIDs.contains(id), isBackupDisabled(id)},
                                 {[this, entry] { openLocalProject(entry); }, [this, entry] { syncLocalProjectToCloud(entry); },
                                  [this, entry] { requestDeleteLocalProject(entry); }});
    card->setProperty("gridIndex", QVariant::fromValue(index));
    return card;
}

void ProjectPickerView::updateCardAppearances()
{
    if (!m_grid || !isVisible())
        return;
    if (!m_scroll->viewport()->isAncestorOf(m_grid))
        return;
    const QRect viewport(m_grid->mapFrom(m_scroll->viewport(), QPoint(0, 0)), m_scroll->viewport()->size());
    for (ProjectCard *card : m_grid->cards()) {
        const bool inView = card->geometry().intersects(viewport);
        const bool wasInView = card->property("inView").toBool();
        if (inView == wasInView)
            continue;
        card->setProperty("inView", inView);
        if (inView) {
            card->thumbnail()->appear();
            prefetchThumbnails(card->property("gridIndex").value<qsizetype>());
        } else {
            card->thumbnail()->disappear();
        }
    }
}

void ProjectPickerView::renderOverlay()
{
    const bool restoring = m_activeCloudRestoreProjectID && m_activeCloudRestoreProjectName;
    if (restoring && !m_restoreCard) {
        const std::optional<QUuid> shownProject = m_activeCloudRestoreProjectID;
        m_restoreCard = new RestoreProgressOverlay(*m_activeCloudRestoreProjectName,
                                                   [this, shownProject] {
                                                       // Only the restore the card was built for.
                                                       if (m_activeCloudRestoreProjectID == shownProject)
                                                           cancelActiveCloudRestore();
                                                   },
                                                   this);
        m_restoreCard->show();
    } else if (restoring) {
        m_restoreCard->setProjectName(*m_activeCloudRestoreProjectName);
    } else if (m_restoreCard) {
        // It fades out on its own and goes; the picker no longer counts it as shown.
        std::exchange(m_restoreCard, nullptr)->leave();
    }
    for (QWidget *overlay : findChildren<RestoreProgressOverlay *>(Qt::FindDirectChildrenOnly)) {
        overlay->setGeometry(rect());
        overlay->raise();
    }

    renderToast();
}

// The toast fades in and out with the platform's default ease-in-out; a newer message takes the
// place at once. A fading toast keeps the text it had.
void ProjectPickerView::renderToast()
{
    const bool toastShown = m_showPickerToast && m_pickerToastMessage;
    const bool replacing = m_toast && toastShown;
    if (m_toast && !toastShown) {
        delete m_leavingToast.data();
        m_leavingToast = std::exchange(m_toast, nullptr);
        m_leavingToast->animatePresence(false, toastTiming(), [leaving = m_leavingToast] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    if (m_toast && m_toast->message() != *m_pickerToastMessage)
        delete std::exchange(m_toast, nullptr);
    if (toastShown && !m_toast) {
        delete m_leavingToast.data();
        m_toast = new ToastView(*m_pickerToastMessage, m_pickerToastIconSystemName, nullptr, this);
        m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_toast->setPresence(replacing ? 1 : 0);
        if (!replacing)
            m_toast->animatePresence(true, toastTiming());
        m_toast->show();
    }
    for (ToastView *toast : {m_toast, m_leavingToast.data()}) {
        if (!toast)
            continue;
        // The bubble itself, not its shadow's room, stands 24 above the page's bottom.
        const QSize size = toast->sizeHint().boundedTo(QSize(width() - 48, 200));
        const int roomBelowBubble = ToastView::shadowRoom().bottom();
        toast->setGeometry((width() - size.width()) / 2, height() - 24 - size.height() + roomBelowBubble, size.width(),
                           size.height());
        toast->raise();
    }
}

void ProjectPickerView::presentOpeningSheet()
{
    if (!m_host)
        return;
    if (m_host->showProjectOpeningSheet() && !m_openingSheet && m_options.presentsModalWindows) {
        m_openingSheet = new ProjectOpeningSheet(m_host, m_host->projectOpeningName(), this);
        m_openingSheet->setWindowFlag(Qt::Dialog);
        m_openingSheet->show();
    } else if (!m_host->showProjectOpeningSheet() && m_openingSheet) {
        m_openingSheet->deleteLater();
        m_openingSheet = nullptr;
    }
}

} // namespace quorvel
