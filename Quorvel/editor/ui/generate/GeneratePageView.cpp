/*
 * Lays out the three columns of the page and connects them to the store and the runner. The
 * columns don't call one another: each gets the same store, and a choice made in one reaches the
 * others through the store's changed signal. Starting and cancelling jobs are passed to the
 * runner, while the validation message comes back by way of the store.
 */
#include "Quorvel/editor/ui/generate/GeneratePageView.h"

#include "Quorvel/editor/services/generate/GenerateJobRunner.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "Quorvel/editor/ui/generate/GenerateInputsView.h"
#include "Quorvel/editor/ui/generate/GenerateJobsView.h"
#include "Quorvel/editor/ui/generate/GenerateToolListView.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int pageToolColumnWidth = 200;
constexpr int pageInputsColumnWidth = 320;

// The area takes ownership of the content. With resizing on, the content follows the area's width
// instead of keeping its own size.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

} // namespace

GeneratePageView::GeneratePageView(GenerateStore &store, GenerateJobRunner *runner, QWidget *parent)
    : QWidget(parent), m_store(store), m_runner(runner)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::background));
    palette.setColor(QPalette::WindowText, Theme::color(Theme::Colors::textPrimary));
    setPalette(palette);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(Theme::Spacing::page), int(Theme::Spacing::page), int(Theme::Spacing::page), int(Theme::Spacing::page));
    layout->setSpacing(int(Theme::Spacing::xl));

    m_tools = new GenerateToolListView(store, this);
    m_tools->setFixedWidth(pageToolColumnWidth);
    layout->addWidget(m_tools);

    auto *middle = new QWidget(this);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    m_inputs = new GenerateInputsView(store, middle);
    auto *message = new QLabel(middle);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::color(Theme::Colors::warning).name()));
    // The request is put together from the store at the moment of the click, so it carries the
    // inputs as they stand then.
    m_generate = new AppButton(tr("Generate"), QStringLiteral("sparkles"), AppButtonKind::primary, AppButtonSize::large, true, [this] {
        if (m_runner)
            m_runner->startJob(GenerateRunRequest::fromStore(m_store, m_store.jobs().size()));
    });
    // Set once here, since the runner is fixed for the page's life. The page keeps a plain pointer
    // and doesn't own the runner, which must outlive it.
    m_generate->setEnabled(runner != nullptr);
    middleLayout->addWidget(new Card(tr("Inputs"), std::nullopt, std::nullopt, Theme::color(Theme::Colors::accent), Theme::Spacing::lg,
                                     false, m_inputs, nullptr, middle));
    middleLayout->addWidget(message);
    middleLayout->addWidget(m_generate);
    middleLayout->addStretch();
    middle->setFixedWidth(pageInputsColumnWidth);
    layout->addWidget(middle);

    m_jobs = new GenerateJobsView(store, [this](const QUuid &id) {
        if (m_runner)
            m_runner->cancelJob(id);
    }, this);
    // The other two columns have fixed widths, so the stretch of 1 gives this one the remaining
    // space.
    layout->addWidget(scrolling(m_jobs, this), 1);

    // Without a message the text becomes empty, which clears an earlier one.
    auto showMessage = [this, message] { message->setText(m_store.validationMessage().value_or(QString())); };
    connect(&store, &GenerateStore::changed, this, [showMessage](GenerateStore::Field field) {
        if (field == GenerateStore::Field::validationMessage)
            showMessage();
    });
    // The signal reports later changes only, so a message already in the store is shown here.
    showMessage();
}

} // namespace quorvel
