#include "DisplayForWindows.h"

#include "TestServers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace rig
{
bool haveDisplayForWindows()
{
    static std::optional<XvfbServer> server;
    static const bool displaySet = []
    {
        // The framework makes Xlib thread-safe and installs its X error handlers only in an
        // application, as the real program is; without them the first harmless error from a
        // server without a window manager ends the process.
        if (juce::JUCEApplicationBase::createInstance == nullptr)
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
            { return nullptr; };

        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            return true;

        server.emplace();
        return server->isRunning() && ::setenv ("DISPLAY", server->display().c_str(), 1) == 0;
    }();

    return displaySet && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void dismissModalComponents()
{
    while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        modal->exitModalState (0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace rig
