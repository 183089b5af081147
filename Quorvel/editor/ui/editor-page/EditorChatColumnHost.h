#pragma once

#include <QWidget>

#include <functional>

namespace quorvel {

class ChatStore;
class EditorStore;

// The editor page's leading column: the chat column built from the two stores and a way to show a
// toast. Two hosts are equal while they hold the same two store objects; the page rebuilds the
// column only when a new host compares unequal, so the column keeps the toast callback it was
// built with.
class EditorChatColumnHost : public QWidget {
    Q_OBJECT
public:
    using ToastPresenter = std::function<void(const QString &message)>;
    // Builds the chat column's content; an empty factory shows an empty column.
    using ColumnFactory =
        std::function<QWidget *(ChatStore &chatStore, EditorStore &editorStore, ToastPresenter onPresentToast, QWidget *parent)>;

    struct Inputs {
        ChatStore *chatStore = nullptr;
        EditorStore *editorStore = nullptr;
        ToastPresenter onPresentToast;
        // Identity of the stores only: the closure takes no part.
        bool operator==(const Inputs &other) const
        {
            return chatStore == other.chatStore && editorStore == other.editorStore;
        }
    };

    EditorChatColumnHost(Inputs inputs, ColumnFactory factory, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    QWidget *column() const { return m_column; }
    // Takes new inputs; the column is rebuilt only when they compare unequal. Whether it was.
    bool update(Inputs inputs);
    int buildCount() const { return m_buildCount; }

private:
    void build();

    Inputs m_inputs;
    ColumnFactory m_factory;
    QWidget *m_column = nullptr;
    int m_buildCount = 0;
};

} // namespace quorvel
