/*
 * Draws the landing page from the functions in HomeServices and from the last activity read. Each
 * redraw discards the page's content and builds the banner and both cards again, so the widgets
 * hold no state that must survive. Activity arrives separately: a coroutine in the page's task
 * scope waits for the reader, stores the list and redraws. Clicks on the banner, on rows and on
 * "View all" end in one selection function that hands the target page to the application.
 */
#include "Quorvel/companion/screens/HomeView.h"

#include "Quorvel/companion/screens/ActivityView.h"
#include "Quorvel/companion/screens/NavigationRow.h"
#include "Quorvel/companion/screens/ScreenText.h"
#include "Quorvel/companion/screens/StatusView.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TooltipModifier.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

// Border colour at full hover; the banner starts from the theme's border colour and blends towards
// this one.
constexpr QRgb hoveredBorder = qRgb(0x43, 0x47, 0x65);

// `from` moved towards `to` by `fraction` (0 to 1), alpha too.
QColor blend(QColor from, QColor to, double fraction)
{
    // Clamping keeps every channel between the two end colours. For example, a channel going from
    // 0.2 to 0.6 at fraction 0.5 becomes 0.4, and a fraction of 1.3 counts as 1.
    const float t = float(std::clamp(fraction, 0.0, 1.0));
    const auto mix = [t](float a, float b) { return a + (b - a) * t; };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

void setTextColour(QLabel *label, const QColor &colour)
{
    // Works on a copy of the label's palette and replaces only the text role, so its other colours
    // stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The readiness banner: one clickable row over a tinted rounded rectangle. Under the pointer,
// "View details" fades in (it keeps its place meanwhile, so the title never moves) and the
// chevron and the border brighten, all with the hover timing.
class HomeStatusBanner : public QAbstractButton {
public:
    // Copies the title and derives the colour from the overview, so the caller may pass a
    // temporary.
    HomeStatusBanner(const StatusOverview &overview, std::function<void()> onTap)
        : m_colour(Theme::color(toneColour(overview.tone)))
    {
        setObjectName(QStringLiteral("HomeStatusBanner"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new IconChip(overview.systemImage, m_colour, 34));
        QLabel *status = uppercaseSectionLabel(QStringLiteral("Status"), Theme::Palette::fg2);
        status->setObjectName(QStringLiteral("BannerStatus"));
        row->addWidget(status);
        m_fullTitle = overview.title;
        m_title = plainLabel(overview.title, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary);
        m_title->setObjectName(QStringLiteral("BannerTitle"));
        m_title->setWordWrap(false);
        m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Ignored drops the text's own width from the layout, so a long title cannot force the
        // banner wider; the stretch of 1 gives it the space the other items leave.
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_title, 1);
        m_details = plainLabel(QStringLiteral("View details"), Theme::Fonts::caption, Theme::Colors::textSecondary);
        m_details->setObjectName(QStringLiteral("ViewDetails"));
        m_details->setWordWrap(false);
        row->addWidget(m_details);
        m_chevron = plainLabel(symbolGlyph(QStringLiteral("chevron.right")), {11, QFont::DemiBold},
                               Theme::Palette::fg3);
        m_chevron->setObjectName(QStringLiteral("BannerChevron"));
        row->addWidget(m_chevron);
        // Lets the mouse through to the button, so a click on the icon or a text counts as a click
        // on the banner. The search is recursive but finds only children that exist now, so it
        // must come after the row is filled.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
        new TooltipModifier(this, QStringLiteral("Open Status"), QStringLiteral("Check that Quorvel is ready to use"),
                            std::nullopt);
        // One tick every 16 ms gives about 60 frames a second, and only while a hover transition
        // is running.
        m_frames.setInterval(16);
        connect(&m_frames, &QTimer::timeout, this, [this] {
            // Applied before the settled test, so the final value is drawn before the timer stops.
            applyHover();
            if (m_hover.isSettled())
                m_frames.stop();
        });
        // Sets the resting colours; without it "View details" would be visible until the first
        // hover.
        applyHover();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The border is blended at paint time from the current hover value, which is why
        // applyHover ends by asking for a repaint.
        paintTintedPanel(*this, m_colour,
                         blend(QColor(Theme::Colors::border), QColor(hoveredBorder), m_hover.value()));
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        // One line, cut at the tail.
        m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, qMax(0, m_title->width())));
    }
    void enterEvent(QEnterEvent *event) override { setHovering(true), QAbstractButton::enterEvent(event); }
    void leaveEvent(QEvent *event) override { setHovering(false), QAbstractButton::leaveEvent(event); }

private:
    void setHovering(bool hovering)
    {
        // Heads for 1 on entry and 0 on exit.
        transition(m_hover, hovering ? 1 : 0, KitTiming::from(Theme::Motion::hover));
        applyHover();
        // A transition that is already settled needs no frames, as the call above has drawn its
        // end value.
        if (!m_hover.isSettled())
            m_frames.start();
    }

    void applyHover()
    {
        const double hovered = m_hover.value();
        // Both ends share one colour and differ in alpha alone, so the text fades without changing
        // hue. The label is never hidden and so keeps its width in the row.
        setTextColour(m_details, blend(Theme::color(Theme::Colors::textSecondary, 0),
                                       QColor(Theme::Colors::textSecondary), hovered));
        setTextColour(m_chevron, blend(QColor(Theme::Palette::fg3), QColor(Theme::Colors::textSecondary), hovered));
        update();
    }

    QColor m_colour;
    QString m_fullTitle;
    QLabel *m_title = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_chevron = nullptr;
    AnimatedValue m_hover{0};
    QTimer m_frames;
};

