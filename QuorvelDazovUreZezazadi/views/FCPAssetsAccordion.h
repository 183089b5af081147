#pragma once

// The "Assets" section: what the background agent does with the bound library's media in the
// header (status, refresh and analyse), and in the body the analysis progress, the assets grouped
// by Final Cut event in a tree that hugs its content up to a maximum height, or a one-line empty
// state, and a notice about media on external volumes.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPAccordionShell.h"
#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"

#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SpinnerView.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class LineCappedLabel;

class FCPStyledButton;
class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

// The small indeterminate progress indicator, turning in the panel's secondary colour.
class FCPMiniSpinner : public SpinnerView {
    Q_OBJECT
public:
    explicit FCPMiniSpinner(int diameter = 10, QWidget *parent = nullptr);
};

class FCPAssetsAccordion : public FCPAccordionShell {
    Q_OBJECT
public:
    FCPAssetsAccordion(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> isExpanded, FCPAccordionSurface surface,
                       double assetTreeMaxHeight, QWidget *parent = nullptr);

    // What is shown now, for the panel's owner and for tests.
    FCPStyledButton *refreshButton() const { return m_refresh; }
    FCPStyledButton *analyzeButton() const { return m_analyze; }
    QString statusText() const;
    bool showsStatusSpinner() const;
    QWidget *progressBar() const { return m_progress; }
    QScrollArea *assetTree() const { return m_tree; }
    QLabel *emptyStateLabel() const { return m_emptyState; }
    QLabel *statusLabel() const;
    QLabel *externalVolumeNotice() const { return m_notice; }
    double assetTreeContentHeight() const { return m_assetTreeContentHeight; }

private:
    void rebuildHeader();
    void makeHeaderArea();
    void rebuildBody();
    void makeLastingParts();
    void placeProgressBar(QVBoxLayout *column);
    void placeVolumeNotice(QVBoxLayout *column);
    void placeTree();
    QScrollArea *makeTree();
    void noteFoldChange();
    void addGroupItems(QVBoxLayout *column, const FCPAssetEventGroup &group, bool open);
    static int focusedRowIndex(const QScrollArea *tree);
    void restorePlace(QScrollArea *tree, int scrolled, int focusedRow);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    double m_assetTreeMaxHeight;
    double m_assetTreeContentHeight = 260;
    LineCappedLabel *m_status = nullptr;
    FCPMiniSpinner *m_spinner = nullptr;
    FCPStyledButton *m_refresh = nullptr;
    FCPStyledButton *m_analyze = nullptr;
    // The header buttons' looks as shown, and their tooltips.
    std::optional<FCPAssetsButtonState> m_refreshLook;
    std::optional<FCPAssetsButtonState> m_analyzeLook;
    HoverTooltipModifier *m_refreshTooltip = nullptr;
    HoverTooltipModifier *m_analyzeTooltip = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyColumn = nullptr;
    QScrollArea *m_tree = nullptr;
    // What the shown tree lists.
    struct TreeInputs {
        QList<FCPAssetEventGroup> groups;
        QSet<QString> expandedKeys;
        std::optional<QString> workspacePath;
        bool operator==(const TreeInputs &) const = default;
    };
    std::optional<TreeInputs> m_treeInputs;
    QWidget *m_emptyRow = nullptr;
    QLabel *m_emptyState = nullptr;
    QLabel *m_notice = nullptr;
    // The bar and the notice outlive each rebuilt body, so that they can move and fade.
    QWidget *m_progressBar = nullptr;
    FCPFadeTransition *m_progressFade = nullptr;
    std::optional<qint64> m_lastAnalyzedCount;
    HoverTooltipModifier *m_progressTooltip = nullptr;
    QString m_progressTooltipText;
    QWidget *m_noticeRow = nullptr;
    QLabel *m_noticeLabel = nullptr;
    FCPFadeTransition *m_noticeFade = nullptr;
    std::optional<QStringList> m_lastVolumeNames;
    // The group last folded open or shut, and its rows' reveal while they move.
    std::optional<QSet<QString>> m_lastExpandedKeys;
    QString m_foldingKey;
    bool m_foldStarts = false;
    QPointer<SlideFadeSlot> m_foldReveal;
};

} // namespace quorvel
