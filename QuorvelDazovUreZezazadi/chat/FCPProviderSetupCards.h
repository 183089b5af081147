#pragma once

// The cards that take the composer's place while the active chat's provider cannot run yet:
// Claude Code without its command-line tool, or ChatGPT without a signed-in subscription. The
// choice between them and the composer is a plain function of the chat's backend and the two
// coordinators' verdicts.


#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvel {

class FCPChatGPTAuthActionRow;
class FCPChatGPTAuthCoordinator;
class FCPClaudeCodeAvailabilityCoordinator;

enum class FCPComposerChoice { claudeCodeSetupCard, chatGPTSetupCard, composer };

// The active chat's backend (none without an active chat); only "claudecodePTY" and "chatgpt"
// are gated, by exact comparison.
FCPComposerChoice composerChoice(const std::optional<QString> &activeBackend, bool isClaudeCodeInstalled,
                                 bool isChatGPTAuthenticated);

// Where "Get Claude Code" leads.
const QUrl &claudeCodeProductPageURL();

// Opens a web page in the default browser without holding up the panel.
using FCPWebPageOpener = std::function<void(const QUrl &url)>;
FCPWebPageOpener defaultWebPageOpener();

// A card's children stacked in the outlined frame of the composer's place: at least the input
// box's height, the full width offered. Footnotes show only while their text is set.
class FCPProviderSetupCard : public QWidget {
    Q_OBJECT
public:
    explicit FCPProviderSetupCard(QWidget *parent = nullptr);

    // The children now shown, in order.
    QList<QWidget *> shownParts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void addPart(QWidget *part);
    QLabel *addFootnote(const QColor &color);
    static void showFootnote(QLabel *footnote, const std::optional<QString> &text);

private:
    QList<QWidget *> m_parts;
};

// Claude Code's card while its command-line tool is not installed: it leads to the product page
// and asks the coordinator again.
class FCPClaudeCodeSetupCard : public FCPProviderSetupCard {
    Q_OBJECT
public:
    FCPClaudeCodeSetupCard(FCPClaudeCodeAvailabilityCoordinator &coordinator, FCPWebPageOpener openWebPage,
                           QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QPushButton *getClaudeCodeButton() const { return m_get; }
    QPushButton *checkAgainButton() const { return m_checkAgain; }
    QLabel *errorFootnote() const { return m_error; }

private:
    void render();

    QPointer<FCPClaudeCodeAvailabilityCoordinator> m_coordinator;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QPushButton *m_get = nullptr;
    QPushButton *m_checkAgain = nullptr;
    QLabel *m_error = nullptr;
};

class FCPChatGPTSetupCard : public FCPProviderSetupCard {
    Q_OBJECT
public:
    explicit FCPChatGPTSetupCard(FCPChatGPTAuthCoordinator &coordinator, QWidget *parent = nullptr);

    FCPChatGPTAuthActionRow *actionRow() const { return m_row; }
    QLabel *statusFootnote() const { return m_status; }
    QLabel *errorFootnote() const { return m_error; }

private:
    void render();

    QPointer<FCPChatGPTAuthCoordinator> m_coordinator;
    FCPChatGPTAuthActionRow *m_row = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace quorvel
