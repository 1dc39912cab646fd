// The loading window drawn with Qt, on the offscreen platform, over a fake load that runs on a
// thread of its own and posts its reports as the real one does: the controls in Tab order, the
// mnemonics, Enter and Esc, closing during a run, and the settings on disk without the password.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "LoadWindow.h"

using TControl = TLoadControl;
// Lets QVariant hold the control enum, which QTest::addColumn and QFETCH need for the data-driven
// tests below. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TLoadControl)

namespace {

// The view carries its own length and need not end in a zero byte, so the size is passed along and
// the bytes are read as UTF-8.
QString QText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A load that runs on its own thread: it reports figures every millisecond until it is stopped
// (then it ends as stopped) or, when FinishAfter is set, until that many records, then the
// refusals it was given and the end.
class TFakeRunner : public TLoadRunner {
public:
    explicit TFakeRunner(TLoadWindow::TPost post) : FPost(std::move(post)) {}
    // Destroying a std::thread that is still joinable calls std::terminate, and the worker uses
    // this object's members, so the run is ended and waited for here. Tests may therefore drop the
    // window in the middle of a run.
    ~TFakeRunner() override { Join(); }
    // The worker captures this, so a copy or a move would leave it pointing at the wrong object.
    TFakeRunner(const TFakeRunner&) = delete;
    TFakeRunner& operator=(const TFakeRunner&) = delete;

    void Check(const TLoadRequest& request, TLoadEvents& events) override {
        Start("Check", request, events);
    }
    void Load(const TLoadRequest& request, TLoadEvents& events) override {
        Start("Load", request, events);
    }
    void SaveScript(const TLoadRequest& request, TLoadEvents& events) override {
        Start("SaveScript", request, events);
    }
    // Raises the flag and returns without waiting; the worker sees it on its next pass and posts
    // the end as stopped. Stops counts only calls made through here, as Join sets the flag
    // directly.
    void Stop() override {
        ++Stops;
        FStop = true;
    }

