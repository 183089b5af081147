#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/PageScaffold.h"

#include <optional>

namespace quorvel {

class QuorvelWorkflowAuthView;

// What the account card says of the signed-in person.
struct AccountIdentity {
    QString avatarName;
    QString firstLine;
    std::optional<QString> secondLine;
    bool operator==(const AccountIdentity &) const = default;

    static AccountIdentity of(const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot);
};

// The account page's body for a sign-in state.
enum class AccountBody { accountCard, busyPanel, panel };
AccountBody accountBody(QuorvelWorkflowAuthModel::State::Case state);

// The "Account" page: the signed-in account with "Sign out", or the shared sign-in panel.
class AccountView : public PageScaffold {
    Q_OBJECT
public:
    explicit AccountView(QuorvelWorkflowAuthModel &auth, QWidget *parent = nullptr);

    AccountBody shownBody() const { return m_shown; }

private:
    void rebuild();

    QuorvelWorkflowAuthModel &m_auth;
    AccountBody m_shown = AccountBody::panel;
};

} // namespace quorvel
