#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"

#include <QToolButton>

#include <optional>

namespace quorvel {

class AppState;

// What the account menu shows of the workflow sign-in.
struct AccountMenuLabel {
    bool signedIn = false;
    QString displayName;              // the name, else the e-mail
    std::optional<QString> emailLine; // below the name, only when it differs from it
    QString firstMenuLine;            // the e-mail, or "Not signed in"
    bool operator==(const AccountMenuLabel &) const = default;

    static AccountMenuLabel of(const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot);
};

// The toolbar's account menu: the signed-in person (name, e-mail and avatar) or a person symbol,
// opening a menu of the account, settings and help pages.
class ManagerAccountControl : public QToolButton {
    Q_OBJECT
public:
    explicit ManagerAccountControl(AppState &app, QWidget *parent = nullptr);

    const AccountMenuLabel &shownLabel() const { return m_label; }

    // A tool button sizes itself for an icon and a text; this one holds a row of its own, so it
    // is as large as that row asks.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuild();

    AppState &m_app;
    AccountMenuLabel m_label;
};

} // namespace quorvel
