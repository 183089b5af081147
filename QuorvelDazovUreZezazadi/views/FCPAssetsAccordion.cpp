#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

// A status line of the header or the empty state: one line, its end cut to an ellipsis.
LineCappedLabel *oneLineLabel(const QString &text)
{
    auto *label = new LineCappedLabel(text, 1);
    styledPanelLabel(label, text, 11, QFont::Medium, panelSecondary());
    label->setFullText(text);
    return label;
}

using Field = QuorvelDazovUreZezazadiModel::Field;

bool changesHeader(Field field)
{
    switch (field) {
    case Field::assetAnalysisStatusText:
    case Field::isRefreshingAssetAnalysis:
    case Field::isDiscoveringAssets:
    case Field::isAnalyzingAssets:
    case Field::isPrepActive:
    case Field::isWorkspaceSettling:
    case Field::committedLibraryPath:
    case Field::activeWorkspacePath:
        return true;
    default:
        return false;
    }
}

bool changesBody(Field field)
{
    switch (field) {
    case Field::assetAnalysisStatusText:
    case Field::isRefreshingAssetAnalysis:
    case Field::isDiscoveringAssets:
    case Field::assetAnalyzedCount:
    case Field::assetTotalCount:
    case Field::assetAnalysisItems:
    case Field::expandedAssetEventKeys:
    case Field::assetsExternalVolumeNames:
    case Field::filesWorkspacePath:
    case Field::committedLibraryPath:
    case Field::activeWorkspacePath:
        return true;
    default:
        return false;
    }
}

// The shared face of the two header buttons: symbol and text on a soft accent fill.
class AssetsButtonFace : public QWidget {
public:
    AssetsButtonFace()
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(9, 0, 9, 0);
        row->setSpacing(5);
        row->addWidget(m_symbol = makePanelLabel(QString(), 11, QFont::DemiBold, panelPrimary()));
        row->addWidget(m_text = makePanelLabel(QString(), 11, QFont::DemiBold, panelPrimary()));
        setFixedHeight(24);
    }
    void setLook(const FCPAssetsButtonState &look)
    {
        m_symbol->setText(symbolGlyph(look.symbol));
        m_text->setText(look.text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = panelAccent();
        fill.setAlphaF(0.18f);
        painter.fillPath(roundedRectPath(rect(), 7), fill);
    }

private:
    QLabel *m_symbol;
    QLabel *m_text;
};

FCPStyledButton *assetsButton(std::function<void()> action)
{
    auto *button = new FCPStyledButton(FCPButtonStyle::action(), new AssetsButtonFace, std::move(action));
    button->setDisabledOpacity(0.45);
    button->setFixedHeight(24);
    return button;
}

// A header button takes a new look in place: a press under way still ends in its click.
void showAssetsButtonLook(FCPStyledButton *button, const FCPAssetsButtonState &look, HoverTooltipModifier *&tooltip)
{
    static_cast<AssetsButtonFace *>(button->content())->setLook(look);
    button->setObjectName(look.text);
    button->setEnabled(look.isEnabled);
    button->updateGeometry();
    delete tooltip;
    tooltip = hoverTooltip(button, look.tooltip);
}

// How the bar's fill follows the analysed count, and how the bar and the notice come and go.
const KitTiming progressMotion{KitCurve::easeInOut, 0.3};
const KitTiming volumeNoticeMotion{KitCurve::easeInOut, 0.2};

// The 4-point bar of analysed over total media; its fill is the share on `fraction`.
class ProgressBar : public QWidget {
public:
    ProgressBar() : m_fraction(std::make_shared<AnimatedValue>(0))
    {
        setFixedHeight(4);
        m_ticker = new FrameTicker(this, [fraction = m_fraction] { return !fraction->isSettled(); });
    }

    // Moves the fill to `fraction` of the width, over the progress motion when animated.
    void setFraction(double fraction, bool animated)
    {
        if (animated)
            transition(*m_fraction, fraction, progressMotion);
        else
            m_fraction->set(fraction);
        m_ticker->kick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(rect(), 2), whiteAt(0.06));
        QColor fill = panelAccent();
        fill.setAlphaF(0.7f);
        const double share = std::clamp(m_fraction->value(), 0.0, 1.0);
        painter.fillPath(roundedRectPath(QRectF(0, 0, width() * share, height()), 2), fill);
    }

