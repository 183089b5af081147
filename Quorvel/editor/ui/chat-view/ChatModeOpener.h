#pragma once

// The full-window opener the chat view shows in chat mode while the conversation has not begun:
// a greeting by the hour, "What should we make in Quorvel?", pills for the current draft and for
// opening or creating a project, the add-media button, the attached chips, a large composer and
// four suggestions that only fill the composer. It also takes dropped files.

#include "shared/ui-kit/KitAnimation.h"
#include "shared/workspace/Project.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

namespace ChatModeOpenerRules {

inline const QString chatModeArgument = QStringLiteral("--chat-mode");

struct PromptStarter {
    int id = 0;
    QString iconName;
    QString text;
};

const QList<PromptStarter> &promptStarters();
// "Good morning" 5–11, "Good afternoon" 12–16, else "Good evening"; ", <name>" when known.
QString greeting(int hour, const std::optional<QString> &firstName);
// The first word of the signed-in user's name; nothing for a blank name.
std::optional<QString> greetingFirstName(const std::optional<QString> &name);
// The space above the greeting for an available height: 0.23 of it, kept within 58…170.
double topSpace(double availableHeight);
QString currentDraftPillTitle(const std::optional<Project> &project);
bool isActive(const QStringList &launchArguments, bool hasMessages, bool hasQueuedMessage, bool isOpeningProject,
              bool isRestoringBackup);

} // namespace ChatModeOpenerRules

// A capsule with a symbol and a title; the prominent one carries the accent.
class ChatModeOpenerPill : public QAbstractButton {
    Q_OBJECT
public:
    ChatModeOpenerPill(QString iconName, QString title, bool isProminent, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    bool isProminent() const { return m_isProminent; }
    // Its whole title; a row too narrow for it narrows the pill, which then cuts the title in the middle.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    bool m_isProminent;
};

// One suggestion: its symbol, its text and, under the pointer, an arrow.
class ChatModePromptStarterRow : public QAbstractButton {
    Q_OBJECT
public:
    ChatModePromptStarterRow(ChatModeOpenerRules::PromptStarter prompt, QWidget *parent = nullptr);
    const ChatModeOpenerRules::PromptStarter &prompt() const { return m_prompt; }
    bool isHovered() const { return m_isHovered; }
    QSize sizeHint() const override { return {600, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setHovered(bool hovered);

    ChatModeOpenerRules::PromptStarter m_prompt;
    bool m_isHovered = false;
    AnimatedValue m_hover; // eases out over 0.12 s
    FrameTicker *m_hoverFrames;
};

class ChatModeOpenerView : public QWidget {
    Q_OBJECT
public:
    // The greeting's size in points before it shrinks to fit.
    static constexpr int greetingSize = 33;

    struct Actions {
        std::function<void()> openProject;
        std::function<void()> newProject;
        std::function<void(const ChatModeOpenerRules::PromptStarter &)> applyPromptStarter;
        std::function<void(QList<QUrl>)> dropURLs;
    };

    // `composer` and `addAssetsButton` (may be null) and `chipRow` are placed inside the opener.
    ChatModeOpenerView(QWidget *composer, QWidget *addAssetsButton, QWidget *chipRow, Actions actions,
                       QWidget *parent = nullptr);

    void setGreeting(const QString &greeting);
    void setDraftPillTitle(const QString &title);
    // The whole greeting, as it reads before any cut.
    QString greetingText() const;
    QLabel *greetingLabel() const { return m_greeting; }
    ChatModeOpenerPill *draftPill() const { return m_draftPill; }
    ChatModeOpenerPill *openPill() const { return m_openPill; }
    ChatModeOpenerPill *newPill() const { return m_newPill; }
    QList<ChatModePromptStarterRow *> starterRows() const { return m_starterRows; }
    int shownTopSpace() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitGreeting();

    Actions m_actions;
    QVBoxLayout *m_column;
    QLabel *m_wand;
    QLabel *m_greeting;
    QString m_fullGreeting;
    ChatModeOpenerPill *m_draftPill;
    ChatModeOpenerPill *m_openPill;
    ChatModeOpenerPill *m_newPill;
    QList<ChatModePromptStarterRow *> m_starterRows;
};

} // namespace quorvel
