/*
 * Drives the real main window through Qt Test, checking first how it is built and then how it
 * behaves while it converts an export into an SQL script. Each test gets a fresh window, a
 * recorder that answers its boxes and dialogs, and a temporary folder for its files. A test fills
 * the edits, clicks or types, then compares the written script, the recorded boxes and the state
 * of the controls. Tests of the real boxes detach the recorder and let a polling timer answer from
 * inside the modal loop. The program's entry point redirects home and settings folders before Qt
 * starts.
 */
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "Main.h"
#include "TGlyphButton.h"
#include "TLabeledEdit.h"
#include "TPieGauge.h"

namespace {

// One box as the window asked for it, with whether a run was still going when it was shown.
struct TBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    bool Running;
};

// Stands in for the real boxes and dialogs: remembers what was asked and answers at once.
class TRecorder : public TDialogs {
public:
    // The recorder needs the window first, and the window is handed the recorder afterwards, so
    // the two are joined in two steps in init().
    explicit TRecorder(TfmPlendor* window) : Window(window) {}

    void MessageBox(QWidget*, QMessageBox::Icon icon, const QString& caption,
                    const QString& text) override {
        // Start is disabled for the length of a run, so its state at this very moment tells
        // whether the box came before or after the controls were restored. Reading it later would
        // give the idle state.
        Boxes.push_back({icon, caption, text, !Window->bbStart->isEnabled()});
    }
    std::optional<QString> Execute(QFileDialog& dialog) override {
        // The dialog itself is not shown. Its object name is enough to tell the open dialog from
        // the save dialog.
        DialogsShown.push_back(dialog.objectName());
        return Answer;
    }

    // Not owned. MessageBox() reads a button through it, so the window has to be alive whenever a
    // box is recorded.
    TfmPlendor* Window;
    QList<TBox> Boxes;
    QStringList DialogsShown;
    // No value means the dialog was cancelled, which is what a fresh recorder answers. A value set
    // here is a confirmed path and is given to each later dialog too, until it is changed.
    std::optional<QString> Answer;
};

// A file that can't be opened gives a marker instead of empty bytes, so a comparison that fails
// shows whether the script was absent or merely empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY2 returns from this helper alone: on failure the test is marked as failed, but its caller
// carries on with the next line. The file is flushed and closed when the local QFile goes out of
// scope, so the bytes are on disk once the helper returns.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// The bytes of a five-record export and the scripts it gives with the database "lib".
const QByteArray kExport = "1 a='x'\r\n2 b='O'Brien'\r\n*****\r\n1 a='C:\\tmp'\r\n*****\r\n"
                           "1 a=3\r\n*****\r\n1 a=4\r\n*****\r\n1 a=5\r\n*****\r\n";
// What a run leaves when it is stopped after one record. The USE line stands once at the top, the
// two fields of the record are joined by a comma, and the quote inside O'Brien gains a backslash
// while the outer quotes stay.
const QByteArray kFirstRecord = "USE lib;\r\nINSERT INTO books\r\n  SET a='x', b='O\\'Brien';\r\n";
// Built from the constant above, which must therefore stay defined before it: constants of one
// source file are initialised in the order they are written. The single backslash of C:\tmp in the
// export comes out doubled in the script.
const QByteArray kScript = kFirstRecord + "INSERT INTO books\r\n  SET a='C:\\\\tmp';\r\n"
                                          "INSERT INTO books\r\n  SET a=3;\r\n"
                                          "INSERT INTO books\r\n  SET a=4;\r\n"
                                          "INSERT INTO books\r\n  SET a=5;\r\n";

} // namespace

// Qt Test finds the private slots by name and runs them in the order they are declared. init() and
// cleanup() surround each test, and each data row of a test, while a slot ending in _data fills
// the table for the test of the same name. A helper must stay out of the slots section, or it
// would be run as a test.
class TWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowAsBuilt();
    void componentsAsBuilt_data();
    void componentsAsBuilt();
    void labelsStandLeftOfTheirEdits_data();
    void labelsStandLeftOfTheirEdits();
    void tabOrder();
    void menuAsBuilt();
    void fileDialogsAsBuilt();
    void buttonPicturesHaveTwoStatesAndATransparentColour();
    void groupBoxTitlesSitOnTheFrameLine_data();
    void groupBoxTitlesSitOnTheFrameLine();
    void fileDialogsShowTheirColumnsInFull();
    void qtOwnTextsAreRussian();

    void runWritesTheScriptAndShowsDone();
    void stopDuringARunKeepsTheFinishedRecords();
    void closingDuringARunWaitsForItsEnd();

    void enterOrSpacePressesTheFocusedButton_data();
    void enterOrSpacePressesTheFocusedButton();
    void enterOnStopStopsARun();
    void focusComesBackAfterABoxOrADialog_data();
    void focusComesBackAfterABoxOrADialog();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void textEndedByANulByteIsWarnedOf();
    void fileDialogsShowRussianSizesTypesAndDates();

    void fileDialogsConfirmedOrCancelled_data();
    void fileDialogsConfirmedOrCancelled();
    void realBoxIsModalWithTextCaptionAndIcon_data();
    void realBoxIsModalWithTextCaptionAndIcon();
    // Last: the dialogs of the tests before and its own have been used and destroyed by then.
    void dialogsLeaveNoSettings();