private:
    std::shared_ptr<AnimatedValue> m_fraction;
    FrameTicker *m_ticker;
};

const KitTiming assetFoldMotion{KitCurve::easeInOut, 0.16};

// Calls `changed` whenever the watched widget's layout asks to be redone.
class LayoutRequestWatcher : public QObject {
public:
    LayoutRequestWatcher(QWidget *watched, std::function<void()> changed) : QObject(watched), m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

double analyzedShare(qint64 analyzed, qint64 total)
{
    return std::clamp(double(analyzed) / double(std::max<qint64>(total, 1)), 0.0, 1.0);
}

// Shows a part that stays across rebuilds, or takes it away: faded when the change that led
// here is one that animates, at once otherwise.
void showPart(QWidget *part, FCPFadeTransition *fade, bool shown, bool animated)
{
    if (shown && animated)
        fade->fadeIn();
    else if (shown)
        fade->showNow();
    else if (animated && part->isVisibleTo(part->parentWidget()) && !fade->isLeaving())
        fade->fadeOut();
    else if (!animated)
        part->hide();
}

} // namespace

FCPMiniSpinner::FCPMiniSpinner(int diameter, QWidget *parent) : SpinnerView(diameter, panelSecondary(), parent) {}

FCPAssetsAccordion::FCPAssetsAccordion(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> isExpanded,
                                       FCPAccordionSurface surface, double assetTreeMaxHeight, QWidget *parent)
    : FCPAccordionShell(QStringLiteral("Assets"), assetsLeadingSymbol(model->isDiscoveringAssets(), model->isAnalyzingAssets()),
                        std::move(isExpanded), surface, nullptr, nullptr, parent)
    , m_model(model)
    , m_assetTreeMaxHeight(assetTreeMaxHeight)
{
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (changesHeader(field))
            rebuildHeader();
        if (changesBody(field))
            rebuildBody();
    });
    // Whether Analyze can start follows the sign-in state as well as the workspace's.
    connect(&model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPAssetsAccordion::rebuildHeader);
    makeLastingParts();
    rebuildHeader();
    rebuildBody();
}

