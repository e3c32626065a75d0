#include "app/boothmark_app.h"

#include <QApplication>

int BoothmarkApp::main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}