private:
    void ActivateWindow();
    void Fill(const QString& input, const QString& script, const QString& database,
              const QString& table);
    void ClickStart();

    // Each of the three is made anew by init() and dropped by cleanup(), so no text, recorded box
    // or file passes from one data row to the next.
    std::unique_ptr<TfmPlendor> FWindow;
    std::unique_ptr<TRecorder> FRecorder;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TWindowTest::init() {
    // The order matters: the recorder is built on the window, and it is in place before the window
    // is shown, so any box asked for from then on is recorded instead of waiting for a person.
    FWindow = std::make_unique<TfmPlendor>();
    FRecorder = std::make_unique<TRecorder>(FWindow.get());
    FWindow->SetDialogs(FRecorder.get());
    FWindow->show();
    // Geometry, style and focus are settled only once the window system has shown the window, so
    // tests don't start before that. A failure here makes Qt Test skip the test body.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TWindowTest::cleanup() {
    // The window goes first because it was given a bare pointer to the recorder; dropped the other
    // way round, it would outlive what it points to. After dialogsLeaveNoSettings() the window is
    // already gone, and resetting an empty pointer does nothing. The folder goes last and takes
    // the test's files with it.
    FWindow.reset();
    FRecorder.reset();
    FDir.reset();
}

// Sets the texts directly, without key events or focus changes. The values go in as given, so a
// test can pass blanks around a name or an empty one.
void TWindowTest::Fill(const QString& input, const QString& script, const QString& database,
                       const QString& table) {
    FWindow->lbedRUSMARCFileName->setText(input);
    FWindow->lbedMySQLFileName->setText(script);
    FWindow->lbedDatabaseName->setText(database);
    FWindow->lbedTableName->setText(table);
}

// Keyboard focus belongs to the active window: before activation QApplication::focusWidget() may
// be null or elsewhere. Tests that send keys or compare the focus call this first.
void TWindowTest::ActivateWindow() {
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
}

// Returns only when the run is over and its boxes have been answered, since the click is delivered
// synchronously and the handler does the whole run. Callers can read the script on the next line;
// whatever has to happen during the run is queued with a timer beforehand.
void TWindowTest::ClickStart() {
    QTest::mouseClick(FWindow->bbStart, Qt::LeftButton);
}

void TWindowTest::windowAsBuilt() {
    TfmPlendor& window = *FWindow;
    QCOMPARE(window.objectName(), "fmPlendor");
    QCOMPARE(window.windowTitle(), "Quenlo v" QUENLO_VERSION);
    // pos() includes the window frame, whereas the size below is that of the client area alone,
    // which starts right under the menu bar.
    QCOMPARE(window.pos(), QPoint(267, 131));
    // The size leaves an 8 pixel margin around the controls: the right edge of gbxFiles is 8 + 569
    // = 577 and the bottom of gbxData is 104 + 81 = 185, and 8 more give 585 and 193.
    QCOMPARE(window.centralWidget()->size(), QSize(585, 193));
    QCOMPARE(window.centralWidget()->y(), window.menuBar()->height());
    // Equal limits are what keeps the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.centralWidget()->palette().color(QPalette::Window),
             window.palette().color(QPalette::Button));
    QCOMPARE(window.font().family(), "MS Sans Serif");
    QCOMPARE(window.font().pixelSize(), 11);

    // Idle, with every field empty and the indicator at its start.
    QVERIFY(window.gbxFiles->isEnabled());
    QVERIFY(window.gbxData->isEnabled());
    QVERIFY(window.bbStart->isEnabled());
    QVERIFY(!window.bbStop->isEnabled());
    QCOMPARE(window.Rules().State(), TRunState::Idle);
    // Found by type and not by name, so an edit added later is held to the same rule.
    for (auto* edit : window.findChildren<TLabeledEdit*>()) {
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    }
    QCOMPARE(window.ggProcess->MinValue(), 0);
    QCOMPARE(window.ggProcess->MaxValue(), 100);
    QCOMPARE(window.ggProcess->Progress(), 0);
}

// Each row gives a widget's object name, class, parent and geometry, the last in the parent's
// coordinates. Widgets inside a group box thus count from that box: an edit at x = 104 in gbxFiles
// lies at 8 + 104 = 112 in the client area. The text is a title or caption and stays empty for
// picture buttons and for widgets that have neither.
void TWindowTest::componentsAsBuilt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("ggProcess") << "ggProcess"
                               << "TPieGauge"
                               << "ClientArea" << QRect(504, 112, 73, 73) << "";
    QTest::newRow("gbxFiles") << "gbxFiles"
                              << "QGroupBox"
                              << "ClientArea" << QRect(8, 8, 569, 81) << "Файлы";
    QTest::newRow("lbedRUSMARCFileName") << "lbedRUSMARCFileName"
                                         << "TLabeledEdit"
                                         << "gbxFiles" << QRect(104, 16, 417, 21) << "";
    QTest::newRow("bbOpenRUSMARCFile") << "bbOpenRUSMARCFile"
                                       << "TGlyphButton"
                                       << "gbxFiles" << QRect(528, 16, 27, 21) << "";
    QTest::newRow("lbedMySQLFileName") << "lbedMySQLFileName"
                                       << "TLabeledEdit"
                                       << "gbxFiles" << QRect(104, 48, 417, 21) << "";
    QTest::newRow("bbSaveMySQLFile") << "bbSaveMySQLFile"
                                     << "TGlyphButton"
                                     << "gbxFiles" << QRect(528, 48, 27, 21) << "";
    QTest::newRow("gbxData") << "gbxData"
                             << "QGroupBox"
                             << "ClientArea" << QRect(8, 104, 321, 81) << "Данные";
    QTest::newRow("lbedDatabaseName") << "lbedDatabaseName"
                                      << "TLabeledEdit"
                                      << "gbxData" << QRect(104, 16, 201, 21) << "";
    QTest::newRow("lbedTableName") << "lbedTableName"
                                   << "TLabeledEdit"
                                   << "gbxData" << QRect(104, 48, 201, 21) << "";
    QTest::newRow("bbStart") << "bbStart"
                             << "TGlyphButton"
                             << "ClientArea" << QRect(344, 112, 145, 41) << "Конвертировать";
    QTest::newRow("bbStop") << "bbStop"
                            << "TGlyphButton"
                            << "ClientArea" << QRect(344, 160, 145, 25) << "Остановить";
}