void FCPAssetsAccordion::makeLastingParts()
{
    m_progressBar = new ProgressBar;
    m_progressBar->hide();
    m_progressFade = new FCPFadeTransition(m_progressBar, progressMotion);
    m_noticeRow = new QWidget;
    auto *line = new QHBoxLayout(m_noticeRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QLabel *symbol = makePanelLabel(symbolGlyph(QStringLiteral("externaldrive.badge.exclamationmark")), 10,
                                    QFont::DemiBold, SystemColors::orange());
    line->addWidget(symbol, 0, Qt::AlignTop);
    // Onto as many lines as it needs, a volume's long name inside itself: never cut.
    m_noticeLabel = styledPanelLabel(new WrappingLabel(QString(), Qt::PlainText), QString(), 10, QFont::Medium, panelSecondary());
    line->addWidget(m_noticeLabel, 1);
    m_noticeRow->hide();
    m_noticeFade = new FCPFadeTransition(m_noticeRow, volumeNoticeMotion);
}

void FCPAssetsAccordion::placeProgressBar(QVBoxLayout *column)
{
    QuorvelDazovUreZezazadiModel &model = *m_model;
    const qint64 analyzed = model.assetAnalyzedCount();
    // Only a move of the analysed count animates; the first look and other changes are at once.
    const bool countMoved = m_lastAnalyzedCount && *m_lastAnalyzedCount != analyzed;
    m_lastAnalyzedCount = analyzed;
    const auto progress = assetsProgress(analyzed, model.assetTotalCount(), 1);
    auto *bar = static_cast<ProgressBar *>(m_progressBar);
    bar->setFraction(analyzedShare(analyzed, model.assetTotalCount()), countMoved);
    // One tooltip on the lasting bar, with the latest counts: a tick replaces it, not adds one.
    if (progress && progress->tooltip != m_progressTooltipText) {
        delete m_progressTooltip;
        m_progressTooltip = hoverTooltip(bar, progress->tooltip);
        m_progressTooltipText = progress->tooltip;
    }
    showPart(bar, m_progressFade, progress.has_value(), countMoved);
    m_progress = progress ? m_progressBar : nullptr;
    // The bar lives on across bodies: each new body takes it, shown or not.
    column->addWidget(m_progressBar);
}

void FCPAssetsAccordion::placeVolumeNotice(QVBoxLayout *column)
{
    const QStringList names = m_model->assetsExternalVolumeNames();
    const bool namesChanged = m_lastVolumeNames && *m_lastVolumeNames != names;
    m_lastVolumeNames = names;
    const auto message = externalVolumeMessage(names);
    if (message)
        m_noticeLabel->setText(*message);
    showPart(m_noticeRow, m_noticeFade, message.has_value(), namesChanged);
    m_notice = message ? m_noticeLabel : nullptr;
    column->addWidget(m_noticeRow);
}

QString FCPAssetsAccordion::statusText() const { return m_status ? m_status->fullText() : QString(); }

QLabel *FCPAssetsAccordion::statusLabel() const { return m_status; }

bool FCPAssetsAccordion::showsStatusSpinner() const { return m_spinner && !m_spinner->isHidden(); }

void FCPAssetsAccordion::rebuildHeader()
{
    QuorvelDazovUreZezazadiModel &model = *m_model;
    headerButton()->setLeadingSystemImage(assetsLeadingSymbol(model.isDiscoveringAssets(), model.isAnalyzingAssets()));
    if (!m_status)
        makeHeaderArea();
    m_spinner->setVisible(assetsHeaderIsBusy(model));
    m_status->setFullText(model.assetAnalysisStatusText());
    const FCPAssetsButtonState refresh = assetsRefreshButtonState(model);
    if (refresh != m_refreshLook)
        showAssetsButtonLook(m_refresh, *(m_refreshLook = refresh), m_refreshTooltip);
    const FCPAssetsButtonState analyze = assetsAnalyzeButtonState(model);
    if (analyze != m_analyzeLook)
        showAssetsButtonLook(m_analyze, *(m_analyzeLook = analyze), m_analyzeTooltip);
}

void FCPAssetsAccordion::makeHeaderArea()
{
    auto *area = new QWidget;
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *status = new QHBoxLayout;
    status->setSpacing(5);
    m_spinner = new FCPMiniSpinner;
    m_spinner->hide();
    status->addWidget(m_spinner);
    // One line, cut at its end with an ellipsis when the header is too narrow for it.
    m_status = oneLineLabel(QString());
    status->addWidget(m_status, 1);
    row->addLayout(status, 1);
    const QPointer<QuorvelDazovUreZezazadiModel> guarded = m_model;
    m_refresh = assetsButton([guarded] {
        if (guarded)
            guarded->assets().refreshAssets();
    });
    // Which of the two the click means is read at the moment of the click.
    m_analyze = assetsButton([guarded] {
        if (!guarded)
            return;
        if (guarded->isAnalyzingAssets())
            guarded->assets().stopAssetAnalysis();
        else
            guarded->assets().analyzeAssets();
    });
    row->addWidget(m_refresh);
    row->addWidget(m_analyze);
    setHeaderTrailing(area);
}

namespace {

// The rows of a tree, top to bottom.
QList<QWidget *> treeRows(const QScrollArea *tree)
{
    QList<QWidget *> rows;
    if (QLayout *column = tree->widget() ? tree->widget()->layout() : nullptr) {
        for (int i = 0; i < column->count(); ++i) {
            if (QWidget *row = column->itemAt(i)->widget())
                rows.append(row);
        }
    }
    return rows;
}

} // namespace

int FCPAssetsAccordion::focusedRowIndex(const QScrollArea *tree)
{
    const QWidget *focus = QApplication::focusWidget();
    const QList<QWidget *> rows = treeRows(tree);
    for (qsizetype i = 0; focus && i < rows.size(); ++i) {
        if (rows[i] == focus || rows[i]->isAncestorOf(focus))
            return int(i);
    }
    return -1;
}

void FCPAssetsAccordion::restorePlace(QScrollArea *tree, int scrolled, int focusedRow)
{
    // The range is set here, before the first layout pass, so the tree never shows its top first.
    const int overflow = qMax(0, int(m_assetTreeContentHeight) - tree->height());
    tree->verticalScrollBar()->setRange(0, overflow);
    tree->verticalScrollBar()->setValue(qMin(scrolled, overflow));
    const QList<QWidget *> rows = treeRows(tree);
    if (focusedRow >= 0 && focusedRow < rows.size())
        rows[focusedRow]->setFocus(Qt::OtherFocusReason);
}

void FCPAssetsAccordion::noteFoldChange()
{
    const panelmodel::StringSet &open = m_model->expandedAssetEventKeys();
    std::optional<QString> folded;
    if (m_lastExpandedKeys) {
        // One group opened or closed by itself is a fold; other changes of the set are not.
        const panelmodel::StringSet opened = open - *m_lastExpandedKeys;
        const panelmodel::StringSet closed = *m_lastExpandedKeys - open;
        if (opened.size() + closed.size() == 1)
            folded = opened.isEmpty() ? *closed.begin() : *opened.begin();
    }
    m_lastExpandedKeys = open;
    if (folded) {
        m_foldingKey = *folded;
        m_foldStarts = true;
    } else {
        m_foldStarts = false;
    }
}

void FCPAssetsAccordion::addGroupItems(QVBoxLayout *column, const FCPAssetEventGroup &group, bool open)
{
    const bool starts = m_foldStarts && group.id == m_foldingKey;
    const bool continues = !starts && group.id == m_foldingKey && m_foldReveal && m_foldReveal->isMoving();
    if (!open && !starts && !continues)
        return;
    auto *items = new QWidget;
    auto *stack = new QVBoxLayout(items);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    const QPointer<QuorvelDazovUreZezazadiModel> guarded = m_model;
    for (const auto &item : group.items) {
        auto *row = new FCPAssetRow(item, m_model->filesWorkspacePath(), [guarded](const QString &assetID) {
            if (guarded)
                guarded->assets().openAsset(assetID);
        });
        // The indent lies outside the row: its hover fill and its pointer area begin after it.
        auto *indented = new QWidget;
        auto *line = new QHBoxLayout(indented);
        line->setContentsMargins(22, 0, 0, 0);
        line->setSpacing(0);
        line->addWidget(row);
        if (starts || continues)
            stack->addWidget(indented);
        else
            column->addWidget(indented);
    }
    if (!starts && !continues) {
        delete items;
        return;
    }
    // The group's rows slide down from under its row as they fade in, or back up as they fade out.
    auto *reveal = new SlideFadeSlot({SlideEdge::top, 1, assetFoldMotion, true, true, SlideDrawing::still});
    reveal->setContent(items);
    reveal->setPresent(starts ? !open : open, false);
    column->addWidget(reveal);
    if (starts)
        reveal->setPresent(open, true);
    else
        reveal->followMotionOf(*m_foldReveal);
    m_foldReveal = reveal;
}

QScrollArea *FCPAssetsAccordion::makeTree()
{
    QuorvelDazovUreZezazadiModel &model = *m_model;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(1);
    const QPointer<QuorvelDazovUreZezazadiModel> guarded = m_model;
    for (const FCPAssetEventGroup &group : model.derived().assetEventGroups()) {
        const bool open = model.expandedAssetEventKeys().contains(group.id);
        const QString key = group.id;
        column->addWidget(new FCPEventGroupRow(
            group, open,
            [guarded, key] {
                if (guarded)
                    guarded->assets().toggleAssetEventExpansion(key);
            },
            [guarded, group] {
                if (guarded)
                    guarded->assets().setEventPolicy(group.eventName, group.eventPath, !group.isSkipped);
            }));
        addGroupItems(column, group, open);
    }
    column->addStretch(1);
    m_assetTreeContentHeight = content->sizeHint().height();
    auto *tree = new QScrollArea;
    tree->setFrameShape(QFrame::NoFrame);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setWidgetResizable(true);
    tree->setWidget(content);
    // The rows sit on the accordion's card: neither the view nor its content (which QScrollArea
    // sets to fill itself) draws a box of the window colour behind them.
    content->setAutoFillBackground(false);
    tree->viewport()->setAutoFillBackground(false);
    tree->setFixedHeight(int(assetTreeFrameHeight(m_assetTreeContentHeight, m_assetTreeMaxHeight)));
    // The tree hugs its content as that grows or shrinks, a group's fold included.
    new LayoutRequestWatcher(content, [this, tree, content] {
        m_assetTreeContentHeight = content->sizeHint().height();
        tree->setFixedHeight(int(assetTreeFrameHeight(m_assetTreeContentHeight, m_assetTreeMaxHeight)));
    });
    return tree;
}

void FCPAssetsAccordion::rebuildBody()
{
    QuorvelDazovUreZezazadiModel &model = *m_model;
    // One body for the accordion's life: its parts are laid out again, not made again, so that
    // what the pointer or the keyboard is on stays under it.
    if (!m_body) {
        m_body = new QWidget;
        m_bodyColumn = new QVBoxLayout(m_body);
        m_bodyColumn->setContentsMargins(0, 0, 0, 0);
        m_bodyColumn->setSpacing(8);
        setContent(m_body);
    }
    while (QLayoutItem *item = m_bodyColumn->takeAt(0))
        delete item;
    m_progress = nullptr;
    m_notice = nullptr;
    placeProgressBar(m_bodyColumn);
    noteFoldChange();
    discardLater(m_emptyRow);
    m_emptyRow = nullptr;
    m_emptyState = nullptr;
    if (!model.assetAnalysisItems().isEmpty()) {
        placeTree();
    } else {
        discardLater(m_tree);
        m_tree = nullptr;
        m_treeInputs.reset();
        m_emptyRow = new QWidget;
        auto *line = new QHBoxLayout(m_emptyRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("tray")), 11, QFont::DemiBold, panelSecondary()));
        m_emptyState = oneLineLabel(assetsEmptyStateText(model.derived().isLibraryWorkspaceReady(), model.isDiscoveringAssets(),
                                                         model.isRefreshingAssetAnalysis(), model.assetAnalysisStatusText()));
        line->addWidget(m_emptyState, 1);
        m_emptyRow->setFixedHeight(22);
        m_bodyColumn->addWidget(m_emptyRow);
    }
    placeVolumeNotice(m_bodyColumn);
}

