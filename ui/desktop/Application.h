#pragma once

#include <memory>

class QApplication;
class TForm1;

// The program's start: application title and icon, a file-size limit
// that fails writes instead of ending the program, a click on a window a
// modal one blocks bringing the modal one forward; then the main window.
// An error while the window is made is shown, and there is no window.
void setUpApplication(QApplication &app);
std::unique_ptr<TForm1> createMainWindow();

// All of the above, then the event loop until the main window closes (or,
// without one, the error's box).
// Ends the process there and then while a host-name lookup still runs: it
// cannot be cancelled, and the application's end would wait for it.
int runRemote(QApplication &app);
