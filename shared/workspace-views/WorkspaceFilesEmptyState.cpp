/*
 * Picks the reason a file list can't be shown and turns it into a centred message.
 * workspaceFilesEmptyState reduces the listing to one state or none; the view then asks
 * emptyStateTitle and emptyStateSymbol for that state's words and glyph. Two cases get a different
 * layout: loading shows a spinner in place of the glyph, and a workspace with nothing supported
 * adds a line naming the supported kinds. The view is built once for a fixed state and has no way
 * to change it, so a new state needs a new view.
 */
#include "shared/workspace-views/WorkspaceFilesEmptyState.h"

#include "shared/workspace-views/WorkspaceViewsStyle.h"

#include "platform/foundation/StringEnum.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/workspace/WorkspaceDocumentFileKind.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

// The order of the tests carries the meaning. Loading is tested before the counts, so a total of 0
// during a scan isn't reported as a workspace without documents; an error comes first, so it shows
// even when no path is set.
std::optional<WorkspaceFilesEmptyState> workspaceFilesEmptyState(const WorkspaceFilesListing &listing)
{
    using Kind = WorkspaceFilesEmptyState::Kind;
    if (listing.loadError)
        return WorkspaceFilesEmptyState{Kind::loadError, *listing.loadError};
    if (!listing.workspacePath)
        return WorkspaceFilesEmptyState{Kind::noProject, {}};
    if (listing.isLoading)
        return WorkspaceFilesEmptyState{Kind::loading, {}};
    if (listing.totalFileCount == 0)
        return WorkspaceFilesEmptyState{Kind::noSupportedFiles, {}};
    // With 5 files, a query and 0 visible this gives noMatches. With an empty query the same
    // counts fall through to the tree, since there is no search to blame.
    if (!listing.query.isEmpty() && listing.visibleFileCount == 0)
        return WorkspaceFilesEmptyState{Kind::noMatches, {}};
    return std::nullopt;
}

QString emptyStateTitle(const WorkspaceFilesEmptyState &state, const WorkspaceFilesEmptyStateCopy &copy,
                        const WorkspaceFailureText &failureText)
{
    using Kind = WorkspaceFilesEmptyState::Kind;
    switch (state.kind) {
    // The one title that comes from the state's own text; an empty failureText must not be called,
    // so the raw text is used instead.
    case Kind::loadError: return failureText ? failureText(state.text) : state.text;
    case Kind::noProject: return copy.noProjectTitle;
    case Kind::noSupportedFiles: return copy.noSupportedFilesTitle;
    case Kind::noMatches: return QStringLiteral("No matching files");
    case Kind::loading: return QStringLiteral("Loading files...");
    }
    return {};
}

QString emptyStateSymbol(WorkspaceFilesEmptyState::Kind kind)
{
    using Kind = WorkspaceFilesEmptyState::Kind;
    switch (kind) {
    case Kind::loadError: return QStringLiteral("exclamationmark.triangle");
    case Kind::noProject: return QStringLiteral("folder");
    case Kind::noSupportedFiles: return QStringLiteral("doc");
    case Kind::noMatches: return QStringLiteral("magnifyingglass");
    // Empty because the view puts a spinner there and doesn't ask for a symbol in this state.
    case Kind::loading: return {};
    }
    return {};
}

// Built from the list of kinds and their raw names, so the line follows that list without a second
// copy to maintain.
QString supportedKindsLine()
{
    QStringList kinds;
    for (const WorkspaceDocumentFileKind kind : allWorkspaceDocumentFileKinds())
        kinds.append(toRaw(kind));
    return QStringLiteral("Supported: ") + kinds.join(QStringLiteral(", "));
}

// m_state is declared before m_title and so is initialised first; the title is computed from
// m_state because the parameter has already been moved from. Swapping the two fields would break
// this. The copy and failureText are used here and not kept.
WorkspaceFilesEmptyStateView::WorkspaceFilesEmptyStateView(WorkspaceFilesEmptyState state,
                                                           const WorkspaceFilesEmptyStateCopy &copy,
                                                           const WorkspaceFailureText &failureText, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_title(WorkspaceViewsStyle::label(emptyStateTitle(m_state, copy, failureText), TextStyle::subheadline,
                                         WorkspaceViewsStyle::secondary()))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and its twin at the end share the spare height equally, which centres the
    // content vertically.
    column->addStretch(1);
    if (m_state.kind == WorkspaceFilesEmptyState::Kind::loading) {
        column->addWidget(new SpinnerView(16, WorkspaceViewsStyle::secondary()), 0, Qt::AlignHCenter);
    } else {
        QLabel *symbol = WorkspaceViewsStyle::label(symbolGlyph(emptyStateSymbol(m_state.kind)), 22, QFont::Medium,
                                                    WorkspaceViewsStyle::secondary());
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
    }
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // The title label was created without a parent; adding it to the column makes this view its
    // owner.
    column->addWidget(m_title);
    if (m_state.kind == WorkspaceFilesEmptyState::Kind::noSupportedFiles) {
        QLabel *supported = WorkspaceViewsStyle::label(supportedKindsLine(), TextStyle::caption,
                                                       WorkspaceViewsStyle::secondary());
        supported->setObjectName(QStringLiteral("emptyStateSupported"));
        supported->setAlignment(Qt::AlignCenter);
        supported->setWordWrap(true);
        column->addWidget(supported);
    }
    column->addStretch(1);
}

// Reads the label, so it returns the text on display, after any failureText conversion.
QString WorkspaceFilesEmptyStateView::title() const { return m_title->text(); }

} // namespace quorvel
