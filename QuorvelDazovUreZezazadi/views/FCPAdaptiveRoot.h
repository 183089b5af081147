#pragma once

// The root of the panel's working layout: measures the room Final Cut gives the panel, picks the
// mini, floor or full arrangement (or the notice when it is too narrow), keeps arrangements at
// least 560 points high by scrolling a shorter panel, and turns the chat view's accordion
// overrides into the expansion bindings of the floor and full stages.

#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>


namespace quorvel {

class QuorvelDazovUreZezazadiModel;

// Shown instead of any arrangement when the panel is too narrow to chat in.
class FCPBelowFloorNotice : public QWidget {
    Q_OBJECT
public:
    explicit FCPBelowFloorNotice(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The accordion expansion a floor or full stage reads and writes; none in the mini stage.
struct FCPStageExpansions {
    std::optional<FCPBinding<bool>> chatsExpanded;
    std::optional<FCPBinding<bool>> assetsExpanded;
};

class FCPAdaptiveRoot : public QWidget {
    Q_OBJECT
public:
    // Makes the arrangement of a stage; by default the mini, floor or full layout.
    using StageLayoutFactory = std::function<QWidget *(QuorvelDazovUreZezazadiModel *, const FCPChromeBridge &,
                                                       FCPLayoutStage, const FCPStageExpansions &)>;

    FCPAdaptiveRoot(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge,
                    FCPBinding<std::optional<bool>> chatsOverride, FCPBinding<std::optional<bool>> assetsOverride,
                    QWidget *parent = nullptr);

    void setStageLayoutFactory(StageLayoutFactory factory);
    // A re-evaluated chat view hands over a new bridge; the arrangement is made again from it.
    void setBridge(FCPChromeBridge bridge);

    // What is shown now: the notice or a stage; its widget and whether a scroll view holds it.
    std::optional<FCPStageChoice> choice() const { return m_choice; }
    QWidget *arrangement() const { return m_arrangement; }
    QScrollArea *scrollView() const { return m_scroll; }
    FCPStageExpansions expansions() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void arrange(bool rebuild);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPChromeBridge m_bridge;
    FCPBinding<std::optional<bool>> m_chatsOverride;
    FCPBinding<std::optional<bool>> m_assetsOverride;
    StageLayoutFactory m_factory;
    std::optional<FCPStageChoice> m_choice;
    QPointer<QWidget> m_arrangement;
    QPointer<QScrollArea> m_scroll;
};

} // namespace quorvel
