// quenlo-grab-load-window: draws the loading window after a load, on Qt's offscreen platform, and
// saves it as a PNG for the documentation. The load is played to the window's rules as a runner
// would report it, so the picture shows the figures, the outcome and two refusals.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "LoadWindow.h"

namespace {

// Starts nothing: the reports come from main.
class TPlayedRunner : public TLoadRunner {
public:
    void Check(const TLoadRequest&, TLoadEvents&) override {}
    void Load(const TLoadRequest&, TLoadEvents&) override {}
    void SaveScript(const TLoadRequest&, TLoadEvents&) override {}
    void Stop() override {}
};

// Keeps nothing.
class TNoSettings : public TLoadSettings {
public:
    std::optional<std::string> Read(std::string_view) override { return std::nullopt; }
    void Write(std::string_view, const std::string&) override {}
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: quenlo-grab-load-window FILE.png\n");
        return 2;
    }
    TLoadWindow window([](const TLoadWindow::TPost&) { return std::make_unique<TPlayedRunner>(); },
                       std::make_unique<TNoSettings>());
    const auto edit = [&window](TLoadControl control, const char* text) {
        qobject_cast<QLineEdit*>(window.Control(control))->setText(QString::fromUtf8(text));
    };
    const auto check = [&window](TLoadControl control) {
        qobject_cast<QCheckBox*>(window.Control(control))->setChecked(true);
    };
    edit(TLoadControl::ExportFile, "/home/reader/Выгрузки/catalogue-2026.txt");
    qobject_cast<QComboBox*>(window.Control(TLoadControl::Charset))->setCurrentIndex(0);
    edit(TLoadControl::Server, "db.library.local");
    edit(TLoadControl::User, "loader");
    edit(TLoadControl::Password, "password");
    check(TLoadControl::Tls);
    edit(TLoadControl::CaFile, "/home/reader/Сертификаты/library-ca.pem");
    edit(TLoadControl::Database, "library");
    edit(TLoadControl::Table, "books");
    check(TLoadControl::CreateTable);
    check(TLoadControl::SkipRejects);
    edit(TLoadControl::RejectsFile, "/home/reader/Выгрузки/rejects.txt");
    window.show();
    qobject_cast<QPushButton*>(window.Control(TLoadControl::Load))->click();
    const std::string file = "/home/reader/Выгрузки/catalogue-2026.txt";
    TLoadRules& rules = window.Rules();
    rules.Progress({48213, 61'300'000, std::chrono::milliseconds(4100)});
    rules.Refused({file, 10417, 812, "Data too long for column 'isbn' at row 1"});
    rules.Refused(
        {file, 90233, 7051, "Incorrect integer value: 'MMXX' for column 'year' at row 1"});
    rules.Finished({48211, 2, std::chrono::milliseconds(4100)});
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "quenlo-grab-load-window: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
