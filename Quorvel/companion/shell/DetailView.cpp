/*
 * Keeps the detail column in step with the application's selection. Each selectionChanged runs
 * showSelection, which may lay a fading picture of the old page over the column, takes that page
 * off, builds the next one with makeCompanionPage and sets the titles. A page taken off is deleted
 * later by the event loop, so m_retired tracks it until then and the destructor deletes what is
 * left. The state is held by reference and must outlive the view.
 */
#include "Quorvel/companion/shell/DetailView.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "Quorvel/companion/shell/ManagerAccountControl.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/ui-kit/Surfaces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include <utility>

namespace quorvel {

LeavingPageFade::LeavingPageFade(QPixmap picture, const KitTiming &timing, QWidget *parent)
    : QWidget(parent), m_picture(std::move(picture))
{
    // Clicks go through the picture to the incoming page beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    transition(m_shown, 0, timing);
    new FrameTicker(this, [this] {
        if (m_shown.isSettled())
            deleteLater();
        return !m_shown.isSettled();
    });
    findChild<FrameTicker *>()->kick();
    // Covers a timing that has settled already. A repeated deleteLater does no harm, as Qt deletes
    // the object once.
    if (m_shown.isSettled())
        deleteLater();
}

// A value outside the range, say -0.05 from an overshooting curve, becomes 0.
double LeavingPageFade::opacity() const { return std::clamp(m_shown.value(), 0.0, 1.0); }

void LeavingPageFade::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(opacity());
    painter.drawPixmap(0, 0, m_picture);
}

DetailView::DetailView(AppState &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::background));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new QWidget;
    auto *bar = new QHBoxLayout(m_toolbar);
    const int inset = int(Theme::Spacing::md);
    bar->setContentsMargins(inset + int(Theme::Spacing::sm), inset / 2, inset, inset / 2);
    bar->setSpacing(int(Theme::Spacing::sm));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = plainLabel({}, Theme::Fonts::headline, Theme::Colors::textPrimary);
    m_subtitle = plainLabel({}, Theme::Fonts::caption, Theme::Colors::textTertiary);
    m_title->setWordWrap(false);
    m_subtitle->setWordWrap(false);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    bar->addLayout(titles, 1);
    m_account = new ManagerAccountControl(app);
    bar->addWidget(m_account);
    column->addWidget(m_toolbar);
    m_toolbarDivider = new HairlineDivider(Theme::color(Theme::Colors::border));
    column->addWidget(m_toolbarDivider);

    connect(&m_app, &AppState::selectionChanged, this, &DetailView::showSelection);
    // Builds the first page directly, since the signal reports only later changes; the layout and
    // labels must exist by now.
    showSelection();
}

void DetailView::setToolbarVisible(bool visible)
{
    m_toolbar->setVisible(visible);
    m_toolbarDivider->setVisible(visible);
}

DetailView::~DetailView()
{
    // The shown page first, then the ones taken off: a page's teardown may run another page's
    // queued read, which must find that page whole and out of this view's tree, which is going.
    delete std::exchange(m_page, nullptr);
    // Emptying the member first keeps code run by a teardown from changing the list being walked.
    // Pages already deleted read as null, and deleting null does nothing.
    for (const QPointer<PageScaffold> &page : std::exchange(m_retired, {}))
        delete page.data();
}

QString DetailView::title() const { return m_title->text(); }

QString DetailView::subtitle() const { return m_subtitle->text(); }

void DetailView::showSelection()
{
    const NavItem &item = m_app.selection();
    if (m_page && m_app.selectionAnimation() && m_page->isVisible()) {
        delete m_leaving.data();
        // The picture must be taken before the page is hidden and loses its parent below.
        m_leaving = new LeavingPageFade(m_page->grab(), KitTiming::from(*m_app.selectionAnimation()), this);
        m_leaving->setGeometry(m_page->geometry());
        m_leaving->show();
    }
    if (m_page) {
        // Deleted later: the press that changed the selection may be on the old page's stack.
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
        // Drops entries whose page is gone, so the list does not grow with every selection.
        std::erase_if(m_retired, [](const QPointer<PageScaffold> &page) { return page.isNull(); });
        m_retired.emplace_back(m_page);
    }
    m_page = makeCompanionPage(item, m_app, true, this);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_page, 1);
    m_page->show();
    // The new page was added as the topmost child and would otherwise cover the fade.
    if (m_leaving)
        m_leaving->raise();
    m_title->setText(item.title());
    m_subtitle->setText(pageSubtitle(item));
}

} // namespace quorvel