    QStringList Calls;
    std::vector<TLoadRequest> Requests;
    int Stops = 0;
    // Records are counted from 1, so -1 matches none of them and the run lasts until it is
    // stopped.
    int FinishAfter = -1;
    std::vector<TLoadRefusal> Refusals;
    // Becomes true when the posted end is delivered, not when the worker leaves its loop, and just
    // before the window hears of that end.
    std::atomic<bool> Ended{false};

private:
    // The flag goes up before the wait, or a run without FinishAfter would be waited for forever.
    // Before the first run there is no thread, and joining then would throw.
    void Join() {
        FStop = true;
        if (FWorker.joinable()) {
            FWorker.join();
        }
    }
    void Start(const char* call, const TLoadRequest& request, TLoadEvents& events) {
        // The previous worker must be gone first: assigning to a joinable std::thread terminates
        // the program, and lowering FStop under a live worker could let it run on.
        Join();
        Calls << call;
        Requests.push_back(request);
        // Lowered after Join, which raised it; otherwise the new run would end as stopped at its
        // first record.
        FStop = false;
        Ended = false;
        // FinishAfter and the refusals are copied into the thread, so a test has to set them
        // before it starts the run; later changes wait for the next one. The events are held by
        // reference and must outlive the run and what it posted.
        FWorker = std::thread([this, &events, finishAfter = FinishAfter, refusals = Refusals] {
            for (int record = 1;; ++record) {
                // Looked at before the record is reported, so no figures follow the end as
                // stopped. A stop that comes after this check on the last record is too late, and
                // the run ends as finished.
                if (FStop) {
                    FPost([this, &events] {
                        Ended = true;
                        events.Failed({TFailureKind::Stopped, ""});
                    });
                    return;
                }
                // A record counts as 1000 bytes and one millisecond, which makes the figures shown
                // predictable whatever the real timing: record 300 gives 300000 bytes in 300 ms.
                const TLoadProgress figures{record, record * 1000LL,
                                            std::chrono::milliseconds(record)};
                FPost([&events, figures] { events.Progress(figures); });
                if (record == finishAfter) {
                    // Posted ahead of the end, so that the report list is complete by the time the
                    // window goes idle.
                    for (const TLoadRefusal& refusal : refusals) {
                        FPost([&events, refusal] { events.Refused(refusal); });
                    }
                    FPost([this, &events, record] {
                        Ended = true;
                        // The zero is fixed and does not follow the number of refusals posted, so
                        // a test can list two refusals and still expect a refused count of 0.
                        events.Finished({record, 0, std::chrono::milliseconds(record)});
                    });
                    return;
                }
                // Paces the run: 300 records take at least 299 pauses of a millisecond, long
                // enough for a test to watch the window meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    TLoadWindow::TPost FPost;
    // Written by the thread that calls Stop or Join and read by the worker, hence atomic.
    std::atomic<bool> FStop{false};
    std::thread FWorker;
};

struct TBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

// Stands in for the real boxes, questions and file dialogs: remembers what was asked and answers
// at once.
class TRecorder : public TLoadDialogs {
public:
    void MessageBox(QWidget*, QMessageBox::Icon icon, const QString& caption,
                    const QString& text) override {
        Boxes.push_back({icon, caption, text});
    }
    // The question is kept as "caption: question", so one comparison checks both parts. The answer
    // is no unless a test sets Answer.
    bool Ask(QWidget*, const QString& caption, const QString& question) override {
        Questions << caption + ": " + question;
        return Answer;
    }
    // The dialog is not shown; only its title is kept. An empty Chosen plays the user cancelling,
    // a path plays a file picked.
    std::optional<QString> Execute(QFileDialog& dialog) override {
        DialogsShown << dialog.windowTitle();
        return Chosen;
    }

    QList<TBox> Boxes;
    QStringList Questions;
    bool Answer = false;
    QStringList DialogsShown;
    std::optional<QString> Chosen;
};

QString Name(TControl control) {
    // Indexed by the enum's numeric value, so the names must stand in the order of those values. A
    // control added to the enum needs its name at the same place here.
    static const char* const kNames[] = {
        "ExportFile", "BrowseExport", "Charset",     "Check",       "Server",        "Port",
        "User",       "Password",     "Tls",         "CaFile",      "BrowseCa",      "Database",
        "Table",      "CreateTable",  "SkipRejects", "RejectsFile", "BrowseRejects", "JoinRepeated",
        "Separator",  "Load",         "SaveScript",  "Stop",        "Report"};
    return kNames[static_cast<int>(control)];
}

// Every file under a folder, with its bytes.
QMap<QString, QByteArray> FilesUnder(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden files are asked for as well, since a settings file whose name starts with a dot would
    // otherwise go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            // The key is the path relative to the folder, so a file directly in it appears as
            // plain "load.conf" wherever the temporary folder lies. QMap keeps the keys sorted,
            // which makes the list comparable.
            files[QDir(folder).relativeFilePath(file.fileName())] = file.readAll();
        }
    }
    return files;
}

// Mixes ASCII, a space and Cyrillic, so that a wrong conversion on the way to the load request
// changes it and the comparison fails.
const QString kPassword = "s3cret-Pa55 слово";

} // namespace

// Qt Test runs init before and cleanup after each test function, and for each row of a data-driven
// one, so the cases share no window, recorder or settings folder. A slot named with _data supplies
// the rows for the slot of the same name.
class TLoadWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowAsBuilt();
    void fieldsLineUpAcrossTheGroups();
    void focusChainIsTheTabOrder();
    void tabKeyVisitsEveryEnabledControlInOrder();
    void mnemonicsReachTheirControls_data();
    void mnemonicsReachTheirControls();
    void enterStartsALoadFromAnyField_data();
    void enterStartsALoadFromAnyField();
    void enterOnAButtonPressesIt();
    void runOnItsThreadKeepsTheWindowAnswering();
    void keyboardStopsARun_data();
    void keyboardStopsARun();
    void closingDuringARunAsks_data();
    void closingDuringARunAsks();
    void reportListIsReadOnlySelectableAndCopyable();
    void browseFillsTheFieldAndRemembersTheFolder();
    void settingsOnDiskWithoutThePassword();

private:
    void Make();
    void ActivateWindow();
    void Fill();
    QWidget* Widget(TControl control) { return FWindow->Control(control); }
    // This cast and the two below give null when the control is of another kind, so callers must
    // ask for the kind the control really has.
    QLineEdit* Edit(TControl control) { return qobject_cast<QLineEdit*>(Widget(control)); }
    QCheckBox* Check(TControl control) { return qobject_cast<QCheckBox*>(Widget(control)); }
    QPushButton* Button(TControl control) { return qobject_cast<QPushButton*>(Widget(control)); }