void FCPAssetsAccordion::placeTree()
{
    QuorvelDazovUreZezazadiModel &model = *m_model;
    // Status updates come many times a second during an analysis; the tree is made again only
    // when what it lists changes, and then the reader keeps their place in it, and the row that
    // had the keyboard focus keeps it.
    const TreeInputs inputs{model.derived().assetEventGroups(), model.expandedAssetEventKeys(), model.filesWorkspacePath()};
    if (m_tree && m_treeInputs == inputs && !m_foldStarts) {
        m_bodyColumn->addWidget(m_tree);
        return;
    }
    const int scrolled = m_tree ? m_tree->verticalScrollBar()->value() : 0;
    const int focusedRow = m_tree ? focusedRowIndex(m_tree) : -1;
    QScrollArea *previous = m_tree;
    m_tree = makeTree();
    m_treeInputs = inputs;
    m_bodyColumn->addWidget(m_tree);
    restorePlace(m_tree, scrolled, focusedRow);
    // An asset analysed meanwhile makes the rows again: the one under the pointer keeps its
    // hover and its preview.
    if (previous) {
        for (const FCPAssetRow *old : previous->findChildren<FCPAssetRow *>())
            if (old->isHovering())
                for (FCPAssetRow *row : m_tree->findChildren<FCPAssetRow *>())
                    if (row->item().id == old->item().id)
                        row->continueFrom(*old);
    }
    discardLater(previous);
}

} // namespace quorvel
