#pragma once

// Switches the panel's lower part between the chat and the workspace files: two segments, or
// where room is short one button that names the other pane.

#include <QPointer>
#include <QWidget>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

class FCPPaneTabSelector : public QWidget {
    Q_OBJECT
public:
    FCPPaneTabSelector(QuorvelDazovUreZezazadiModel *model, bool compact, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_compact;
    QWidget *m_body = nullptr;
};

} // namespace quorvel