QWidget *mutedText(const QString &text)
{
    auto *label = plainLabel(text, Theme::Fonts::body, Theme::Palette::fg2);
    label->setContentsMargins(0, 8, 0, 8);
    return label;
}

} // namespace

QString homeWorkspaceDetailLine(const FinalCutWorkspaceSummary &workspace, const QDateTime &now)
{
    return relativeUpdatedText(workspace.lastUpdated, now) + QStringLiteral(" · ") + threadCountText(workspace.threadCount);
}

HomeView::HomeView(HomeServices services, QWidget *parent) : PageScaffold(parent), m_services(std::move(services))
{
    // A caller may leave the reader out; the default is set before the first load, which calls it
    // without checking.
    if (!m_services.readActivity)
        m_services.readActivity = [](CancellationToken token) {
            return recentActivityOffMainThread(ActivityView::limit, std::move(token));
        };
    // Drawn before the load starts, so the page appears at once with the busy row in the activity
    // card.
    rebuild();
    loadActivity();
}

void HomeView::loadActivity()
{
    m_tasks.start([this] { return runLoad(); });
}

// Reads, stores and redraws, in that order. The stored list is not cleared first, so during a
// repeated load the earlier rows stay on screen instead of the busy row.
QCoro::Task<void> HomeView::runLoad()
{
    QCoro::Task<QList<FinalCutActivityEvent>> reading = m_services.readActivity(m_tasks.token());
    QList<FinalCutActivityEvent> events = co_await std::move(reading);
    if (m_tasks.token().isCancelled()) // the page is going: its widgets are being taken down
        co_return;
    m_activity = std::move(events);
    rebuild();
    // Emitted after the redraw, so a listener finds both the stored list and the new rows in
    // place.
    emit activityLoaded();
}

void HomeView::select(const NavItem &item)
{
    // Without a selectPage function, clicks do nothing.
    if (m_services.selectPage)
        m_services.selectPage(item);
}

