#include "desktop/Application.h"
#include "desktop/DesktopSession.h"

#include <QApplication>

#include <optional>

int main(int argc, char *argv[])
{
    std::vector<char *> arguments = withWindowSystem(argc, argv);
    int count = int(arguments.size()) - 1;
    std::optional<WindowSystemGuard> guard(std::in_place);
    QApplication app(count, arguments.data());
    guard.reset();
    return runRemote(app);
}
