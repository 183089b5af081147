#pragma once

// What the chat view hands to whichever stage layout is on screen: three sheet flags, the
// library picker, and the transcript, composer and files pane it builds for a stage. The bridge
// owns nothing; its bindings point at the chat view's state.

#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"
#include "shared/ui-kit/Binding.h"

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

// The kit's two-way binding, under the name the panel's views use.
template <class T> using FCPBinding = Binding<T>;

// Reads the user's choice, else the stage default; writing stores the choice.
FCPBinding<bool> expansionBinding(FCPBinding<std::optional<bool>> userOverride, bool stageDefault);

struct FCPChromeBridge {
    FCPBinding<bool> isSkillsPresented;
    FCPBinding<bool> isSettingsPresented;
    FCPBinding<bool> isDiagnosticsPresented;
    std::function<void()> onPickLibrary;
    // Widgets have one owner, so views travel as functions that make them.
    std::function<QWidget *()> libraryPicker;
    std::function<QWidget *()> diagnostics;
    std::function<QWidget *(FCPLayoutStage)> transcript;
    std::function<QWidget *(FCPLayoutStage)> composer;
    // Present exactly while the files pane is selected.
    std::function<QWidget *()> filesView;
};

} // namespace quorvel
