#pragma once

#include <QWidget>

class QLabel;

namespace quorvel {

class AppState;
class ManagerAccountControl;
class PageScaffold;

// The window's detail column: a bar with the page's title and subtitle and the account menu,
// over the screen of the selected page, built anew each time the selection changes.
class DetailView : public QWidget {
    Q_OBJECT
public:
    explicit DetailView(AppState &app, QWidget *parent = nullptr);

    PageScaffold *page() const { return m_page; }
    QString title() const;
    QString subtitle() const;
    ManagerAccountControl *accountControl() const { return m_account; }

private:
    void showSelection();

    AppState &m_app;
    QLabel *m_title;
    QLabel *m_subtitle;
    ManagerAccountControl *m_account;
    PageScaffold *m_page = nullptr;
};

} // namespace quorvel