    std::unique_ptr<QTemporaryDir> FConfig;
    std::unique_ptr<TRecorder> FRecorder;
    std::unique_ptr<TLoadWindow> FWindow;
    // Not owned: the runner belongs to the unique_ptr handed to the window, so this pointer holds
    // only until the window is reset or Make builds another.
    TFakeRunner* FRunner = nullptr;
};

void TLoadWindowTest::init() {
    FConfig = std::make_unique<QTemporaryDir>();
    QVERIFY(FConfig->isValid());
    FRecorder = std::make_unique<TRecorder>();
    Make();
}

// Builds a window over the settings file in FConfig. init calls it with an empty folder;
// settingsOnDiskWithoutThePassword calls it again over a filled one to play a second start.
void TLoadWindowTest::Make() {
    FWindow = std::make_unique<TLoadWindow>(
        [this](TLoadWindow::TPost post) {
            auto runner = std::make_unique<TFakeRunner>(std::move(post));
            // The plain pointer is taken before ownership passes to the window, as the tests set
            // up the runner and read its calls through it.
            FRunner = runner.get();
            return runner;
        },
        std::make_unique<TQtLoadSettings>(FConfig->filePath("load.conf")));
    FWindow->SetDialogs(FRecorder.get());
    FWindow->show();
    // The tests that measure positions and widths need a window that is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TLoadWindowTest::cleanup() {
    // The window goes first because it holds a plain pointer to the recorder and keeps its
    // settings file in the folder removed last.
    FWindow.reset();
    FRecorder.reset();
    FConfig.reset();
}

// QApplication::focusWidget() gives null while no window is active, so tests that follow the focus
// call this first. Those that only click buttons do without it.
void TLoadWindowTest::ActivateWindow() {
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
}

// Fields a load can start from, every option on.
void TLoadWindowTest::Fill() {
    Edit(TControl::ExportFile)->setText("/home/reader/выгрузки/books.txt");
    Edit(TControl::User)->setText("loader");
    Edit(TControl::Password)->setText(kPassword);
    Edit(TControl::Database)->setText("lib");
    Edit(TControl::Table)->setText("books");
    // Ticking Tls is what enables the CA file's field, so the Tab and Enter tests can reach it.
    // CreateTable is left as built, and the settings test ticks it itself.
    Check(TControl::Tls)->setChecked(true);
    Edit(TControl::CaFile)->setText("/etc/ssl/ca.pem");
    Check(TControl::SkipRejects)->setChecked(true);
    Edit(TControl::RejectsFile)->setText("/tmp/rejects.txt");
    Check(TControl::JoinRepeated)->setChecked(true);
    Edit(TControl::Separator)->setText("; ");
}

void TLoadWindowTest::windowAsBuilt() {
    QCOMPARE(FWindow->windowTitle(), "Загрузка RUSMARC в MySQL");
    QStringList groups;
    for (auto* group : FWindow->findChildren<QGroupBox*>()) {
        groups << group->title();
    }
    QCOMPARE(groups, QStringList({"Экспорт", "Сервер", "Таблица"}));
    for (const TControl control : LoadTabOrder()) {
        QWidget* widget = Widget(control);
        QCOMPARE(widget->objectName(), Name(control));
        const QString label = QText(LabelOf(control));
        // Check boxes are abstract buttons too, so both kinds carry their label themselves. Other
        // controls have a separate label, and one without it must have an empty label text.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The ampersand only marks the mnemonic letter, so it is dropped before comparing with
            // the plain label.
            QCOMPARE(button->text().remove('&'), label);
        } else if (QLabel* buddy = FWindow->Label(control)) {
            QCOMPARE(buddy->text().remove('&'), label);
            // The buddy link is what sends Alt with the label's letter to the field.
            QCOMPARE(buddy->buddy(), widget);
            // In the same group box as its field, and nothing of it cut off.
            QCOMPARE(buddy->parentWidget(), widget->parentWidget());
            QVERIFY2(buddy->width() >= buddy->sizeHint().width(), qPrintable(label));
        } else {
            QVERIFY2(label.isEmpty(), qPrintable(Name(control)));
        }
    }
    QCOMPARE(Edit(TControl::Password)->echoMode(), QLineEdit::Password);
    QStringList charsets;
    auto* charset = qobject_cast<QComboBox*>(Widget(TControl::Charset));
    for (int at = 0; at < charset->count(); ++at) {
        charsets << charset->itemText(at);
    }
    QStringList expected;
    for (const std::string& choice : CharsetChoices()) {
        expected << QText(choice);
    }
    QCOMPARE(charsets, expected);
    QCOMPARE(charset->currentText(), "Определить автоматически");
    QCOMPARE(Edit(TControl::Server)->text(), "localhost");
    QCOMPARE(Edit(TControl::Port)->text(), "3306");
    QVERIFY(Button(TControl::Load)->isDefault());
    QVERIFY(!Button(TControl::Stop)->isEnabled());
    QVERIFY(!Edit(TControl::CaFile)->isEnabled());
    QVERIFY(!FWindow->Label(TControl::CaFile)->isEnabled());
    Check(TControl::Tls)->setChecked(true);
    QVERIFY(Edit(TControl::CaFile)->isEnabled());
    QVERIFY(FWindow->Label(TControl::CaFile)->isEnabled());
}