void TWindowTest::componentsAsBuilt() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto* widget = FWindow->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable("no widget named " + name));
    // inherits() compares class names from the meta-object and accepts derived classes too, so a
    // subclass of the named kind also passes.
    QVERIFY(widget->inherits(kind.toLatin1()));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    // Only group boxes and buttons have a text to compare here; for the gauge and the edits the
    // column is not looked at.
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(box->title(), text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
        // Picture and caption fit the button in the font at hand.
        QVERIFY2(button->sizeHint().width() <= geometry.width() || text.isEmpty(),
                 qPrintable(name + " is too narrow for its caption"));
    }
}

// The sizes are lower bounds, not exact ones, because the width of a caption depends on the font
// at hand.
void TWindowTest::labelsStandLeftOfTheirEdits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("minimumSize");

    QTest::newRow("lbedRUSMARCFileName") << "lbedRUSMARCFileName"
                                         << "Файл RUSMARC:" << QSize(89, 13);
    QTest::newRow("lbedMySQLFileName") << "lbedMySQLFileName"
                                       << "Файл MySQL:" << QSize(70, 13);
    QTest::newRow("lbedDatabaseName") << "lbedDatabaseName"
                                      << "Имя базы:" << QSize(54, 13);
    QTest::newRow("lbedTableName") << "lbedTableName"
                                   << "Имя таблицы:" << QSize(71, 13);
}

void TWindowTest::labelsStandLeftOfTheirEdits() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QSize, minimumSize);

    auto* edit = FWindow->findChild<TLabeledEdit*>(name);
    QVERIFY2(edit, qPrintable("no edit named " + name));
    const QLabel* label = edit->EditLabel();
    QCOMPARE(label->text(), text);
    // Positions can be compared directly only in one coordinate system, so the label has to be a
    // sibling of its edit and not its child.
    QCOMPARE(label->parentWidget(), edit->parentWidget());
    // QRect::right() is the last pixel inside the rectangle, one less than the edge; adding 1
    // gives the edge and 3 the gap. For an edit at x = 104 the label's last pixel is at 100.
    QCOMPARE(label->geometry().right() + 1 + 3, edit->x());
    // Compares the two vertical centres, doubled to avoid rounding. An edit at y = 16 with height
    // 21 gives 53, and a label of height 13 matches it at y = 20, as 40 + 13 = 53. Both sides must
    // be odd or even together, so next to an edit 21 high only a label of odd height can match.
    QCOMPARE(label->y() * 2 + label->height(), edit->y() * 2 + edit->height());
    QVERIFY(label->width() >= minimumSize.width());
    QVERIFY(label->height() >= minimumSize.height());
    // Nothing of the caption is cut off, and it still lies inside its group box.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    QVERIFY(label->height() >= label->fontMetrics().height());
    QVERIFY(label->x() > 0);
}

void TWindowTest::tabOrder() {
    const QStringList expected = {
        "lbedRUSMARCFileName", "bbOpenRUSMARCFile", "lbedMySQLFileName", "bbSaveMySQLFile",
        "lbedDatabaseName",    "lbedTableName",     "bbStart",           "bbStop"};
    QStringList order;
    QWidget* widget = FWindow->lbedRUSMARCFileName;
    // The focus chain is a ring through the widgets of the window, labels and containers included,
    // so names outside the expected list are passed over and the walk ends where it began. The
    // body runs once before the test, or the starting edit would end the loop at once. Stop is in
    // the chain although it is disabled when idle.
    do {
        if (expected.contains(widget->objectName())) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != FWindow->lbedRUSMARCFileName);
    QCOMPARE(order, expected);
}

void TWindowTest::menuAsBuilt() {
    QMenuBar* bar = FWindow->MainMenu1;
    QCOMPARE(bar->objectName(), "MainMenu1");
    QCOMPARE(FWindow->menuBar(), bar);
    const auto top = bar->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0]->menu(), FWindow->miFile);
    QCOMPARE(FWindow->miFile->title(), "Файл");
    QCOMPARE(FWindow->miFile->actions(), QList<QAction*>{FWindow->miExit});
    QCOMPARE(FWindow->miExit->text(), "Выход");
    QCOMPARE(top[1], FWindow->miHelp);
    QCOMPARE(FWindow->miHelp->objectName(), "miHelp");
    QCOMPARE(FWindow->miHelp->text(), "Справка");
    QVERIFY(FWindow->miHelp->menu() == nullptr);

    // "Справка" does nothing when chosen; "Выход" closes the window.
    FWindow->miHelp->trigger();
    QVERIFY(FWindow->isVisible());
    QVERIFY(FRecorder->Boxes.isEmpty());
    // Without a run the window closes within the call, so its visibility can be checked at once.
    // closingDuringARunWaitsForItsEnd() covers the other case.
    FWindow->miExit->trigger();
    QVERIFY(!FWindow->isVisible());
}

