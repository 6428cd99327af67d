#include <QApplication>

#include "Vistrel.h"
#include "objbase.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv, QT_VERSION);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    {
        Vistrel window(nullptr, Qt::WindowFlags());
        window.showMaximized();
        result = app.exec();
    }
    // The window, and any capture device it still held, is gone before COM.
    CoUninitialize();
    return result;
}