// The labels stand in columns of one width in every group: the fields after them start at one
// place, and so do those after the second label of a line, and the browse buttons.
void TLoadWindowTest::fieldsLineUpAcrossTheGroups() {
    const auto lefts = [this](std::initializer_list<TControl> controls) {
        QStringList places;
        for (const TControl control : controls) {
            // A widget's own x is counted from its group box, so positions in different groups
            // compare only after mapping to the window. They are kept as text so that a failure
            // can print them.
            places << QString::number(Widget(control)->mapTo(FWindow.get(), QPoint(0, 0)).x());
        }
        return places;
    };
    for (const QStringList& places :
         {lefts({TControl::ExportFile, TControl::Charset, TControl::Server, TControl::User,
                 TControl::CaFile, TControl::Database}),
          lefts({TControl::Port, TControl::Password, TControl::Table}),
          lefts({TControl::BrowseExport, TControl::BrowseCa, TControl::BrowseRejects})}) {
        // All places are equal when the first one occurs as often as the list is long: 120, 120,
        // 118 gives 2 out of 3 and fails.
        QVERIFY2(places.count(places.front()) == places.size(), qPrintable(places.join(", ")));
    }
    // Each label ends before its field starts.
    for (const TControl control : LoadTabOrder()) {
        if (QLabel* label = FWindow->Label(control)) {
            // Label and field share a parent, so their coordinates compare directly. right() is
            // the last pixel inside: a label at 10 and 100 wide gives 109, which still passes with
            // a field at 110.
            QVERIFY2(label->geometry().right() < Widget(control)->x(), qPrintable(Name(control)));
        }
    }
}

void TLoadWindowTest::focusChainIsTheTabOrder() {
    QStringList expected;
    for (const TControl control : LoadTabOrder()) {
        expected << Name(control);
    }
    QStringList order;
    QWidget* widget = Widget(TControl::ExportFile);
    // The focus chain is a ring, so the walk ends on coming back to the first field; testing at
    // the bottom lets that field be counted.
    do {
        // The chain also holds widgets that are no controls, such as labels and group boxes, and
        // these are passed over. Disabled widgets are in it too, so Stop is expected here, unlike
        // in the Tab key test.
        if (expected.contains(widget->objectName())) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != Widget(TControl::ExportFile));
    QCOMPARE(order, expected);
}

// With every option on, Tab from the first field goes through every control but Stop (disabled
// while idle) in reading order and comes back; Shift+Tab walks it backwards.
void TLoadWindowTest::tabKeyVisitsEveryEnabledControlInOrder() {
    // Tab skips disabled fields, so the options that enable some of them must be on.
    Fill();
    ActivateWindow();
    Widget(TControl::ExportFile)->setFocus();
    QStringList expected;
    for (const TControl control : LoadTabOrder()) {
        if (control != TControl::Stop) {
            expected << Name(control);
        }
    }
    QStringList visited;
    for (qsizetype step = 0; step < expected.size(); ++step) {
        // Noted before the key is pressed, so the list starts with the first field and the last
        // press is the one that must wrap round to it.
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget(), Widget(TControl::ExportFile));
    // Qt reports Shift+Tab as Key_Backtab with Shift. One step back from the first field must wrap
    // to the report list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Widget(TControl::Report));
    QVERIFY(Edit(TControl::ExportFile)->text() == "/home/reader/выгрузки/books.txt");
}

void TLoadWindowTest::mnemonicsReachTheirControls_data() {
    QTest::addColumn<TControl>("control");
    for (const TControl control : LoadTabOrder()) {
        // Stop is disabled while idle and cannot answer its letter here; keyboardStopsARun covers
        // it during a run.
        if (!MnemonicOf(control).empty() && control != TControl::Stop) {
            QTest::newRow(qPrintable(Name(control))) << control;
        }
    }
}

