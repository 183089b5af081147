#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace quorvel {

class GenerateStore;

// The page's generations, newest first: per job its mode, its status or progress (with the
// latest progress text), its error, and for a finished job its result, an image shown as a
// thumbnail. A queued or running job has a cancel button, which calls `cancel` with its id.
class GenerateJobsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int thumbnailEdge = 96;

    GenerateJobsView(GenerateStore &store, std::function<void(const QUuid &)> cancel, QWidget *parent = nullptr);

    int rowCount() const;

private:
    void rebuild();

    GenerateStore &m_store;
    std::function<void(const QUuid &)> m_cancel;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace quorvel
