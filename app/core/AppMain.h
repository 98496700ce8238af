#pragma once

#include <functional>

namespace ZKTW {
class ZKApplication;
}

// Exit code of the event loop that asks for a fresh instance (language change).
constexpr int kRestartExitCode = 777;

// Embeds the application's resources (pictures, style sheets, catalogs).
void initAppResources();
// Type names that travel through queued signals and variants.
void registerAppMetaTypes();

// The program: start-up, event loop and the restart road. beforeInit runs on the application
// object before its start-up (the composition root wires the device plug-in in there);
// afterInit runs once the main window is shown (probes in tests use it).
int zkMain(int argc, char *argv[], const std::function<void()> &afterInit = {},
           const std::function<void(ZKTW::ZKApplication *)> &beforeInit = {});