void TWindowTest::fileDialogsAsBuilt() {
    // Made when a file button is first clicked, not with the window: a run that needs no dialog
    // does not pay for their folder views.
    QVERIFY(FWindow->OpenDialog1 == nullptr);
    QVERIFY(FWindow->SaveDialog1 == nullptr);
    QVERIFY(FWindow->findChildren<QFileDialog*>().isEmpty());
    // The recorder has no answer set, so each handler makes its dialog and then sees it cancelled.
    // The dialog object stays with the window afterwards and can be examined.
    FWindow->bbOpenRUSMARCFileClick();
    FWindow->bbSaveMySQLFileClick();
    QFileDialog* open = FWindow->OpenDialog1;
    QCOMPARE(open->objectName(), "OpenDialog1");
    QCOMPARE(open->windowTitle(), "Открыть RUSMARC файл...");
    QCOMPARE(open->nameFilters(), QStringList({"Текстовые файлы (*.txt)", "Все файлы (*.*)"}));
    QCOMPARE(open->defaultSuffix(), "txt");
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(open->isSizeGripEnabled());

    QFileDialog* save = FWindow->SaveDialog1;
    QCOMPARE(save->objectName(), "SaveDialog1");
    QCOMPARE(save->windowTitle(), "Сохранить MySQL файл...");
    QCOMPARE(save->nameFilters(), QStringList({"MySQL файлы (*.sql)", "Все файлы (*.*)"}));
    QCOMPARE(save->defaultSuffix(), "sql");
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    // The option is a negative: with it off, the dialog asks before an existing script is
    // replaced, which qtOwnTextsAreRussian() relies on to get its prompt.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(save->isSizeGripEnabled());
}

void TWindowTest::buttonPicturesHaveTwoStatesAndATransparentColour() {
    for (auto* button : {FWindow->bbOpenRUSMARCFile, FWindow->bbSaveMySQLFile, FWindow->bbStart,
                         FWindow->bbStop}) {
        const QString name = button->objectName();
        // The strip is twice as wide as the icon, which leaves room for two 16 by 16 pictures side
        // by side, one for each state compared below.
        QCOMPARE(button->Glyph().size(), QSize(32, 16));
        QCOMPARE(button->iconSize(), QSize(16, 16));
        const QImage normal = button->icon().pixmap(16, 16, QIcon::Normal).toImage();
        const QImage disabled = button->icon().pixmap(16, 16, QIcon::Disabled).toImage();
        QVERIFY2(normal != disabled, qPrintable(name));
        // Bottom-left is the transparent colour; the middle of every picture is drawn.
        QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
        QCOMPARE(qAlpha(disabled.pixel(0, 15)), 0);
        // Either of two neighbouring pixels on the diagonal will do, since a picture 16 pixels
        // wide has no single middle pixel and a drawing may leave one of them open.
        QVERIFY2(qAlpha(normal.pixel(7, 7)) == 255 || qAlpha(normal.pixel(8, 8)) == 255,
                 qPrintable(name));
    }
}

void TWindowTest::groupBoxTitlesSitOnTheFrameLine_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("gbxFiles") << "gbxFiles";
    QTest::newRow("gbxData") << "gbxData";
}

// A classic group box: the frame line runs through the title, and every row of the box lies
// inside the frame, below that line.
void TWindowTest::groupBoxTitlesSitOnTheFrameLine() {
    QFETCH(QString, box);
    auto* group = FWindow->findChild<QGroupBox*>(box);
    QVERIFY2(group, qPrintable("no group box named " + box));
    // The style works out the parts of a group box from an option, so this one is filled by hand
    // with the title and line width. Without the text there would be no title rectangle to
    // measure.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect frame = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxFrame, group);
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // Strict on both sides: a frame that starts level with the top of the title or below its last
    // pixel row fails, as the line would then not run through the letters.
    QVERIFY2(label.top() < frame.top() && frame.top() < label.bottom(),
             qPrintable(QString("frame top %1, title %2..%3")
                            .arg(frame.top())
                            .arg(label.top())
                            .arg(label.bottom())));
    for (QWidget* row : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own has its geometry in screen coordinates, which can't
        // be compared with the frame. Children without an object name are left out as well.
        if (row->isWindow() || row->objectName().isEmpty()) {
            continue;
        }
        // The frame is shrunk by the 1 pixel of its line on each side, so a row that merely
        // touches the line already counts as sticking out. Both rectangles are in the coordinates
        // of the group box.
        QVERIFY2(frame.adjusted(1, 1, -1, -1).contains(row->geometry()),
                 qPrintable(row->objectName() + " sticks out of the frame"));
    }
}

