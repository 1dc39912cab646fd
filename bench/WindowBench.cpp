// quenlo-bench-window: converts an export through the desktop window, driven without a person,
// so that its time can be set against quenlo-convert's on the same file.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <cstdio>

#include "Main.h"
#include "TGlyphButton.h"
#include "TLabeledEdit.h"

namespace {

// Answers every box at once and remembers the last one.
class TAutoClose : public TDialogs {
public:
    void MessageBox(QWidget*, QMessageBox::Icon, const QString& caption,
                    const QString& text) override {
        Caption = caption;
        Text = text;
    }
    std::optional<QString> Execute(QFileDialog&) override { return std::nullopt; }

    QString Caption;
    QString Text;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quenlo");
    const QStringList args = QApplication::arguments();
    if (args.size() < 4 || args.size() > 5) {
        std::fprintf(stderr, "Usage: quenlo-bench-window INPUT OUTPUT TABLE [DATABASE]\n");
        return 2;
    }
    TAutoClose dialogs;
    TfmPlendor window;
    window.SetDialogs(&dialogs);
    window.show();
    window.lbedRUSMARCFileName->setText(args[1]);
    window.lbedMySQLFileName->setText(args[2]);
    window.lbedTableName->setText(args[3]);
    window.lbedDatabaseName->setText(args.value(4));
    QElapsedTimer run;
    run.start();
    window.bbStart->click();
    // The run alone, without the start of the application: the script sets both against the
    // command line.
    std::printf("%.3f\n", static_cast<double>(run.nsecsElapsed()) / 1e9);
    if (dialogs.Caption != "Готово") {
        std::fprintf(stderr, "quenlo-bench-window: %s: %s\n", qPrintable(dialogs.Caption),
                     qPrintable(dialogs.Text));
        return 1;
    }
    return 0;
}