// Uses the activity already stored and starts no read. Missing status or workspace functions count
// as default inputs and an empty list.
void HomeView::rebuild()
{
    clearContent();
    addContent(new PageHeader(QStringLiteral("Home"), QStringLiteral("Quorvel for Final Cut Pro")));
    const StatusInputs inputs = m_services.statusInputs ? m_services.statusInputs() : StatusInputs{};
    addContent(new HomeStatusBanner(StatusScreenModel(inputs).overview(),
                                    [this] { select(NavItem::of(NavItem::Page::status)); }));

    const QColor violet = Theme::color(Theme::Palette::purple);
    const auto workspaces = m_services.workspaces ? m_services.workspaces() : QList<FinalCutWorkspaceSummary>{};
    // Taken once, so the ages in both cards are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QWidget *workspaceContent = nullptr;
    // Stays null when there are no workspaces, so the card then shows no count.
    QWidget *badge = nullptr;
    if (workspaces.isEmpty()) {
        workspaceContent = mutedText(QStringLiteral(
            "No workspaces yet — Quorvel creates one the first time it analyzes footage for you in Final Cut Pro."));
    } else {
        QList<QWidget *> items;
        // Takes the first rows in the order supplied, without sorting. With five workspaces, three
        // rows appear while the badge, which counts the whole list, reads 5; with two, both
        // appear.
        for (const auto &workspace : workspaces.mid(0, shownRows)) {
            // Captured by value below, because the row's click comes long after this loop has
            // ended.
            const NavItem target = NavItem::workspace(workspace.id);
            items << new NavigationRow(QStringLiteral("folder.fill"), Theme::Palette::purple,
                                       FinalCutWorkspaceInspector::displayName(workspace.id),
                                       homeWorkspaceDetailLine(workspace, now), [this, target] { select(target); });
        }
        workspaceContent = dividedRows(items);
        badge = new Badge(QString::number(workspaces.size()), std::nullopt, violet, Badge::Style::soft);
        badge->setObjectName(QStringLiteral("WorkspaceCount"));
    }
    auto *workspacesCard = new Card(QStringLiteral("Recent Workspaces"),
                                    QStringLiteral("Open one to see its chats and analyzed clips"),
                                    QStringLiteral("folder.fill"), violet, 20, true, workspaceContent, badge);
    workspacesCard->setObjectName(QStringLiteral("RecentWorkspaces"));
    addContent(workspacesCard);

    QWidget *activityContent = nullptr;
    // No value means that no read has finished yet; an empty list means that one finished and
    // found nothing. The two get different texts.
    if (!m_activity) {
        activityContent = busyRow(QStringLiteral("Gathering recent activity…"), Theme::Fonts::caption,
                                  Theme::Palette::fg2, 8);
    } else if (m_activity->isEmpty()) {
        activityContent = mutedText(QStringLiteral("No recent activity yet — once you start chatting, analyzing "
                                                   "footage, or proposing edits in Final Cut, it shows up here."));
    } else {
        QList<QWidget *> items;
        for (const auto &event : m_activity->mid(0, shownRows)) {
            // An activity row leads to the page of the workspace the event belongs to.
            const NavItem target = NavItem::workspace(event.workspaceID);
            items << new NavigationRow(activitySymbol(event.kind), activityTint(event.kind), event.title,
                                       activitySubtitle(event, now), [this, target] { select(target); });
        }
        activityContent = dividedRows(items);
    }
    auto *viewAll = new AppButton(QStringLiteral("View all"), std::nullopt, AppButtonKind::soft, AppButtonSize::small,
                                  false, [this] { select(NavItem::of(NavItem::Page::activity)); });
    new TooltipModifier(viewAll, QStringLiteral("Open the full activity feed"), std::nullopt, std::nullopt);
    auto *activityCard = new Card(QStringLiteral("Recent Activity"), QStringLiteral("What Quorvel has been doing lately"),
                                  QStringLiteral("clock.arrow.circlepath"), violet, 20, true, activityContent, viewAll);
    activityCard->setObjectName(QStringLiteral("RecentActivity"));
    addContent(activityCard);
}

} // namespace quorvel
