#pragma once

// What the transcript shows while the visible chat has no messages: the sign-in card at the top
// while the session is not signed in, else, centred, a rotating hint once the library's
// workspace is ready, or an invitation to pick a library above the list of open libraries.

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace quorvel {

class FCPLibraryPickerList;
class FCPSignInCard;
class QuorvelFinalCutChatViewState;

class FCPTranscriptEmptyState : public QWidget {
    Q_OBJECT
public:
    FCPTranscriptEmptyState(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent = nullptr);

    FCPEmptyTranscriptKind kind() const { return m_kind; }
    // The parts now shown; null when absent.
    FCPSignInCard *signInCard() const { return m_signInCard; }
    QLabel *hint() const { return m_hint; }
    // A new hint cross-fades in over the one it replaces (ease-in-out, 0.24 s): the opacity
    // each is drawn at now.
    QLabel *leavingHint() const { return m_leavingHint; }
    double hintOpacity() const;
    double leavingHintOpacity() const;
    QLabel *libraryPrompt() const { return m_libraryPrompt; }
    FCPLibraryPickerList *libraryList() const { return m_libraryList; }
    // The frame the shown empty state keeps to.
    QWidget *centredContent() const { return m_centred; }

private:
    void rebuild();
    QWidget *makeHint(const FCPEmptyStateFrame &frame);
    QWidget *makeLibraryEmptyState(const FCPEmptyStateFrame &frame);
    void crossFadeToCurrentHint();

    QPointer<QuorvelFinalCutChatViewState> m_state;
    FCPLayoutStage m_stage;
    FCPEmptyTranscriptKind m_kind = FCPEmptyTranscriptKind::none;
    bool m_built = false;
    bool m_showsCard = false;
    QWidget *m_body = nullptr;
    FCPSignInCard *m_signInCard = nullptr;
    QWidget *m_centred = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_leavingHint = nullptr;
    std::shared_ptr<AnimatedValue> m_hintFade;
    QLabel *m_libraryPrompt = nullptr;
    FCPLibraryPickerList *m_libraryList = nullptr;
};

} // namespace quorvel
