/*
 * Shows the load window and runs the event loop until the program ends, handing the window a
 * runner factory and its settings.
 */
#include <QApplication>
#include <QIcon>
#include <memory>

#include "LoadRunner.h"
#include "LoadWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quenlo load");
    QApplication::setOrganizationName("Quenlo");
    // The icon the package installs beside the converter window's.
    QApplication::setWindowIcon(QIcon::fromTheme("quenlo"));
    // Declared after application, so it is destroyed first; a widget must not outlive the
    // QApplication.
    TLoadWindow window(
        [](TLoadWindow::TPost post) {
            return std::make_unique<TLoadLibraryRunner>(std::move(post));
        },
        std::make_unique<TQtLoadSettings>());
    window.show();
    return QApplication::exec();
}
