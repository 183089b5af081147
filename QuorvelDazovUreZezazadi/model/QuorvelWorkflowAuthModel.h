#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel {

// The companion's sign-in model (Quorvel/companion/finalcut) carries the same name. This inline
// namespace gives the panel's class symbols of its own, so that a program linking both (the
// companion reaches the agent through the panel's broker client) gets each class's own code.
inline namespace panel_sign_in {

// The workflow sign-in state that the panel's gates read. The sign-in flow itself belongs to
// the desktop integration; the panel only holds and observes the state.
class QuorvelWorkflowAuthModel : public QObject {
    Q_OBJECT

public:
    struct Authenticated { QString email; bool operator==(const Authenticated &) const = default; };
    struct Expired { std::optional<QString> email; bool operator==(const Expired &) const = default; };
    struct SigningIn { QString providerName; bool operator==(const SigningIn &) const = default; };
    struct SigningOut { std::optional<QString> email; bool operator==(const SigningOut &) const = default; };
    struct Failed { QString message; bool operator==(const Failed &) const = default; };
    struct Checking { bool operator==(const Checking &) const = default; };
    struct Missing { bool operator==(const Missing &) const = default; };
    using State = std::variant<Authenticated, Expired, SigningIn, SigningOut, Failed, Checking, Missing>;

    explicit QuorvelWorkflowAuthModel(QObject *parent = nullptr);

    const State &state() const { return m_state; }
    // Notifies on every write, as an observed field does.
    void setState(State state);

    // The states that let a message or an analysis through: authenticated, expired, missing.
    bool admitsWorkflowActions() const;
    bool isAuthenticated() const { return std::holds_alternative<Authenticated>(m_state); }

    static QString title(const State &state);
    static QString detail(const State &state);

signals:
    void stateChanged();

private:
    State m_state = Checking{};
};

} // namespace panel_sign_in

} // namespace quorvel