// The file dialogs open wide enough for their name, size, type and date columns.
void TWindowTest::fileDialogsShowTheirColumnsInFull() {
    // One file for each dialog: the first name filter of the open dialog lets through .txt and
    // that of the save dialog .sql, so both lists have a row to measure.
    WriteAll(FDir->filePath("books-2026.txt"), "x");
    WriteAll(FDir->filePath("books-2026.sql"), "x");
    // The window's handlers ready the dialogs; the recorder then stands in for running them.
    FWindow->bbOpenRUSMARCFileClick();
    FWindow->bbSaveMySQLFileClick();
    for (QFileDialog* dialog : {FWindow->OpenDialog1, FWindow->SaveDialog1}) {
        dialog->setDirectory(FDir->path());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The name Qt gives the detail view inside its own, non-native file dialog. A native
        // dialog would have no such child, and the test would stop at the next line.
        auto* view = dialog->findChild<QTreeView*>("treeView");
        QVERIFY2(view, "no detail view in the file dialog");
        // The file system model reads folders in a background thread, so the rows turn up some
        // time after the dialog does. Measuring sooner would see the headers alone.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
        QHeaderView* header = view->header();
        QCOMPARE(header->count() - header->hiddenSectionCount(), 4);
        const QModelIndex root = view->rootIndex();
        int width = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) {
                continue;
            }
            // A column needs the widest of its header and its cells. Starting from the header
            // keeps the caption readable even where the cells are short.
            int needed = header->sectionSizeHint(column);
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                needed = std::max(
                    needed,
                    view->sizeHintForIndex(view->model()->index(row, column, root)).width());
            }
            QTRY_VERIFY2(header->sectionSize(column) >= needed,
                         qPrintable(QString("column %1 is %2 wide, needs %3")
                                        .arg(column)
                                        .arg(header->sectionSize(column))
                                        .arg(needed)));
            width += header->sectionSize(column);
        }
        // Full columns alone are not enough: their sum must fit the visible part too, or the last
        // ones would be reached only by scrolling sideways.
        QVERIFY2(
            width <= view->viewport()->width(),
            qPrintable(QString("columns %1 wide in %2").arg(width).arg(view->viewport()->width())));
        dialog->hide();
    }
}

// Qt's own texts are Russian whatever the locale: the buttons of the file dialogs, and the
// prompt before a script is overwritten with its buttons.
void TWindowTest::qtOwnTextsAreRussian() {
    const QString existing = FDir->filePath("old.sql");
    WriteAll(existing, "x");
    FWindow->bbSaveMySQLFileClick();
    QFileDialog* save = FWindow->SaveDialog1;
    save->setDirectory(FDir->path());
    save->show();
    QVERIFY(QTest::qWaitForWindowExposed(save));
    QStringList dialogButtons;
    QAbstractButton* saveButton = nullptr;
    auto* buttonBox = save->findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : buttonBox->buttons()) {
        dialogButtons << button->text();
        // The button is found by its role, since its text is the very thing under test.
        if (buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            saveButton = button;
        }
    }
    QVERIFY(saveButton);
    QString prompt;
    QStringList promptButtons;
    QTimer answer;
    // saveButton->click() further down does not return while the overwrite prompt is open, so the
    // prompt has to be read and answered from a timer running in its modal loop. Ticks before the
    // prompt appears find no message box and do nothing.
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        prompt = box->text();
        for (QAbstractButton* button : box->buttons()) {
            promptButtons << button->text();
        }
        // Answering no leaves old.sql as it is and the dialog open, so the test has to hide the
        // dialog itself.
        box->button(QMessageBox::No)->click();
    });
    answer.start(10);
    auto* fileName = save->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY2(fileName, "no file name edit in the file dialog");
    // Real key events let the dialog react as it does to typing. Its accept button may follow with
    // a delay, hence the wait on the next line; clicking a disabled button would do nothing and no
    // prompt would come.
    QTest::keyClicks(fileName, "old.sql");
    QTRY_VERIFY(saveButton->isEnabled());
    saveButton->click();
    answer.stop();
    save->hide();
    // The comparisons wait until the timer is stopped and the dialog hidden, so a failed one does
    // not leave either behind. An ampersand marks the letter that works as a shortcut and is not
    // shown as such.
    QCOMPARE(dialogButtons, QStringList({"&Сохранить", "Отмена"}));
    QCOMPARE(prompt, "old.sql уже существует.\nЗаменить его?");
    QCOMPARE(promptButtons, QStringList({"&Да", "&Нет"}));
}

void TWindowTest::runWritesTheScriptAndShowsDone() {
    const QString input = FDir->filePath("books.txt");
    const QString script = FDir->filePath("books.sql");
    WriteAll(input, kExport);
    // The blanks around the database name are deliberate: the script must say "USE lib;" while the
    // edit still holds the name with its blanks at the end of the test.
    Fill(input, script, " lib ", "books");

    ClickStart();

    QCOMPARE(ReadAll(script), kScript);
    QCOMPARE(FRecorder->Boxes.size(), 1);
    const TBox box = FRecorder->Boxes[0];
    QCOMPARE(box.Icon, QMessageBox::Information);
    QCOMPARE(box.Caption, "Готово");
    QCOMPARE(box.Text, "Конвертирование завершенно успешно");
    QVERIFY2(box.Running, "the outcome box comes before the inputs are restored");
    QCOMPARE(FWindow->ggProcess->PercentText(), "100%");
    QVERIFY(FWindow->bbStart->isEnabled());
    QVERIFY(!FWindow->bbStop->isEnabled());
    // The edits keep what the user typed.
    QCOMPARE(FWindow->lbedDatabaseName->text(), " lib ");
}

void TWindowTest::stopDuringARunKeepsTheFinishedRecords() {
    const QString input = FDir->filePath("books.txt");
    const QString script = FDir->filePath("books.sql");
    WriteAll(input, kExport);
    Fill(input, script, "lib", "books");
    // Clicked while the first report lets events through; the converter looks at the answer
    // from its third report, after the first record, and the flag stays set until then.
    QTimer::singleShot(0, FWindow.get(), [this] {
        // Also proves that the timer fired inside the run, as Stop is disabled before and after
        // it. On failure QVERIFY leaves only this lambda, and the run then goes on to its end.
        QVERIFY(FWindow->bbStop->isEnabled());
        QTest::mouseClick(FWindow->bbStop, Qt::LeftButton);
    });

    ClickStart();

    // Whole records only: the USE line and the first of five inserts, with nothing cut off in the
    // middle. A stopped run reports the same outcome as a finished one, as the box below shows.
    QCOMPARE(ReadAll(script), kFirstRecord);
    QCOMPARE(FRecorder->Boxes.size(), 1);
    QCOMPARE(FRecorder->Boxes[0].Caption, "Готово");
    QCOMPARE(FRecorder->Boxes[0].Icon, QMessageBox::Information);
    QVERIFY(FWindow->bbStart->isEnabled());
    QVERIFY(!FWindow->bbStop->isEnabled());
}

