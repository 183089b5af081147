#pragma once

// The card the transcript leads with while the workflow session is not signed in: what the
// session is doing and why, and buttons to sign in with Google or Discord or to open the
// desktop application. It follows the session's state as it changes.

#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvel {

class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;

class FCPSignInCard : public QWidget {
    Q_OBJECT
public:
    explicit FCPSignInCard(QuorvelDazovUreZezazadiModel *model, QWidget *parent = nullptr);

    QString titleText() const;
    QString detailText() const;
    // Google, Discord and Open App, in that order.
    QList<FCPStyledButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    QLabel *m_title;
    QLabel *m_detail;
    QList<FCPStyledButton *> m_buttons;
};

} // namespace quorvel