// Alt with the label's letter, in either case as typed: a label's field takes the focus, a check
// box takes it and toggles, a button is pressed. The field that had the focus gets no letter.
void TLoadWindowTest::mnemonicsReachTheirControls() {
    QFETCH(TControl, control);
    // Enables the CA file's field, which could not take the focus otherwise.
    Check(TControl::Tls)->setChecked(true);
    ActivateWindow();
    // The focus has to start somewhere other than the control under test, or its move could not be
    // seen; so Database starts from Table and the rest from Database.
    QLineEdit* start = Edit(control == TControl::Database ? TControl::Table : TControl::Database);
    start->setFocus();
    // Qt's key codes for letters are those of the capitals, while the text sent along is the small
    // letter, as typed without Shift.
    const QString letter = QText(MnemonicOf(control)).toUpper();
    // The kind is tested first because Check gives null for other controls. For Tls this is true,
    // as it was ticked above, so its mnemonic must untick it.
    const bool wasChecked =
        KindOf(control) == TControlKind::CheckBox && Check(control)->isChecked();

    // Sent with its text: QTest knows no key code beyond ASCII.
    QTest::sendKeyEvent(QTest::Click, start, Qt::Key(letter.at(0).unicode()), letter.toLower(),
                        Qt::AltModifier);

    // Fill was not called, so the field began empty and any text in it would be the letter typed.
    QCOMPARE(start->text(), "");
    switch (KindOf(control)) {
    case TControlKind::CheckBox:
        QCOMPARE(QApplication::focusWidget(), Widget(control));
        // A button reached by its mnemonic is clicked after a short animation, so the change is
        // waited for.
        QTRY_COMPARE(Check(control)->isChecked(), !wasChecked);
        break;
    case TControlKind::Button:
        // Every run first checks the export's field, which is empty.
        QTRY_COMPARE(FRecorder->Boxes.size(), 1);
        QCOMPARE(FRecorder->Boxes[0].Text, "Поле «Файл RUSMARC»: укажите файл экспорта.");
        QVERIFY(FRunner->Calls.isEmpty());
        break;
    default:
        QCOMPARE(QApplication::focusWidget(), Widget(control));
        break;
    }
}

void TLoadWindowTest::enterStartsALoadFromAnyField_data() {
    QTest::addColumn<TControl>("field");
    QTest::addColumn<int>("key");
    for (const TControl control : LoadTabOrder()) {
        if (KindOf(control) != TControlKind::Button) {
            QTest::newRow(qPrintable(Name(control) + " Return")) << control << int(Qt::Key_Return);
        }
    }
    QTest::newRow("Password keypad Enter") << TControl::Password << int(Qt::Key_Enter);
    QTest::newRow("Charset keypad Enter") << TControl::Charset << int(Qt::Key_Enter);
}

