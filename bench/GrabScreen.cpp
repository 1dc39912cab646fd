// quenlo-grab-screen: saves what an X display shows, cut to the part that differs from the
// screen's background, as a PNG. Used to take the window's picture for the documentation.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: quenlo-grab-screen FILE.png\n");
        return 2;
    }
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRgb background = screen.pixel(0, 0);
    QRect used;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixel(x, y) != background) {
                used |= QRect(x, y, 1, 1);
            }
        }
    }
    if (used.isEmpty() || !screen.copy(used).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "quenlo-grab-screen: nothing to save\n");
        return 1;
    }
    return 0;
}