void TWindowTest::closingDuringARunWaitsForItsEnd() {
    const QString input = FDir->filePath("books.txt");
    const QString script = FDir->filePath("books.sql");
    WriteAll(input, kExport);
    Fill(input, script, "lib", "books");
    // Queued before the click, so it fires when the run first lets events through.
    QTimer::singleShot(0, FWindow.get(), [this] { FWindow->miExit->trigger(); });

    ClickStart();

    // All five records are there: asking to close does not cut the run short the way Stop does.
    QCOMPARE(ReadAll(script), kScript);
    QCOMPARE(FRecorder->Boxes.size(), 1);
    QCOMPARE(FRecorder->Boxes[0].Caption, "Готово");
    // When the run returns, the window is still up and the close is pending. It happens once
    // events are processed again, which QTRY_VERIFY does while it waits.
    QVERIFY(FWindow->isVisible());
    QTRY_VERIFY(!FWindow->isVisible());
}

// Return is the key of the main block and Enter that of the keypad; Qt reports them as different
// keys, so both occur. The last column is what must appear: a dialog's object name or a box's
// caption.
void TWindowTest::enterOrSpacePressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Return on open") << "bbOpenRUSMARCFile" << int(Qt::Key_Return) << "OpenDialog1";
    QTest::newRow("Enter on save") << "bbSaveMySQLFile" << int(Qt::Key_Enter) << "SaveDialog1";
    QTest::newRow("Space on open") << "bbOpenRUSMARCFile" << int(Qt::Key_Space) << "OpenDialog1";
    // The table name is blank: the run ends at once with its box.
    QTest::newRow("Return on start") << "bbStart" << int(Qt::Key_Return) << "Ошибка";
    QTest::newRow("Space on start") << "bbStart" << int(Qt::Key_Space) << "Ошибка";
}

void TWindowTest::enterOrSpacePressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, shown);
    ActivateWindow();
    auto* pressed = FWindow->findChild<QPushButton*>(button);
    QVERIFY(pressed);
    pressed->setFocus();
    QCOMPARE(QApplication::focusWidget(), pressed);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    // Dialogs and boxes go into one list, so comparing it with a single entry also rules out a
    // second reaction to the same key, such as a dialog opened twice.
    QStringList seen = FRecorder->DialogsShown;
    for (const TBox& box : FRecorder->Boxes) {
        seen << box.Caption;
    }
    QCOMPARE(seen, QStringList{shown});
}

// A run takes the focus to Stop, where Enter stops it; its end gives the focus back to Start.
void TWindowTest::enterOnStopStopsARun() {
    const QString input = FDir->filePath("books.txt");
    const QString script = FDir->filePath("books.sql");
    WriteAll(input, kExport);
    Fill(input, script, "lib", "books");
    ActivateWindow();
    FWindow->bbStart->setFocus();
    QWidget* focusDuringRun = nullptr;
    // Capturing locals by reference is sound here because the timer fires inside the keyClick()
    // below, while they still exist. The focus is noted before the key is sent, as the end of the
    // run moves it again.
    QTimer::singleShot(0, FWindow.get(), [&] {
        focusDuringRun = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });

    QTest::keyClick(FWindow->bbStart, Qt::Key_Return);

    QCOMPARE(focusDuringRun, FWindow->bbStop);
    QCOMPARE(ReadAll(script), kFirstRecord);
    QCOMPARE(FRecorder->Boxes.size(), 1);
    QCOMPARE(FRecorder->Boxes[0].Caption, "Готово");
    QCOMPARE(QApplication::focusWidget(), FWindow->bbStart);
}

void TWindowTest::focusComesBackAfterABoxOrADialog_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("open dialog") << "bbOpenRUSMARCFile";
    QTest::newRow("save dialog") << "bbSaveMySQLFile";
    QTest::newRow("error display") << "lbedTableName";
}

// The real box or dialog, answered by a timer as a person would; afterwards Enter and Space act
// on the control they acted on before.
void TWindowTest::focusComesBackAfterABoxOrADialog() {
    QFETCH(QString, focused);
    // Without a recorder the window shows its real boxes and dialogs, each with a modal loop of
    // its own. Focus is lost and regained only with these, so a recorded answer would prove
    // nothing here.
    FWindow->SetDialogs(nullptr);
    ActivateWindow();
    auto* control = FWindow->findChild<QWidget*>(focused);
    QVERIFY(control);
    control->setFocus();
    bool answered = false;
    QTimer closer;
    // Ticks inside the modal loop and answers whichever of the two is on top: OK for a box, cancel
    // for a file dialog. Unanswered, the call below would not return.
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Ok)->click();
            answered = true;
        } else if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
            answered = true;
        }
    });
    closer.start(10);

    // A button opens its dialog with Return. The edit's row has nothing to press, so there the
    // error box is raised directly through ShowException().
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QTest::keyClick(button, Qt::Key_Return);
    } else {
        FWindow->ShowException(std::runtime_error("Cannot open file \"x\". No such file"));
    }
    closer.stop();

    // Had nothing opened, the focus would not have moved and the comparison below would pass on
    // its own; this makes sure that something was shown and answered.
    QVERIFY(answered);
    // The window becomes active again through events that arrive after the dialog has closed, so
    // the focus is waited for and not read just once.
    QTRY_COMPARE(QApplication::focusWidget(), control);
}