void TLoadWindowTest::enterStartsALoadFromAnyField() {
    QFETCH(TControl, field);
    QFETCH(int, key);
    Fill();
    ActivateWindow();
    Widget(field)->setFocus();
    const bool checked = KindOf(field) == TControlKind::CheckBox && Check(field)->isChecked();

    QTest::keyClick(Widget(field), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // One call exactly: a key handled by both the field and the window would show as two. The run
    // has no FinishAfter and is still going when the test ends; destroying the runner stops it.
    QCOMPARE(FRunner->Calls, QStringList{"Load"});
    const TLoadRequest& request = FRunner->Requests.at(0);
    QCOMPARE(QString::fromStdString(request.ExportFile), "/home/reader/выгрузки/books.txt");
    QCOMPARE(QString::fromStdString(request.Password), kPassword);
    QCOMPARE(request.Port, 3306U);
    // Fill leaves the automatic choice in place, and that reaches the request as no charset at
    // all.
    QVERIFY(!request.Charset);
    // The fallback differs from the expected text, so a missing separator fails the comparison.
    QCOMPARE(QString::fromStdString(request.JoinSeparator.value_or("-")), "; ");
    QCOMPARE(QApplication::focusWidget(), Widget(TControl::Stop));
    // A run disables the inputs but leaves the report list usable.
    QVERIFY(!Widget(field)->isEnabled() || field == TControl::Report);
    if (KindOf(field) == TControlKind::CheckBox) {
        // Enter starts the load without toggling the check box that has the focus.
        QCOMPARE(Check(field)->isChecked(), checked);
    }
    QVERIFY(FRecorder->Boxes.isEmpty());
}

// As in a dialog: Enter on the button with the focus presses that one, not "Загрузить".
void TLoadWindowTest::enterOnAButtonPressesIt() {
    Fill();
    ActivateWindow();
    Button(TControl::Check)->setFocus();
    QTest::keyClick(Button(TControl::Check), Qt::Key_Return);
    QCOMPARE(FRunner->Calls, QStringList{"Check"});
    Button(TControl::Stop)->click();
    // Stop only asks; the window is idle once the posted end has arrived.
    QTRY_VERIFY(!FWindow->Rules().Running());

    FRecorder->Chosen.reset();
    Button(TControl::BrowseExport)->setFocus();
    QTest::keyClick(Button(TControl::BrowseExport), Qt::Key_Return);
    QCOMPARE(FRecorder->DialogsShown, QStringList{"Открыть экспорт RUSMARC"});
    QCOMPARE(FRunner->Calls, QStringList{"Check"});
}

// The reports come from the load's thread while the window goes on handling events: its figures
// are redrawn, the refusals listed, and the end restores the inputs.
void TLoadWindowTest::runOnItsThreadKeepsTheWindowAnswering() {
    Fill();
    FRunner->FinishAfter = 300;
    FRunner->Refusals = {{"/home/reader/выгрузки/books.txt", 12, 3, "Data too long for column 'a'"},
                         {"/home/reader/выгрузки/books.txt", 40, 9, "Incorrect integer value"}};
    Button(TControl::Load)->click();
    QVERIFY(!Edit(TControl::Table)->isEnabled());
    QVERIFY(Button(TControl::Stop)->isEnabled());
    int timerTicks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++timerTicks; });
    // The timer runs on the window's thread. A run of about 300 ms leaves room for some 60 ticks
    // of 5 ms, so more than 5 is a modest demand that a blocked event loop would still miss.
    ticker.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(FRunner->Ended, 10000);
    // Ended is set just before the window is told, so the window's own state is waited for as
    // well.
    QTRY_VERIFY(!FWindow->Rules().Running());
    ticker.stop();
    QVERIFY2(timerTicks > 5, "the window's own events waited for the run");
    // 300 records of 1000 bytes make 0,3 MB, and over 300 ms that is 1,0 MB a second.
    QCOMPARE(FWindow->ProgressLine()->text(), "Записей: 300 · 0,3 МБ · 1,0 МБ/с");
    QCOMPARE(FWindow->OutcomeLine()->text(), "Загружено записей: 300 · отклонено: 0 · 0,3 с");
    // The file appears without its folder, and of the two numbers in a refusal the first is the
    // line and the second the record.
    QCOMPARE(FWindow->ReportList()->toPlainText(),
             "books.txt, line 12 (record 3): Data too long for column 'a'\n"
             "books.txt, line 40 (record 9): Incorrect integer value");
    QVERIFY(Edit(TControl::Table)->isEnabled());
    QVERIFY(!Button(TControl::Stop)->isEnabled());
    // This test does not activate the window, so the window is asked for its own focus widget
    // instead of the application.
    QCOMPARE(FWindow->focusWidget(), Widget(TControl::Load));
}

void TLoadWindowTest::keyboardStopsARun_data() {
    QTest::addColumn<TControl>("focus");
    QTest::addColumn<bool>("mnemonic");
    QTest::newRow("Esc on Stop, where a run puts the focus") << TControl::Stop << false;
    QTest::newRow("Esc in the report list") << TControl::Report << false;
    QTest::newRow("Alt+Н in the report list") << TControl::Report << true;
}

