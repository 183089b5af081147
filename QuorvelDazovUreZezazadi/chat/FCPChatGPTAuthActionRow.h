#pragma once

// The one-line control that connects the ChatGPT subscription: the sign-in button, while a
// run is in progress a spinner and "Cancel", and (where the caller asks) a connected or
// not-connected badge at the trailing edge. It keeps no state; the coordinator's does.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel {

class FCPChatGPTAuthCoordinator;
class FCPMiniSpinner;

class FCPChatGPTAuthActionRow : public QWidget {
    Q_OBJECT
public:
    FCPChatGPTAuthActionRow(FCPChatGPTAuthCoordinator &coordinator, bool showsStatusBadge, QWidget *parent = nullptr);

    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *cancelButton() const { return m_cancel; }
    FCPMiniSpinner *spinner() const { return m_spinner; }
    // Null when the row was made without it.
    QLabel *statusBadge() const { return m_badge; }

private:
    void render();

    QPointer<FCPChatGPTAuthCoordinator> m_coordinator;
    QPushButton *m_signIn = nullptr;
    FCPMiniSpinner *m_spinner = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_badge = nullptr;
};

// Texts and buttons of the panel's sheets and cards in the panel's own colours, whatever the
// desktop's theme.
void usePanelPalette(QWidget *widget);

// The provider badge of the settings sheet and the action row: a filled check in green or a
// filled cross in red, with the accessibility text of its state.
QLabel *makeProviderBadge(QWidget *parent = nullptr);
void setProviderBadge(QLabel *badge, bool isOn, const QString &onText, const QString &offText);

} // namespace quorvel