// Keys and modifiers are kept as int, for which Qt Test needs no extra type registration, and are
// cast back where they are used.
void TWindowTest::menuFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opensMenu");

    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << true;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << int(Qt::AltModifier) << true;
    // No menu entry answers to the letter; it is not typed into the field either.
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << false;
}

// "Файл" from the keyboard, from a field with the focus, and Escape leaves the menu again.
void TWindowTest::menuFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opensMenu);
    ActivateWindow();
    FWindow->lbedTableName->setFocus();

    QTest::keyClick(FWindow->lbedTableName, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QAction* active = FWindow->MainMenu1->activeAction();
    QCOMPARE(active, opensMenu ? FWindow->miFile->menuAction() : nullptr);
    // Holds for each row: a letter sent with Alt must not end up in the field, and neither may the
    // keys that open the menu.
    QCOMPARE(FWindow->lbedTableName->text(), "");
    if (opensMenu) {
        // The first Escape goes to whatever has the focus and may leave the drop-down open, in
        // which case a second one goes to the menu itself. This way no popup is open when
        // cleanup() destroys the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (FWindow->miFile->isVisible()) {
            QTest::keyClick(FWindow->miFile, Qt::Key_Escape);
        }
    }
}

// The window's own box names the line where a NUL byte ended the text, after the outcome box.
void TWindowTest::textEndedByANulByteIsWarnedOf() {
    const QString input = FDir->filePath("books.txt");
    const QString script = FDir->filePath("books.sql");
    // The length is spelled out because a plain literal would end at its NUL byte. It is 6 bytes
    // for the first line, 11 for the second with the NUL and its tail, 6 for the asterisks and 6
    // for the last line: 29 in all.
    WriteAll(input, QByteArray("1 a=1\n2 b=2\0junk\n*****\n1 c=3\n", 29));
    Fill(input, script, "", "t");

    ClickStart();

    // The record in progress is written although its closing asterisks come after the NUL, and the
    // later field c is left out. With an empty database name there is no USE line.
    QCOMPARE(ReadAll(script), "INSERT INTO t\r\n  SET a=1, b=2;\r\n");
    QCOMPARE(FRecorder->Boxes.size(), 2);
    QCOMPARE(FRecorder->Boxes[0].Caption, "Готово");
    QCOMPARE(FRecorder->Boxes[0].Text, "Конвертирование завершенно успешно");
    QCOMPARE(FRecorder->Boxes[1].Icon, QMessageBox::Warning);
    QCOMPARE(FRecorder->Boxes[1].Caption, "Предупреждение");
    QCOMPARE(FRecorder->Boxes[1].Text,
             "Нулевой байт в строке 2 завершил текст файла RUSMARC: остаток файла не прочитан");
}

// The test runs under C.UTF-8 (see CMakeLists.txt): the dialogs still show sizes, types and
// dates as a Russian user reads them.
void TWindowTest::fileDialogsShowRussianSizesTypesAndDates() {
    QVERIFY(QDir(FDir->path()).mkdir("папка"));
    const QString file = FDir->filePath("books.txt");
    WriteAll(file, QByteArray(67, 'x'));
    {
        QFile stamp(file);
        QVERIFY(stamp.open(QIODevice::ReadWrite));
        QVERIFY(stamp.setFileTime(QDateTime(QDate(2027, 1, 2), QTime(10, 30)),
                                  QFileDevice::FileModificationTime));
    }
    FWindow->bbOpenRUSMARCFileClick();
    QFileDialog* open = FWindow->OpenDialog1;
    open->setDirectory(FDir->path());
    open->show();
    QVERIFY(QTest::qWaitForWindowExposed(open));
    auto* view = open->findChild<QTreeView*>("treeView");
    QVERIFY(view);
    // Gives the texts of the columns after the name for the entry called name, so index 0 is the
    // size, 1 the type and 2 the date. The list is empty as long as the model has not loaded that
    // entry, which is what the wait below looks for.
    const auto row = [&](const QString& name) {
        QStringList texts;
        const QModelIndex root = view->rootIndex();
        for (int at = 0; at < view->model()->rowCount(root); ++at) {
            if (view->model()->index(at, 0, root).data().toString() != name) {
                continue;
            }
            for (int column = 1; column < view->model()->columnCount(root); ++column) {
                texts << view->model()->index(at, column, root).data().toString();
            }
        }
        return texts;
    };
    QTRY_VERIFY(!row("books.txt").isEmpty() && !row("папка").isEmpty());
    const QStringList fileRow = row("books.txt");
    open->hide();
    // value() gives an empty string for an index past the end, so a column that isn't there fails
    // the comparison instead of stopping the program.
    QCOMPARE(fileRow.value(0), "67 байт");
    QVERIFY2(!fileRow.value(1).contains(QRegularExpression("[A-Za-z]")),
             qPrintable(fileRow.value(1)));
    QCOMPARE(fileRow.value(2), "02.01.2027 10:30");
    QCOMPARE(row("папка").value(1), "Папка");
}