void TLoadWindowTest::keyboardStopsARun() {
    QFETCH(TControl, focus);
    QFETCH(bool, mnemonic);
    Fill();
    ActivateWindow();
    Edit(TControl::Table)->setFocus();
    QTest::keyClick(Edit(TControl::Table), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), Widget(TControl::Stop));
    Widget(focus)->setFocus();
    // Gives the run time to report and shows that moving the focus did not end it.
    QTest::qWait(20);
    QVERIFY(FWindow->Rules().Running());

    if (mnemonic) {
        QTest::sendKeyEvent(QTest::Click, Widget(focus), Qt::Key(QChar(u'Н').unicode()), "н",
                            Qt::AltModifier);
    } else {
        QTest::keyClick(Widget(focus), Qt::Key_Escape);
    }

    // Exactly one stop, whichever way the key took; it is waited for because the mnemonic's click
    // comes with a delay.
    QTRY_COMPARE(FRunner->Stops, 1);
    QTRY_VERIFY(!FWindow->Rules().Running());
    QCOMPARE(FWindow->OutcomeLine()->text(), "Загрузка остановлена: таблица не изменена");
    QVERIFY(FRecorder->Boxes.isEmpty());
    // Idle, Esc does nothing.
    QTest::keyClick(Widget(TControl::Table), Qt::Key_Escape);
    QCOMPARE(FRunner->Stops, 1);
    QVERIFY(FWindow->isVisible());
}

void TLoadWindowTest::closingDuringARunAsks_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No: the run goes on") << false;
    QTest::newRow("Yes: stopped, then closed") << true;
}

void TLoadWindowTest::closingDuringARunAsks() {
    QFETCH(bool, answer);
    Fill();
    Button(TControl::Load)->click();
    FRecorder->Answer = answer;

    // Refused for both answers: after a yes the window stays until the run has ended, then closes
    // by itself.
    QVERIFY(!FWindow->close());

    QCOMPARE(FRecorder->Questions, QStringList{"Загрузка RUSMARC в MySQL: Прервать загрузку?"});
    QVERIFY(FWindow->isVisible());
    if (!answer) {
        QTest::qWait(30);
        QVERIFY(FWindow->Rules().Running());
        QCOMPARE(FRunner->Stops, 0);
        Button(TControl::Stop)->click();
        QTRY_VERIFY(!FWindow->Rules().Running());
        // The close refused earlier is not remembered, so the end of the run leaves the window
        // open.
        QVERIFY(FWindow->isVisible());
        return;
    }
    QCOMPARE(FRunner->Stops, 1);
    QTRY_VERIFY(!FWindow->isVisible());
    QVERIFY(FRunner->Ended);
    // Closing only hid the window; the test still owns it and can read its lines.
    QCOMPARE(FWindow->OutcomeLine()->text(), "Загрузка остановлена: таблица не изменена");
    QVERIFY(FRecorder->Boxes.isEmpty());
}

void TLoadWindowTest::reportListIsReadOnlySelectableAndCopyable() {
    Fill();
    // The single record is followed at once by the refusal and the end, with no pause.
    FRunner->FinishAfter = 1;
    FRunner->Refusals = {{"/x/books.txt", 7, 2, "Duplicate entry '1' for key 'PRIMARY'"}};
    Button(TControl::Load)->click();
    QTRY_VERIFY(!FWindow->Rules().Running());
    QPlainTextEdit* list = FWindow->ReportList();
    QVERIFY(list->isReadOnly());
    QVERIFY(list->isEnabled());
    ActivateWindow();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // With the whole text selected, a typed letter would replace it if the list took input.
    QTest::keyClick(list, Qt::Key_X);
    QCOMPARE(list->toPlainText(),
             "books.txt, line 7 (record 2): Duplicate entry '1' for key 'PRIMARY'");
    // selectedText() puts U+2029 where lines break, so this comparison needs the report to be a
    // single line, which one refusal gives.
    QCOMPARE(list->textCursor().selectedText(), list->toPlainText());
    // Emptied first, so that text left from before cannot pass for the copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), list->toPlainText());
}

void TLoadWindowTest::browseFillsTheFieldAndRemembersTheFolder() {
    const QString chosen = FConfig->filePath("выгрузки/books.txt");
    // Only the folder is made. The recorder just hands back the path, but the real dialog later
    // needs a folder it can open.
    QVERIFY(QDir(FConfig->path()).mkdir("выгрузки"));
    FRecorder->Chosen = chosen;
    Button(TControl::BrowseExport)->click();
    QCOMPARE(Edit(TControl::ExportFile)->text(), chosen);
    FRecorder->Chosen.reset();
    // After a cancelled dialog the typed text must stay.
    Edit(TControl::ExportFile)->setText("typed");
    Button(TControl::BrowseExport)->click();
    QCOMPARE(Edit(TControl::ExportFile)->text(), "typed");
    QCOMPARE(FRecorder->DialogsShown,
             QStringList({"Открыть экспорт RUSMARC", "Открыть экспорт RUSMARC"}));

    // The real dialog opens in the folder of the last file chosen.
    FWindow->SetDialogs(nullptr);
    QString folder;
    QString title;
    QTimer reader;
    // click() does not return while the modal dialog is open, so a timer firing in the dialog's
    // own event loop has to read and reject it. Ticks before the dialog is up find no modal widget
    // and do nothing.
    connect(&reader, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            title = dialog->windowTitle();
            dialog->reject();
        }
    });
    reader.start(10);
    Button(TControl::BrowseExport)->click();
    reader.stop();
    QCOMPARE(title, "Открыть экспорт RUSMARC");
    // The field holds "typed" by now, so the folder must come from the earlier choice.
    QCOMPARE(folder, FConfig->filePath("выгрузки"));
}

