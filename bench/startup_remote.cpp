// The remote's own start-up path, ending at the main window's first paint:
// prints the monotonic time of that paint (ns) and the peak RSS (KiB).
#include "StartupProbe.h"
#include "desktop/Application.h"
#include "desktop/Placement.h"
#include "forms/Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);
    const std::unique_ptr<TForm1> form = createMainWindow();
    if (!form)
        return 1;
    StartupProbe probe(form.get());
    showPlaced(form.get());
    return app.exec();
}
