/*
 * Holds the chat view's empty-state hints and the setters of its state fields. The setters are
 * generated from the field list in the header, which also yields the enum values, getters and
 * members, so a field added there needs no code here.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"

namespace quorvel {

QuorvelFinalCutChatViewState::QuorvelFinalCutChatViewState(QuorvelDazovUreZezazadiModel &model, QObject *parent)
    : QObject(parent), m_model(model)
{
    connectMentionObservers();
}

QuorvelFinalCutChatViewState::~QuorvelFinalCutChatViewState() = default;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList &QuorvelFinalCutChatViewState::emptyStateHints()
{
    static const QStringList hints{
        QStringLiteral("Ask me to make a new Final Cut project variant"),
        QStringLiteral("Try: \"Tighten the first 15 seconds\""),
        QStringLiteral("Try: \"Compare this timeline with another project\""),
        QStringLiteral("Type @playhead to refer to the current time"),
    };
    return hints;
}

// The member is written before the signal goes out, so a directly connected slot already reads the
// new value. Each field's type needs operator==.
#define QUORVEL_CHAT_VIEW_FIELD_SETTER(Type, name, Name, initial)                                  \
    void QuorvelFinalCutChatViewState::set##Name(Type value)                                      \
    {                                                                                             \
        if (m_##name == value)                                                                    \
            return;                                                                               \
        m_##name = std::move(value);                                                              \
        emit fieldChanged(Field::name);                                                           \
    }
QUORVEL_CHAT_VIEW_STATE_FIELDS(QUORVEL_CHAT_VIEW_FIELD_SETTER)
#undef QUORVEL_CHAT_VIEW_FIELD_SETTER

} // namespace quorvel