// What the user typed comes back at the next start, from the file on disk; the password is in no
// file the window wrote, and Qt's own settings (the dialogs') are not written at all.
void TLoadWindowTest::settingsOnDiskWithoutThePassword() {
    Fill();
    Edit(TControl::Server)->setText("db.library.example");
    Edit(TControl::Port)->setText("3307");
    qobject_cast<QComboBox*>(Widget(TControl::Charset))->setCurrentText("cp1251");
    Check(TControl::CreateTable)->setChecked(true);
    FRunner->FinishAfter = 2;
    Button(TControl::Load)->click();
    QTRY_VERIFY(!FWindow->Rules().Running());
    QVERIFY(FWindow->close());
    // Destroyed before the files are read, so anything written at that point is on disk too.
    FWindow.reset();

    const QString home = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QMap<QString, QByteArray> files = FilesUnder(FConfig->path());
    QCOMPARE(files.keys(), QStringList{"load.conf"});
    const QByteArray settings = files.value("load.conf");
    QVERIFY2(settings.contains("db.library.example"), settings.constData());
    for (const QString& folder : {FConfig->path(), home, config}) {
        for (const auto& [name, bytes] : FilesUnder(folder).asKeyValueRange()) {
            // The ASCII start is searched for separately, to catch a copy whose Cyrillic part was
            // escaped or encoded otherwise.
            QVERIFY2(!bytes.contains(kPassword.toUtf8()) && !bytes.contains("s3cret"),
                     qPrintable(folder + "/" + name + " holds the password"));
        }
    }
    QVERIFY2(FilesUnder(config).isEmpty(), qPrintable(FilesUnder(config).keys().join(", ")));

    QCOMPARE(TQtLoadSettings::DefaultFile(), config + "/Quenlo/quenlo-load.conf");

    // A second window over the same load.conf stands for the next start of the program.
    Make();
    QCOMPARE(Edit(TControl::Server)->text(), "db.library.example");
    QCOMPARE(Edit(TControl::Port)->text(), "3307");
    QCOMPARE(Edit(TControl::User)->text(), "loader");
    QCOMPARE(Edit(TControl::Password)->text(), "");
    QCOMPARE(Edit(TControl::Database)->text(), "lib");
    QCOMPARE(Edit(TControl::Table)->text(), "books");
    QCOMPARE(Edit(TControl::CaFile)->text(), "/etc/ssl/ca.pem");
    QCOMPARE(Edit(TControl::Separator)->text(), "; ");
    QCOMPARE(qobject_cast<QComboBox*>(Widget(TControl::Charset))->currentText(), "cp1251");
    for (const TControl option :
         {TControl::Tls, TControl::CreateTable, TControl::SkipRejects, TControl::JoinRepeated}) {
        QVERIFY2(Check(option)->isChecked(), qPrintable(Name(option)));
    }
    // Restoring the option must also enable the field that depends on it, as ticking it by hand
    // does.
    QVERIFY(Edit(TControl::CaFile)->isEnabled());
    QCOMPARE(FWindow->focusWidget(), Widget(TControl::ExportFile));
}

// A home and a settings folder of the test's own, empty at the start, so that what the window
// might keep is seen and nothing reaches the user's own.
int main(int argc, char* argv[]) {
    // Declared before the application so that the folders outlive it and are removed last.
    QTemporaryDir home;
    QTemporaryDir config;
    QTemporaryDir cache;
    if (!home.isValid() || !config.isValid() || !cache.isValid()) {
        return 1;
    }
    // Set before QApplication exists, so that Qt finds no other places from its start on.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QApplication application(argc, argv);
    TLoadWindowTest test;
    // The result is zero only when no test failed, so it serves as the exit code.
    return QTest::qExec(&test, argc, argv);
}
#include "LoadWindowTest.moc"
