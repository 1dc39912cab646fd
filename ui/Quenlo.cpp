/*
 * Runs the program's window; the QApplication is built first because no widget can exist without
 * it.
 */
#include <QApplication>

#include "Main.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quenlo");
    TfmPlendor fmPlendor;
    fmPlendor.show();
    return QApplication::exec();
}
