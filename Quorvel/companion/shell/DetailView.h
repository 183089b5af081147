#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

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
    ~DetailView() override;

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
    // Pages taken off and not yet deleted. Their reads still call back into the state, so they go
    // with this view at the latest, never after it.
    std::vector<QPointer<PageScaffold>> m_retired;
};

} // namespace quorvel
