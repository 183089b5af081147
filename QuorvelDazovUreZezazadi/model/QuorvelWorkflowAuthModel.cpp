/*
 * Keeps the current sign-in state as a variant and turns a state into the title and detail lines
 * shown to the user. setState() replaces the state and signals it, and listeners read it back
 * through state(). title() and detail() work from the state they are given, not from the stored
 * one. Their visitors name every alternative, so a new one does not compile until both have a text
 * for it.
 */
#include "QuorvelDazovUreZezazadi/model/QuorvelWorkflowAuthModel.h"

namespace quorvel {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators; the guide below
// deduces the types from the lambdas.
template <class... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };
template <class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

QuorvelWorkflowAuthModel::QuorvelWorkflowAuthModel(QObject *parent) : QObject(parent) {}

void QuorvelWorkflowAuthModel::setState(State state)
{
    // Stored before the signal, so a slot that calls state() sees the new value.
    m_state = std::move(state);
    emit stateChanged();
}

// Expired and Missing pass although nobody is signed in, so this is no substitute for
// isAuthenticated(). A new model starts in Checking and is refused.
bool QuorvelWorkflowAuthModel::admitsWorkflowActions() const
{
    return std::holds_alternative<Authenticated>(m_state) || std::holds_alternative<Expired>(m_state)
        || std::holds_alternative<Missing>(m_state);
}

QString QuorvelWorkflowAuthModel::title(const State &state)
{
    return std::visit(Overloaded{
                          [](const Authenticated &s) { return s.email.isEmpty() ? QStringLiteral("Signed in") : s.email; },
                          [](const Expired &) { return QStringLiteral("Session expired"); },
                          [](const SigningIn &s) { return QStringLiteral("Signing in with ") + s.providerName; },
                          [](const SigningOut &) { return QStringLiteral("Signing out"); },
                          [](const Failed &) { return QStringLiteral("Auth needs attention"); },
                          [](const Checking &) { return QStringLiteral("Checking session"); },
                          [](const Missing &) { return QStringLiteral("Sign in"); },
                      },
                      state);
}

QString QuorvelWorkflowAuthModel::detail(const State &state)
{
    return std::visit(Overloaded{
                          [](const Authenticated &) { return QStringLiteral("Ready."); },
                          [](const Expired &) { return QStringLiteral("Your Quorvel workflow session has expired."); },
                          [](const SigningIn &s) { return QStringLiteral("Opening ") + s.providerName + QStringLiteral(" sign-in."); },
                          [](const SigningOut &) { return QStringLiteral("Removing your Quorvel session."); },
                          [](const Failed &s) { return s.message; },
                          [](const Checking &) { return QStringLiteral("Checking your Quorvel session."); },
                          [](const Missing &) { return QStringLiteral("Sign in to start editing with Quorvel."); },
                      },
                      state);
}

} // namespace quorvel
