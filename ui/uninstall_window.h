#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace rk {

// The uninstall window, 300 x 100, without owner: a ticked check box and Next. Next opens the
// maker's uninstall page while the box is ticked and closes the window; the close box closes it
// without opening anything.
std::unique_ptr<QDialog> MakeUninstallWindow();

// Shows the uninstall window centred on the primary screen until it is closed.
void RunUninstallWindow();

// The uninstall mode of the command line: starts the toolkit with `programName` only, runs the
// uninstall window and returns the exit code (0). Reads and writes no preferences. SIGTERM,
// SIGINT and SIGHUP close the window as its close box does.
int RunUninstallMode(const std::string& programName);

}  // namespace rk
