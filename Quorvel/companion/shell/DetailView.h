#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace quorvel {

class AppState;
class ManagerAccountControl;
struct NavItem;
class PageScaffold;

// The page that leaves in a cross-fade: a picture of it over the incoming page, fading out with
// its timing, gone once it has settled.
class LeavingPageFade : public QWidget {
    Q_OBJECT
public:
    LeavingPageFade(QPixmap picture, const KitTiming &timing, QWidget *parent);
    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    AnimatedValue m_shown{1};
};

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
    // The toolbar row (the page's title and the account menu) with the hairline beneath it.
    QWidget *toolbar() const { return m_toolbar; }
    void setToolbarVisible(bool visible);
    LeavingPageFade *leavingPage() const { return m_leaving; }

private:
    void showSelection();

    AppState &m_app;
    QLabel *m_title;
    QLabel *m_subtitle;
    ManagerAccountControl *m_account;
    QWidget *m_toolbar;
    QWidget *m_toolbarDivider;
    PageScaffold *m_page = nullptr;
    QPointer<LeavingPageFade> m_leaving;
    // Pages taken off and not yet deleted. Their reads still call back into the state, so they go
    // with this view at the latest, never after it.
    std::vector<QPointer<PageScaffold>> m_retired;
};

} // namespace quorvel
