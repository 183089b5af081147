/*
 * Builds the sheet that names the edited draft, and turns that name and the draft data into a
 * stored project. The confirm button and the Return key both lead to save(), which takes the name,
 * marks the sheet busy and starts runSave() in the task scope. That coroutine has projectToStore()
 * assemble the project, hands it to the model and closes the sheet afterwards. The name text and
 * the saving flag together decide whether the confirm button is enabled, and render() has to run
 * after either changes.
 */
#include "Quorvel/editor/ui/project-sheets/SaveProjectSheet.h"

#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"

#include "shared/timeline-model/TrackRowModel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel {

namespace Widgets = ProjectSheetWidgets;

// The initializers of the name field and confirm button read m_existing, since the parameter has
// been moved from by then. This relies on m_existing being declared before them in the class.
SaveProjectSheet::SaveProjectSheet(ProjectSheetsModel *model, std::optional<Project> existingProject, DraftData draftData,
                                   QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_existing(std::move(existingProject))
    , m_draft(std::move(draftData))
    , m_nameField(new QLineEdit(m_existing ? m_existing->draft.displayName() : QString()))
    , m_confirmButton(Widgets::button(m_existing ? QStringLiteral("Update") : QStringLiteral("Save"), true))
    , m_cancelButton(Widgets::button(QStringLiteral("Cancel")))
{
    Widgets::styleSheetWindow(this, 400);
    setFixedWidth(400);
    QVBoxLayout *column = Widgets::sheetColumn(this);
    QLabel *title = Widgets::label(m_existing ? QStringLiteral("Update Project") : QStringLiteral("Save Project"),
                                   TextStyle::headline);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_nameField->setPlaceholderText(QStringLiteral("Project Name"));
    connect(m_nameField, &QLineEdit::textChanged, this, &SaveProjectSheet::render);
    column->addWidget(m_nameField);
    auto *info = new QHBoxLayout;
    info->addWidget(Widgets::label(Widgets::durationText(m_draft.duration), TextStyle::caption, Widgets::secondary()));
    info->addStretch(1);
    info->addWidget(Widgets::label(Widgets::formatText(m_draft.width, m_draft.height, m_draft.fps), TextStyle::caption,
                                   Widgets::secondary()));
    column->addLayout(info);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancelButton, &QPushButton::clicked, this, &SaveProjectSheet::dismiss);
    buttons->addWidget(m_cancelButton);
    connect(m_confirmButton, &QPushButton::clicked, this, &SaveProjectSheet::save);
    buttons->addWidget(m_confirmButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The name field got its text before textChanged was connected, so the button's first state
    // has to be set here: enabled for an update with a usable name, disabled for an empty field.
    render();
}

// Stores nothing itself. Without an existing project it makes a new one with a fresh draft;
// otherwise it copies the existing one and replaces the name, timeline, format and duration, so
// fields not assigned here keep their stored values.
Project SaveProjectSheet::projectToStore(const QString &name) const
{
    if (!m_existing) {
        Project project = Project::newEmpty(name);
        Draft draft;
        draft.id = QUuid::createUuid();
        draft.name = name;
        draft.createdAt = QDateTime::currentDateTimeUtc();
        // Copied rather than read from the clock again, so a new draft starts with equal creation
        // and modification times.
        draft.modifiedAt = draft.createdAt;
        draft.width = m_draft.width;
        draft.height = m_draft.height;
        draft.fps = m_draft.fps;
        draft.duration = m_draft.duration;
        draft.timeline = TrackRowModel::groupSegmentsIntoTracks(m_draft.segments, m_draft.assets, {}, {});
        project.draft = std::move(draft);
        return project;
    }
    Project project = *m_existing;
    // The live draft is preferred because its tracks may have changed since the sheet received its
    // project. It serves just as the source of layer metadata; the draft stored in the sheet's
    // project stands in when the model is gone or has none.
    std::optional<Draft> reference = m_model ? m_model->currentDraftIncludingEditorState() : std::nullopt;
    if (!reference)
        reference = m_existing->draft;
    // Tracks that keep their type and name keep their stacking and volume.
    const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(reference->timeline.tracks);
    project.draft.name = name;
    project.draft.timeline =
        TrackRowModel::groupSegmentsIntoTracks(m_draft.segments, m_draft.assets, layers.zIndexByLayer, layers.volumeByLayer);
    project.draft.width = m_draft.width;
    project.draft.height = m_draft.height;
    project.draft.fps = m_draft.fps;
    project.draft.duration = m_draft.duration;
    return project;
}

void SaveProjectSheet::save()
{
    // The conditions are checked again here because Return reaches this method without passing
    // through the button. A second Return during a save stops at m_isSaving, so one save runs at a
    // time.
    const QString name = Widgets::trimmedName(m_nameField->text());
    if (name.isEmpty() || m_isSaving || !m_model)
        return;
    m_isSaving = true;
    render();
    m_tasks.start([this, name] { return runSave(name); });
}

QCoro::Task<> SaveProjectSheet::runSave(QString name)
{
    // The save is the model's: a sheet closed meanwhile stops waiting, the save goes on.
    QCoro::Task<> saving = unlessCancelled(m_model->updateAndSave(projectToStore(name)), m_tasks.token());
    co_await std::move(saving);
    // After a cancelled wait the sheet's state is left alone; the fields and widgets are touched
    // again just when the wait ran to its end.
    if (m_tasks.token().isCancelled())
        co_return;
    m_isSaving = false;
    render();
    dismiss();
}

void SaveProjectSheet::keyPressEvent(QKeyEvent *event)
{
    if (Widgets::isPlainEscape(event)) {
        dismiss();
        return;
    }
    // Return is the sheet's default action wherever the focus is (the name field passes it on):
    // it confirms, as the confirm button does when it may.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter on the keypad carries the keypad modifier, which is masked out above so that both
        // keys confirm. Return with Ctrl or Shift held goes on to QWidget.
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SaveProjectSheet::dismiss()
{
    // The sheet is still visible while the slots run, and hide() follows on the same object, so a
    // directly connected slot must not delete the sheet on the spot.
    emit dismissed();
    hide();
}

void SaveProjectSheet::render()
{
    m_confirmButton->setEnabled(!Widgets::trimmedName(m_nameField->text()).isEmpty() && !m_isSaving);
}

} // namespace quorvel
