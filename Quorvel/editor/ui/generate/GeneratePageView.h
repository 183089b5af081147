#pragma once

#include <QWidget>

namespace quorvel {

class AppButton;
class GenerateInputsView;
class GenerateJobRunner;
class GenerateJobsView;
class GenerateStore;
class GenerateToolListView;

// The generate page: the tool families on the left, the chosen tool's mode and inputs with the
// generate button in the middle, the generations on the right. Generating and cancelling go
// through the runner; without one the button is disabled.
class GeneratePageView : public QWidget {
    Q_OBJECT
public:
    GeneratePageView(GenerateStore &store, GenerateJobRunner *runner, QWidget *parent = nullptr);

    GenerateToolListView *toolList() const { return m_tools; }
    GenerateInputsView *inputs() const { return m_inputs; }
    GenerateJobsView *jobs() const { return m_jobs; }
    AppButton *generateButton() const { return m_generate; }

private:
    GenerateStore &m_store;
    GenerateJobRunner *m_runner;
    GenerateToolListView *m_tools = nullptr;
    GenerateInputsView *m_inputs = nullptr;
    GenerateJobsView *m_jobs = nullptr;
    AppButton *m_generate = nullptr;
};

} // namespace quorvel
