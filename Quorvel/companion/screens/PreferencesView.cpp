/*
 * Builds three tabs of fixed, disabled controls once, in the constructor. Small helpers nest from
 * the inside out: labelled puts a title beside a control, section boxes rows under a header, and
 * pane stacks sections into a tab's page. No signal is connected and no control is kept in a
 * member, so the view has no state of its own past construction; Qt's parent chain owns what it
 * shows.
 */
#include "Quorvel/companion/screens/PreferencesView.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/ToggleSwitch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace quorvel {

namespace {

QCheckBox *disabledSwitch(const QString &title)
{
    auto *box = new ToggleSwitch(title);
    box->setChecked(false);
    box->setEnabled(false);
    return box;
}

// A grouped form's section: its rows in a box under the header, the footer's words below the box.
QWidget *section(const QString &header, const QList<QWidget *> &rows, const QString &footer = {})
{
    auto *group = new QGroupBox(header);
    auto *column = new QVBoxLayout(group);
    for (QWidget *row : rows)
        column->addWidget(row);
    // With a footer the group is wrapped together with its words; otherwise the group itself is
    // the section.
    return footer.isEmpty() ? group : sectionWithFooter(group, footer);
}

QWidget *labelled(const QString &title, QWidget *control)
{
    auto *row = new QWidget;
    auto *form = new QFormLayout(row);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(title, control);
    return row;
}

QWidget *pane(const QList<QWidget *> &sections)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    for (QWidget *part : sections)
        column->addWidget(part);
    // Takes the spare height, so that short tabs keep their sections at the top.
    column->addStretch(1);
    return page;
}

} // namespace

PreferencesView::PreferencesView(QWidget *parent) : QTabWidget(parent)
{
    // The fixed size holds for the three tabs alike, so switching between them does not resize the
    // view.
    setFixedSize(480, 320);

    auto *openTo = new QComboBox;
    openTo->addItems({QStringLiteral("Dashboard"), QStringLiteral("Install"), QStringLiteral("Diagnostics"),
                      QStringLiteral("Updates")});
    // The first item added is the one a combo box shows, so this stays at Dashboard.
    openTo->setEnabled(false);
    addTab(pane({section({},
                         {disabledSwitch(QStringLiteral("Launch at login")),
                          disabledSwitch(QStringLiteral("Show menu bar item")),
                          disabledSwitch(QStringLiteral("Confirm before quitting"))},
                         QStringLiteral("App-level preferences are wired in a later step.")),
                 section(QStringLiteral("Startup"), {labelled(QStringLiteral("Open to"), openTo)})}),
           symbolGlyph(QStringLiteral("gearshape")) + QStringLiteral(" General"));

    auto *channel = new QWidget;
    auto *segments = new QHBoxLayout(channel);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default, which makes the two segments one choice; its parent
    // is the channel widget, so it is destroyed along with it.
    auto *group = new QButtonGroup(channel);
    for (const QString &choice : {QStringLiteral("Stable"), QStringLiteral("Beta")}) {
        auto *segment = new QPushButton(choice);
        segment->setCheckable(true);
        segment->setChecked(choice == QStringLiteral("Stable"));
        group->addButton(segment);
        segments->addWidget(segment);
    }
    // Disabling the container disables both segments in it as well, so they need no call of their
    // own.
    channel->setEnabled(false);
    addTab(pane({section({},
                         {disabledSwitch(QStringLiteral("Check for updates automatically")),
                          labelled(QStringLiteral("Update channel"), channel)},
                         QStringLiteral("Quorvel ships the Final Cut extension and broker inside the app, so an app "
                                        "update brings new versions of both. Update delivery is configured in a "
                                        "later step."))}),
           symbolGlyph(QStringLiteral("arrow.triangle.2.circlepath")) + QStringLiteral(" Updates"));

    addTab(pane({section(QStringLiteral("Logging"), {disabledSwitch(QStringLiteral("Verbose broker logging"))}),
                 section(QStringLiteral("Privacy"), {disabledSwitch(QStringLiteral("Share anonymous telemetry"))})}),
           symbolGlyph(QStringLiteral("slider.horizontal.3")) + QStringLiteral(" Advanced"));
}

} // namespace quorvel
