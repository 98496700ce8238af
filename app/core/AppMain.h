#pragma once

#include <functional>

// Exit code of the event loop that asks for a fresh instance (language change).
constexpr int kRestartExitCode = 777;

// Embeds the application's resources (pictures, style sheets, catalogs).
void initAppResources();
// Type names that travel through queued signals and variants.
void registerAppMetaTypes();

// The program: start-up, event loop and the restart road. afterInit runs once
// the main window is shown (probes in tests use it; main passes none).
int zkMain(int argc, char *argv[], const std::function<void()> &afterInit = {});