void TWindowTest::fileDialogsConfirmedOrCancelled_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("open confirmed") << "bbOpenRUSMARCFile"
                                    << "lbedRUSMARCFileName"
                                    << "OpenDialog1" << true;
    QTest::newRow("open cancelled") << "bbOpenRUSMARCFile"
                                    << "lbedRUSMARCFileName"
                                    << "OpenDialog1" << false;
    QTest::newRow("save confirmed") << "bbSaveMySQLFile"
                                    << "lbedMySQLFileName"
                                    << "SaveDialog1" << true;
    QTest::newRow("save cancelled") << "bbSaveMySQLFile"
                                    << "lbedMySQLFileName"
                                    << "SaveDialog1" << false;
}

void TWindowTest::fileDialogsConfirmedOrCancelled() {
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, dialog);
    QFETCH(bool, confirmed);
    auto* field = FWindow->findChild<TLabeledEdit*>(edit);
    QVERIFY(field);
    // A text already in the field shows that cancelling keeps it and that confirming replaces it
    // instead of adding to it.
    field->setText("typed before");
    const QString chosen = FDir->filePath("chosen file.txt");
    // In the cancelled rows the recorder keeps its empty answer. The chosen file is not created:
    // only its path travels from the dialog to the field, blank included.
    if (confirmed) {
        FRecorder->Answer = chosen;
    }

    QTest::mouseClick(FWindow->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(FRecorder->DialogsShown, QStringList{dialog});
    // The path must arrive unchanged, even for the save dialog, where its ending .txt differs from
    // the default suffix.
    QCOMPARE(field->text(), confirmed ? chosen : QString("typed before"));
}

void TWindowTest::realBoxIsModalWithTextCaptionAndIcon_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");

    // With a blank table name the run ends with its own outcome box. With a name given it gets as
    // far as opening the input, and the failure is shown as an error under another caption.
    QTest::newRow("outcome box") << ""
                                 << "Ошибка"
                                 << "Конвертирование завершенно с ошибкой";
    // The converter's message names the file in UTF-8, Cyrillic letters and all.
    QTest::newRow("error display") << "books"
                                   << "Quenlo"
                                   << "Cannot open file \"{input}\". ";
}

void TWindowTest::realBoxIsModalWithTextCaptionAndIcon() {
    QFETCH(QString, table);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    FWindow->SetDialogs(nullptr);
    const QString input = FDir->filePath("нет такого файла.txt");
    // The path can't be written in the data table, as that is filled before init() makes the
    // temporary folder. The placeholder is replaced here in the test's own copy of the text.
    text.replace("{input}", input);
    Fill(input, FDir->filePath("out.sql"), "", table);
    QString seenCaption;
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool seenModal = false;
    // Polls until the box is up, reads it and answers it as a person would.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenModal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    // Has to be started before the click, which blocks until the box has been answered.
    closer.start(10);

    ClickStart();

    QCOMPARE(seenCaption, caption);
    // Only the beginning is compared, since the message may go on after it with the reason for the
    // failure.
    QVERIFY2(seenText.startsWith(text), qPrintable(seenText));
    QCOMPARE(seenIcon, QMessageBox::Critical);
    QVERIFY(seenModal);
}

// Opens both dialogs for real, picks a file in each, and destroys the window with them: its
// settings folder and the home folder, the test's own (see main), stay empty.
void TWindowTest::dialogsLeaveNoSettings() {
    WriteAll(FDir->filePath("books.txt"), "1 a=1\n");
    FWindow->SetDialogs(nullptr);
    QTimer picker;
    connect(&picker, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        dialog->setDirectory(FDir->path());
        // Typed as a person would: a file to save need not exist yet.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Rejecting ends the modal loop even if the edit can't be found, so the test fails at the
        // comparisons below instead of hanging.
        if (name == nullptr) {
            dialog->reject();
            return;
        }
        name->setText(dialog == FWindow->OpenDialog1 ? "books.txt" : "books.sql");
        // QFileDialog declares accept() as protected while QDialog has it public, hence the cast.
        // The function is virtual, so the file dialog's own version still runs, with its checks of
        // the typed name.
        static_cast<QDialog*>(dialog)->accept();
    });
    picker.start(10);
    FWindow->bbOpenRUSMARCFileClick();
    FWindow->bbSaveMySQLFileClick();
    picker.stop();
    QCOMPARE(FWindow->lbedRUSMARCFileName->text(), FDir->filePath("books.txt"));
    QCOMPARE(FWindow->lbedMySQLFileName->text(), FDir->filePath("books.sql"));
    // Qt's file dialog stores its settings when it is destroyed, so the folders can be judged only
    // after the window has taken its dialogs down. Looking earlier would find them empty in any
    // case.
    FWindow.reset();

    for (const char* variable : {"HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = qEnvironmentVariable(variable);
        // Hidden entries are included because settings usually live in names that begin with a
        // dot; the entries for the folder itself and its parent are left out, or no folder would
        // count as empty.
        const QStringList left =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(QString(variable) + " holds " + left.join(", ")));
    }
}

// The tests run with a home and a settings folder of their own, empty at the start, so that
// what the window might keep is seen and nothing reaches the user's own.
int main(int argc, char* argv[]) {
    // Declared before the application object and so destroyed after it: the folders still exist
    // while Qt shuts down, and are removed with their contents afterwards.
    QTemporaryDir home;
    QTemporaryDir config;
    QTemporaryDir cache;
    // Ends with an error before any test has run, so a failure to make the folders can't send
    // settings to the user's own.
    if (!home.isValid() || !config.isValid() || !cache.isValid()) {
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Fonts' caches are the system's, not the window's.
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    // Qt and the libraries under it may read these variables as soon as the application is
    // created, so all three are set above this line. This is also why the usual QTEST_MAIN macro,
    // which creates the application itself, does not serve here.
    QApplication application(argc, argv);
    TWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WindowTest.moc"
