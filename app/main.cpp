#include "Application.h"
#include "DesktopSession.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    std::vector<char *> arguments = withWindowSystem(argc, argv);
    int count = int(arguments.size()) - 1;
    QApplication app(count, arguments.data());
    return runRemote(app);
}
