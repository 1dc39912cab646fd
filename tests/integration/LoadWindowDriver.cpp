// quenlo-load-window-driver: the loading window over the real load, driven without a person on
// Qt's offscreen platform. It fills the fields from its options, clicks "Загрузить" (or
// "Сохранить сценарий…", or "Проверить"), and prints what the window then shows: its boxes, its
// outcome line and its report list, one line each. It exits 0 when the run ended well, 1 when it
// failed or was stopped. The password comes from the environment, never the command line.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "LoadRunner.h"
#include "LoadWindow.h"

namespace {

// Prints each box as it comes and answers it at once; the script's dialog gets the file given.
class TPrintedDialogs : public TLoadDialogs {
public:
    void MessageBox(QWidget*, QMessageBox::Icon icon, const QString&,
                    const QString& text) override {
        const char* kind = icon == QMessageBox::Critical  ? "error"
                           : icon == QMessageBox::Warning ? "warning"
                                                          : "information";
        std::printf("box %s: %s\n", kind, qPrintable(QString(text).replace('\n', "\\n")));
    }
    bool Ask(QWidget*, const QString&, const QString& question) override {
        std::printf("asked: %s\n", qPrintable(question));
        return true;
    }
    std::optional<QString> Execute(QFileDialog&) override { return Script; }

    std::optional<QString> Script;
};

// Nothing is kept between runs of the driver.
class TNoSettings : public TLoadSettings {
public:
    std::optional<std::string> Read(std::string_view) override { return std::nullopt; }
    void Write(std::string_view, const std::string&) override {}
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("export", "the RUSMARC export");
    const QList<QCommandLineOption> options{
        {"server", "Сервер:", "host"},
        {"port", "Порт:", "port"},
        {"user", "Пользователь:", "user"},
        {"ca", "TLS with this CA file", "file"},
        {"database", "База данных:", "name"},
        {"table", "Таблица:", "name"},
        {"charset", "a set of Кодировка:; auto unless given", "name"},
        {"create-table", "Создать таблицу, если её нет"},
        {"skip", "Пропускать неверные записи в файл:", "file"},
        {"join", "Объединять повторяющиеся поля через:", "separator"},
        {"script", "Сохранить сценарий… into this file instead of loading", "file"},
        {"check", "Проверить instead of loading"},
        {"stop-after", "click Остановить this many milliseconds into the run", "ms"},
        {"close-after", "close the window this many milliseconds into the run", "ms"},
    };
    parser.addOptions(options);
    parser.addHelpOption();
    parser.process(application);
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }

    TPrintedDialogs dialogs;
    // The report that ends the run ends the driver in the same turn of the event loop, as a
    // person who reads the outcome does not wait for the window's next redraw.
    TLoadWindow* driven = nullptr;
    const auto quitOnceEnded = [&driven] {
        if (driven != nullptr && !driven->Rules().Running()) {
            QApplication::quit();
        }
    };
    TLoadWindow window(
        [&quitOnceEnded](TLoadWindow::TPost post) {
            return std::make_unique<TLoadLibraryRunner>(
                [post = std::move(post), &quitOnceEnded](std::function<void()> report) {
                    post([report = std::move(report), &quitOnceEnded] {
                        report();
                        quitOnceEnded();
                    });
                });
        },
        std::make_unique<TNoSettings>());
    driven = &window;
    window.SetDialogs(&dialogs);
    const auto edit = [&window](TLoadControl control, const QString& text) {
        qobject_cast<QLineEdit*>(window.Control(control))->setText(text);
    };
    const auto check = [&window](TLoadControl control) {
        qobject_cast<QCheckBox*>(window.Control(control))->setChecked(true);
    };
    edit(TLoadControl::ExportFile, parser.positionalArguments().constFirst());
    if (parser.isSet("charset")) {
        qobject_cast<QComboBox*>(window.Control(TLoadControl::Charset))
            ->setCurrentText(parser.value("charset"));
    }
    for (const auto& [option, control] :
         {std::pair{"server", TLoadControl::Server}, std::pair{"port", TLoadControl::Port},
          std::pair{"user", TLoadControl::User}, std::pair{"database", TLoadControl::Database},
          std::pair{"table", TLoadControl::Table}}) {
        if (parser.isSet(option)) {
            edit(control, parser.value(option));
        }
    }
    edit(TLoadControl::Password, qEnvironmentVariable("QUENLO_PASSWORD"));
    if (parser.isSet("ca")) {
        check(TLoadControl::Tls);
        edit(TLoadControl::CaFile, parser.value("ca"));
    }
    if (parser.isSet("create-table")) {
        check(TLoadControl::CreateTable);
    }
    if (parser.isSet("skip")) {
        check(TLoadControl::SkipRejects);
        edit(TLoadControl::RejectsFile, parser.value("skip"));
    }
    if (parser.isSet("join")) {
        check(TLoadControl::JoinRepeated);
        edit(TLoadControl::Separator, parser.value("join"));
    }
    if (parser.isSet("script")) {
        dialogs.Script = parser.value("script");
    }
    window.show();

    QElapsedTimer sinceStop;
    if (parser.isSet("stop-after")) {
        QTimer::singleShot(parser.value("stop-after").toInt(), &window, [&] {
            sinceStop.start();
            qobject_cast<QPushButton*>(window.Control(TLoadControl::Stop))->click();
        });
    }
    if (parser.isSet("close-after")) {
        QTimer::singleShot(parser.value("close-after").toInt(), &window, [&] {
            sinceStop.start();
            window.close();
        });
    }
    const TLoadControl button = parser.isSet("check")    ? TLoadControl::Check
                                : parser.isSet("script") ? TLoadControl::SaveScript
                                                         : TLoadControl::Load;
    QTimer::singleShot(0, &window, [&] {
        qobject_cast<QPushButton*>(window.Control(button))->click();
        // A field refused before the run, or a run that could not start, posts nothing.
        quitOnceEnded();
    });
    QApplication::exec();

    if (sinceStop.isValid()) {
        std::printf("stopped in: %.3f s\n", static_cast<double>(sinceStop.elapsed()) / 1000);
    }
    std::printf("outcome: %s\n", qPrintable(window.OutcomeLine()->text()));
    const QString report = window.ReportList()->toPlainText();
    for (const QString& line : report.split('\n', Qt::SkipEmptyParts)) {
        std::printf("report: %s\n", qPrintable(line));
    }
    return window.Rules().State() == TLoadState::Done ? 0 : 1;
}
