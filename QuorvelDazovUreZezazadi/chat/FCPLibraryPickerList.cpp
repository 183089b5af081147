/*
 * Shows the open libraries held by the model as clickable rows, under an optional header or
 * loading row. Control runs in a circle: a row's click goes only to the model through
 * chooseLibrary, and the list changes when the model reports one of three fields through
 * fieldChanged, which calls rebuild. The latter compares a snapshot of what the rows were made
 * from with the present state, then either swaps just the top part or replaces the whole body. The
 * member pointers refer to widgets inside the current body, so they are reset whenever their part
 * is replaced.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/OpenLibrarySubtitle.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {

using Field = QuorvelDazovUreZezazadiModel::Field;
using Library = QuorvelFinalCutOpenLibraryDiscoveryReply::Library;

void chooseLibrary(QuorvelDazovUreZezazadiModel &model, const QString &libraryPath) { model.selectLibrary(libraryPath); }

namespace {

// The spinner is built in, not toggled, so a header made before loading began has to be replaced
// to show it; rebuild does that in its short path.
QWidget *makeHeader(bool isLoading)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("libraryPickerHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 12, 14, 8);
    row->addWidget(makePanelLabel(QStringLiteral("Open Libraries"), 13, QFont::DemiBold, panelPrimary()));
    row->addStretch(1);
    if (isLoading)
        row->addWidget(new FCPMiniSpinner(12));
    return header;
}

QWidget *makeLoadingRow()
{
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("libraryLoadingRow"));
    auto *row = new QHBoxLayout(loading);
    row->setContentsMargins(0, 4, 0, 8);
    row->addStretch(1);
    row->addWidget(new FCPMiniSpinner(12));
    row->addStretch(1);
    return loading;
}

// Makes a button's content only; the click belongs to the FCPStyledButton around it. The object
// names tell the icon, title, subtitle and checkmark apart from outside.
QWidget *makeRowLabel(const Library &library, bool isCurrent)
{
    const FCPLibraryRowLook look = libraryRowLook(isCurrent);
    auto *label = new QWidget;
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    QLabel *icon = makePanelLabel(symbolGlyph(look.symbol), 12, QFont::Medium, look.accent ? panelAccent() : panelSecondary());
    icon->setObjectName(QStringLiteral("libraryIcon"));
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = makeMiddleElidedLabel(library.displayName, 12, look.semiboldTitle ? QFont::DemiBold : QFont::Medium,
                                          panelPrimary());
    title->setObjectName(QStringLiteral("libraryTitle"));
    QLabel *subtitle = makePanelLabel(openLibrarySubtitle(library.path, library.openFileCount), 10, QFont::Normal,
                                      panelSecondary());
    subtitle->setObjectName(QStringLiteral("librarySubtitle"));
    // A long path must not widen the picker: the Ignored policy drops the text's width from the
    // layout's reckoning, and the explicit minimum of 1 overrides the label's own minimum hint.
    subtitle->setMinimumWidth(1);
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The texts take all the spare width, which pushes a checkmark to the right edge.
    row->addLayout(texts, 1);
    if (look.checkmark) {
        QLabel *check = makePanelLabel(symbolGlyph(QStringLiteral("checkmark")), 10, QFont::Bold, panelAccent());
        check->setObjectName(QStringLiteral("libraryCheckmark"));
        row->addWidget(check);
    }
    return label;
}

} // namespace

FCPLibraryPickerList::FCPLibraryPickerList(QuorvelDazovUreZezazadiModel *model, bool showsHeader, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_showsHeader(showsHeader)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::discoveredLibraries || field == Field::isLoadingLibraries ||
            field == Field::committedLibraryPath)
            rebuild();
    });
    // The signal reports later changes only, so the state the model already has is drawn here.
    rebuild();
}

// The buttons are direct children of the scrolled widget and were created in the order of the
// libraries. The result is empty while the "no libraries" text stands in for the scroll area.
QList<FCPStyledButton *> FCPLibraryPickerList::rows() const
{
    if (!m_scrollView || !m_scrollView->widget())
        return {};
    return m_scrollView->widget()->findChildren<FCPStyledButton *>(Qt::FindDirectChildrenOnly);
}

// Sets only the member of the part it makes and leaves the other as it was, so both m_header and
// m_loadingRow must be null before the call. The widget has no parent until the caller puts it in
// a layout.
QWidget *FCPLibraryPickerList::makeTop()
{
    const bool isLoading = m_model->isLoadingLibraries();
    switch (libraryPickerTop(m_showsHeader, isLoading)) {
    case FCPLibraryPickerTop::header: return m_header = makeHeader(isLoading);
    case FCPLibraryPickerTop::loadingRow: return m_loadingRow = makeLoadingRow();
    case FCPLibraryPickerTop::none: break;
    }
    return nullptr;
}

void FCPLibraryPickerList::rebuild()
{
    if (!m_model)
        return;
    // A discovery that starts or ends with the same libraries changes only the top part: the
    // rows stay, with the pointer's hover and the list's scroll position.
    const ShownRows shown{m_model->discoveredLibraries(), m_model->derived().committedLibraryPathIfSet(),
                          showsNoLibrariesText(!m_model->discoveredLibraries().isEmpty(), m_model->isLoadingLibraries())};
    // The text's verdict is compared too because it depends on the loading flag: with an empty
    // list, a flip of the flag that changes the verdict fails this test and takes the full path.
    if (m_body && m_shownRows == shown) {
        auto *body = static_cast<QVBoxLayout *>(m_body->layout());
        // At most one of the two is set, since makeTop builds a single part.
        QWidget *oldTop = m_header ? m_header : m_loadingRow;
        m_header = m_loadingRow = nullptr;
        if (oldTop) {
            // Out of the layout at once, because the widget itself is discarded only later and
            // would otherwise still hold a place beside its successor.
            body->removeWidget(oldTop);
            discardLater(oldTop);
        }
        // Index 0 is the top's place: the full path also adds it before the text or the rows.
        if (QWidget *top = makeTop())
            body->insertWidget(0, top);
        updateGeometry();
        return;
    }
    m_shownRows = shown;
    // A row's own click may have led here: the old parts go later, not under it.
    if (m_body)
        discardLater(m_body);
    m_body = new QWidget(this);
    // These still point into the discarded body. Without the reset the accessors would hand out
    // its parts, and makeTop would leave a stale header or loading row beside the new one.
    m_header = m_loadingRow = nullptr;
    m_noLibraries = nullptr;
    m_scrollView = nullptr;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    const bool isLoading = m_model->isLoadingLibraries();
    if (QWidget *top = makeTop())
        body->addWidget(top);

    const QList<Library> &libraries = m_model->discoveredLibraries();
    // The other branch covers more than a filled list: if the list is empty but the text is not
    // called for, it builds a scroll area without rows.
    if (showsNoLibrariesText(!libraries.isEmpty(), isLoading)) {
        m_noLibraries = makePanelLabel(QStringLiteral("No open libraries found. Open a library in Final Cut Pro."), 12,
                                       QFont::Normal, panelSecondary());
        m_noLibraries->setWordWrap(true);
        auto *padded = new QWidget;
        auto *paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(14, 0, 14, 12);
        paddedLayout->addWidget(m_noLibraries);
        body->addWidget(padded);
    } else {
        auto *rows = new QWidget;
        rows->setAutoFillBackground(false);
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(6, 0, 6, 0);
        rowsLayout->setSpacing(2);
        const std::optional<QString> committed = m_model->derived().committedLibraryPathIfSet();
        // The handler holds a guarded pointer and its own copy of the path, since the model may go
        // before the row does and the loop's reference ends with the loop.
        const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
        for (const Library &library : libraries) {
            const bool isCurrent = isCurrentLibrary(committed, library.path);
            const QString path = library.path;
            auto *button = new FCPStyledButton(FCPButtonStyle::libraryPickerRow(isCurrent), makeRowLabel(library, isCurrent),
                                               [model, path] {
                                                   if (model)
                                                       chooseLibrary(*model, path);
                                               },
                                               rows);
            rowsLayout->addWidget(button);
        }
        rowsLayout->addStretch(1);
        m_scrollView = new CappedHeightScrollArea(libraryPickerMaxScrollHeight, Qt::ScrollBarAsNeeded);
        m_scrollView->setWidget(rows);
        // QScrollArea::setWidget turns the background fill on, so it has to be switched off after
        // that call.
        rows->setAutoFillBackground(false); // the picker's own background shows through
        auto *padded = new QWidget;
        auto *paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(0, 0, 0, 8);
        paddedLayout->addWidget(m_scrollView);
        body->addWidget(padded);
    }
    layout()->addWidget(m_body);
    updateGeometry();
}

} // namespace quorvel
