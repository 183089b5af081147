/*
 * Shows a time-based estimate while a project opens and carries the user's cancel to the host. A
 * repeating timer adds a fixed step to the elapsed time, and render turns that time into the bar
 * and the percentage; showing the sheet starts the count from zero and hiding it stops the timer.
 * The close button and Escape share one cancel, a coroutine in the sheet's task scope: it cancels
 * the open, waits until the current project is cleared, and only then ends the opening and hides
 * the sheet.
 */
#include "Quorvel/editor/ui/project-sheets/ProjectOpeningSheet.h"

#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"

#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace Widgets = ProjectSheetWidgets;

ProjectOpeningSheet::ProjectOpeningSheet(ProjectOpeningHost *host, QString projectName, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_projectName(std::move(projectName))
    , m_progressTimer(new QTimer(this))
    , m_cancelButton(new QPushButton(symbolGlyph(QStringLiteral("xmark.circle.fill"))))
    , m_bar(new QProgressBar)
    , m_percent(Widgets::label(QString(), TextStyle::footnote, Widgets::secondary()))
{
    Widgets::styleSheetWindow(this, 420);
    QVBoxLayout *column = Widgets::sheetColumn(this);
    connect(m_cancelButton, &QPushButton::clicked, this, &ProjectOpeningSheet::cancel);
    column->addLayout(Widgets::titledHeader(QStringLiteral("Opening Project"), QStringLiteral("Loading your project files and assets."),
                                            m_cancelButton));
    auto *progress = new QVBoxLayout;
    progress->setSpacing(8);
    auto *opening = new QHBoxLayout;
    opening->setSpacing(8);
    opening->addWidget(new SpinnerView(Widgets::smallSpinnerDiameter, Widgets::secondary()));
    QLabel *name = Widgets::label(QStringLiteral("Opening ") + m_projectName + QChar(0x2026), TextStyle::footnote,
                                  Widgets::secondary());
    name->setObjectName(QStringLiteral("openingName"));
    opening->addWidget(name, 1);
    progress->addLayout(opening);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    // A thousand steps move the bar by tenths of a percent; render scales by the same 1000, so the
    // two must change together.
    m_bar->setRange(0, 1000);
    Widgets::styleLinearProgress(m_bar);
    bar->addWidget(m_bar, 1);
    m_percent->setObjectName(QStringLiteral("percentText"));
    bar->addWidget(m_percent);
    progress->addLayout(bar);
    column->addLayout(progress);
    m_progressTimer->setInterval(int(tickInterval * 1000));
    connect(m_progressTimer, &QTimer::timeout, this, &ProjectOpeningSheet::tick);
    render();
}

// The part still missing halves with each half-life: 20 s gives 0.5, 40 s gives 0.75 and 60 s
// gives 0.875.
double ProjectOpeningSheet::estimate(double elapsedSeconds) { return 1.0 - std::exp2(-elapsedSeconds / halfLifeSeconds); }

// The cap takes hold after about 133 s; without it the rounded bar value would in time reach 1000
// and look finished.
double ProjectOpeningSheet::barValue(double elapsedSeconds) { return std::min(estimate(elapsedSeconds), 0.99); }

QString ProjectOpeningSheet::percentText(double elapsedSeconds)
{
    const double p = estimate(elapsedSeconds);
    // Truncated, not rounded, so the text never runs ahead of the estimate: 10 s gives 0.2929,
    // shown as 29%.
    const int percent = p > 0.99 ? 99 : int(std::trunc(p * 100));
    return QString::number(percent) + QLatin1Char('%');
}

bool ProjectOpeningSheet::isCounting() const { return m_progressTimer->isActive(); }

void ProjectOpeningSheet::tick()
{
    // Time is counted in ticks and not read from a clock, so a direct call moves the estimate
    // exactly as the timer does.
    m_elapsedSeconds += tickInterval;
    render();
}

QString ProjectOpeningSheet::shownPercentText() const { return m_percent->text(); }

void ProjectOpeningSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; they must not start the count over.
    if (event->spontaneous())
        return;
    m_elapsedSeconds = 0;
    m_progressTimer->start();
    render();
}

void ProjectOpeningSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_progressTimer->stop();
}

void ProjectOpeningSheet::keyPressEvent(QKeyEvent *event)
{
    if (Widgets::isPlainEscape(event)) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProjectOpeningSheet::cancel()
{
    m_tasks.start([this] { return runCancel(); });
}

QCoro::Task<> ProjectOpeningSheet::runCancel()
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("ProjectOpeningSheet"),
                          QStringLiteral("User cancelled project open for '%1'").arg(m_projectName));
    // Stopped first, so the estimate stands still while the clearing below is awaited.
    m_progressTimer->stop();
    if (!m_host)
        co_return;
    m_host->cancelProjectOpenTask();
    // The ID has to be read before the host clears it, because it names the entry to remove.
    if (const std::optional<QUuid> opening = m_host->projectOpeningProjectID())
        m_host->removeOpeningProjectID(*opening);
    m_host->clearProjectOpeningProjectID();
    QCoro::Task<> clearing = unlessCancelled(m_host->clearCurrentProject(), m_tasks.token());
    co_await std::move(clearing);
    // When the scope was cancelled during the wait, the host, the signal and the widget are all
    // left alone.
    if (m_tasks.token().isCancelled())
        co_return;
    // The host ends the opening before the signal goes out, so directly connected receivers of
    // dismissed find it already over.
    m_host->endProjectOpening();
    emit dismissed();
    hide();
}

void ProjectOpeningSheet::render()
{
    m_bar->setValue(int(std::lround(barValue(m_elapsedSeconds) * 1000)));
    m_percent->setText(percentText(m_elapsedSeconds));
}

} // namespace quorvel
