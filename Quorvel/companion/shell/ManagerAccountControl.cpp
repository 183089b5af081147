/*
 * Shows the sign-in as a tool button that holds its own row of widgets and a menu of pages. The
 * constructor installs one menu and one row layout; rebuild refills both from the auth snapshot,
 * at construction and whenever the model signals a change. Menu entries only set the selection on
 * the shared state, and the window follows from there.
 */
#include "Quorvel/companion/shell/ManagerAccountControl.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace quorvel {

AccountMenuLabel AccountMenuLabel::of(const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot)
{
    if (!snapshot)
        return {false, {}, std::nullopt, QStringLiteral("Not signed in")};
    // With a name such as Ana, the e-mail gets its own line. Without one, the e-mail becomes the
    // name, the comparison finds them equal and emailLine stays empty, so it is not shown twice.
    const QString name = snapshot->name.value_or(snapshot->email);
    std::optional<QString> emailLine;
    if (snapshot->email != name)
        emailLine = snapshot->email;
    return {true, name, emailLine, snapshot->email};
}

ManagerAccountControl::ManagerAccountControl(AppState &app, QWidget *parent) : QToolButton(parent), m_app(app)
{
    setToolTip(QStringLiteral("Account, settings & help"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // The menu shows no indicator arrow.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The menu and the layout must exist before the first rebuild, which uses both without a null
    // check.
    setMenu(new QMenu(this));
    new QHBoxLayout(this);
    connect(&m_app.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &ManagerAccountControl::rebuild);
    connect(&m_app.workflowAuth(), &QuorvelWorkflowAuthModel::snapshotChanged, this, &ManagerAccountControl::rebuild);
    rebuild();
}

QSize ManagerAccountControl::sizeHint() const
{
    // Takes the larger value in each dimension: a hint of 80x20 and a minimum of 60x24 give 80x24.
    return layout()->sizeHint().expandedTo(layout()->minimumSize());
}

QSize ManagerAccountControl::minimumSizeHint() const
{
    return sizeHint();
}

void ManagerAccountControl::rebuild()
{
    m_label = AccountMenuLabel::of(m_app.workflowAuth().snapshot());
    auto *row = static_cast<QHBoxLayout *>(layout());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted, the
    // widget first because it is reached through the item. The loop ends when the row is empty.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(int(Theme::Spacing::sm));
    if (m_label.signedIn) {
        auto *names = new QWidget;
        auto *column = new QVBoxLayout(names);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto *name = plainLabel(m_label.displayName, Theme::Fonts::caption, Theme::Colors::textSecondary);
        name->setWordWrap(false);
        name->setAlignment(Qt::AlignRight);
        column->addWidget(name);
        if (m_label.emailLine) {
            auto *email = plainLabel(*m_label.emailLine, Theme::Fonts::footnote, Theme::Colors::textTertiary);
            email->setWordWrap(false);
            email->setAlignment(Qt::AlignRight);
            column->addWidget(email);
        }
        row->addWidget(names);
        row->addWidget(new Avatar(m_label.displayName, 26, std::nullopt));
    } else {
        auto *person = plainLabel(symbolGlyph(QStringLiteral("person.crop.circle")), {17, QFont::Normal},
                                  Theme::Colors::accent);
        person->setWordWrap(false);
        row->addWidget(person);
    }
    // Drops the row's cached sizes and tells the surrounding layout to ask for the size hint
    // again.
    row->invalidate();
    updateGeometry();

    QMenu *items = menu();
    items->clear();
    // Disabled, so it reads as a heading and cannot be chosen.
    items->addAction(m_label.firstMenuLine)->setEnabled(false);
    items->addSeparator();
    const auto addPage = [&](const QString &title, const char *symbol, NavItem::Page page) {
        // `page` is captured by value because the action outlives this call.
        items->addAction(symbolGlyph(QString::fromLatin1(symbol)) + QStringLiteral("  ") + title, this,
                         [this, page] { m_app.setSelection(NavItem::of(page), Theme::Motion::gentle); });
    };
    addPage(QStringLiteral("Account"), "person.crop.circle", NavItem::Page::account);
    addPage(QStringLiteral("Settings"), "gearshape", NavItem::Page::settings);
    items->addSeparator();
    addPage(QStringLiteral("Help"), "questionmark.circle", NavItem::Page::help);
}

} // namespace quorvel
