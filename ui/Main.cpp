#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <limits>
#include <memory>

#include "DQuenlo.h"
#include "TGlyphButton.h"
#include "TGlyphs.h"
#include "TLabeledEdit.h"
#include "TPieGauge.h"

namespace {

// Reports that always let pending events through: the one after loading, the one after the first
// record and the first one whose answer can stop the run.
constexpr std::int64_t kEagerReports = 3;
// Later reports come once per record, far more often than a person can notice; handling events
// on every one would make a large conversion many times slower.
constexpr qint64 kEventIntervalMs = 25;

// Qt's own texts (the file dialogs, the overwrite prompt, the edits' context menus) in Russian,
// whatever the system's locale: the window is Russian throughout. Installed once, for the
// application's whole life.
void InstallQtTranslations() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
}

// The name as the converter takes it: the file system's own bytes, UTF-8 on Windows (where
// the local 8-bit encoding, the ANSI code page, cannot hold every name).
std::string FileName(const QString& text) {
#ifdef Q_OS_WIN
    return text.toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

// Makes a component of the form: a child of parent, with the form's name and place for it.
template <class T> T* Place(QWidget* parent, const char* name, const QRect& place) {
    auto* component = new T(parent);
    component->setObjectName(name);
    component->setGeometry(place);
    return component;
}

} // namespace

const QString TfmPlendor::kCaption = QStringLiteral("Quenlo v0.64");

TfmPlendor::TfmPlendor(QWidget* parent) : QMainWindow(parent) {
    InstallQtTranslations();
    setObjectName("fmPlendor");
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // "MS Sans Serif" at 8 points is 11 pixels high; the font matcher finds a substitute where
    // the font is missing.
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(11);
    setFont(windowFont);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    QPalette buttonFace = client->palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    client->setPalette(buttonFace);
    client->setAutoFillBackground(true);
    client->setFixedSize(kClientSize);
    setCentralWidget(client);

    CreateComponents();
    CreateMenu();

    setFixedSize(kClientSize.width(), kClientSize.height() + MainMenu1->sizeHint().height());
    move(kPosition);
    SetRunning(false);
}

void TfmPlendor::CreateComponents() {
    QWidget* client = centralWidget();

    ggProcess = Place<TPieGauge>(client, "ggProcess", {504, 112, 73, 73});

    gbxFiles = Place<QGroupBox>(client, "gbxFiles", {8, 8, 569, 81});
    gbxFiles->setTitle("Файлы");
    lbedRUSMARCFileName = Place<TLabeledEdit>(gbxFiles, "lbedRUSMARCFileName", {104, 16, 417, 21});
    lbedRUSMARCFileName->SetLabel("Файл RUSMARC:", QSize(89, 13));
    bbOpenRUSMARCFile = Place<TGlyphButton>(gbxFiles, "bbOpenRUSMARCFile", {528, 16, 27, 21});
    bbOpenRUSMARCFile->SetGlyph(TGlyphs::OpenFolder());
    lbedMySQLFileName = Place<TLabeledEdit>(gbxFiles, "lbedMySQLFileName", {104, 48, 417, 21});
    lbedMySQLFileName->SetLabel("Файл MySQL:", QSize(70, 13));
    bbSaveMySQLFile = Place<TGlyphButton>(gbxFiles, "bbSaveMySQLFile", {528, 48, 27, 21});
    bbSaveMySQLFile->SetGlyph(TGlyphs::SaveToDiskette());

    gbxData = Place<QGroupBox>(client, "gbxData", {8, 104, 321, 81});
    gbxData->setTitle("Данные");
    // The classic group box: the title sits on the frame line and the rows inside the frame. The
    // style set here is the group boxes' own; their rows keep the application's.
    if (QStyle* classic = QStyleFactory::create("Windows")) {
        classic->setParent(this);
        gbxFiles->setStyle(classic);
        gbxData->setStyle(classic);
    }
    lbedDatabaseName = Place<TLabeledEdit>(gbxData, "lbedDatabaseName", {104, 16, 201, 21});
    lbedDatabaseName->SetLabel("Имя базы:", QSize(54, 13));
    lbedTableName = Place<TLabeledEdit>(gbxData, "lbedTableName", {104, 48, 201, 21});
    lbedTableName->SetLabel("Имя таблицы:", QSize(71, 13));

    bbStart = Place<TGlyphButton>(client, "bbStart", {344, 112, 145, 41});
    bbStart->setText("Конвертировать");
    bbStart->SetGlyph(TGlyphs::GearWheels());
    bbStop = Place<TGlyphButton>(client, "bbStop", {344, 160, 145, 25});
    bbStop->setText("Остановить");
    bbStop->SetGlyph(TGlyphs::StopSign());

    setTabOrder(lbedRUSMARCFileName, bbOpenRUSMARCFile);
    setTabOrder(bbOpenRUSMARCFile, lbedMySQLFileName);
    setTabOrder(lbedMySQLFileName, bbSaveMySQLFile);
    setTabOrder(bbSaveMySQLFile, lbedDatabaseName);
    setTabOrder(lbedDatabaseName, lbedTableName);
    setTabOrder(lbedTableName, bbStart);
    setTabOrder(bbStart, bbStop);

    connect(bbOpenRUSMARCFile, &QPushButton::clicked, this,
            [this] { Guarded([this] { bbOpenRUSMARCFileClick(); }); });
    connect(bbSaveMySQLFile, &QPushButton::clicked, this,
            [this] { Guarded([this] { bbSaveMySQLFileClick(); }); });
    connect(bbStart, &QPushButton::clicked, this, [this] { Guarded([this] { bbStartClick(); }); });
    connect(bbStop, &QPushButton::clicked, this, [this] { Guarded([this] { bbStopClick(); }); });
}

void TfmPlendor::CreateMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    // A native global menu bar would take the menu out of the window and change its height.
    MainMenu1->setNativeMenuBar(false);
    setMenuBar(MainMenu1);

    miFile = MainMenu1->addMenu("Файл");
    miFile->setObjectName("miFile");
    miExit = miFile->addAction("Выход");
    miExit->setObjectName("miExit");
    connect(miExit, &QAction::triggered, this, [this] { Guarded([this] { miExitClick(); }); });

    // A top-level entry with nothing under it that does nothing when chosen.
    miHelp = MainMenu1->addAction("Справка");
    miHelp->setObjectName("miHelp");
}

// The dialogs are made when first needed, not with the window. Qt's own dialog rather than the
// desktop's, so that it speaks Russian like the window, opened large enough for the name, size,
// type and date columns in full. Made early, its folder view would list and watch a folder and
// read and save the dialogs' shared history throughout, which costs a conversion dearly; a window
// that never shows a dialog pays nothing for them.
void TfmPlendor::CreateDialogs() {
    if (OpenDialog1 != nullptr) {
        return;
    }
    OpenDialog1 = new QFileDialog(this, "Открыть RUSMARC файл...");
    OpenDialog1->setObjectName("OpenDialog1");
    PrepareDialog(OpenDialog1);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters({"Текстовые файлы (*.txt)", "Все файлы (*.*)"});
    OpenDialog1->setDefaultSuffix("txt");

    SaveDialog1 = new QFileDialog(this, "Сохранить MySQL файл...");
    SaveDialog1->setObjectName("SaveDialog1");
    PrepareDialog(SaveDialog1);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters({"MySQL файлы (*.sql)", "Все файлы (*.*)"});
    SaveDialog1->setDefaultSuffix("sql");
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
}

// The size, type and date columns fit what they show (their widths were made for English
// texts); the name column takes the rest.
void TfmPlendor::PrepareDialog(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setSizeGripEnabled(true);
    dialog->resize(kDialogSize);
    auto* view = dialog->findChild<QTreeView*>("treeView");
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (view == nullptr || model == nullptr) {
        return;
    }
    connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        int others = 0;
        for (int column = 1; column < view->header()->count(); ++column) {
            view->resizeColumnToContents(column);
            others += view->header()->sectionSize(column);
        }
        view->setColumnWidth(
            0, std::max(view->header()->sectionSizeHint(0), view->viewport()->width() - others));
    });
}

void TfmPlendor::SetDialogs(TDialogs* dialogs) {
    FDialogs = dialogs ? dialogs : &FRealDialogs;
}

void TfmPlendor::SetRunning(bool running) {
    FRunning = running;
    gbxFiles->setEnabled(!running);
    gbxData->setEnabled(!running);
    bbStart->setEnabled(!running);
    bbStop->setEnabled(running);
}

template <class THandler> void TfmPlendor::Guarded(THandler handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void TfmPlendor::ShowException(const std::exception& error) {
    FDialogs->MessageBox(this, QMessageBox::Critical, QCoreApplication::applicationName(),
                         QString::fromLocal8Bit(error.what()));
}

void TfmPlendor::bbOpenRUSMARCFileClick() {
    CreateDialogs();
    if (auto path = FDialogs->Execute(*OpenDialog1)) {
        lbedRUSMARCFileName->setText(*path);
    }
}

void TfmPlendor::bbSaveMySQLFileClick() {
    CreateDialogs();
    if (auto path = FDialogs->Execute(*SaveDialog1)) {
        lbedMySQLFileName->setText(*path);
    }
}

void TfmPlendor::bbStartClick() {
    // Everything that could start a second run or change the inputs is disabled before Process
    // lets events through.
    SetRunning(true);
    bbStop->Tag = 0;
    FReports = 0;
    // Idle comes back however the run ends; an error goes on to the error display only then.
    struct TIdleOnExit {
        TfmPlendor* Window;
        ~TIdleOnExit() {
            Window->SetRunning(false);
            if (Window->FCloseAsked) {
                // The program ends once this handler has returned.
                QMetaObject::invokeMethod(Window, &QWidget::close, Qt::QueuedConnection);
            }
        }
    } idleOnExit{this};

    auto converter = std::make_unique<TDQuenlo>();
    converter->RUSMARCFileName = FileName(lbedRUSMARCFileName->text());
    converter->MySQLFileName = FileName(lbedMySQLFileName->text());
    converter->DatabaseName = lbedDatabaseName->text().toStdString();
    converter->TableName = lbedTableName->text().toStdString();
    converter->OnProcess = [this](std::int64_t Position, std::int64_t Max) {
        return Process(Position, Max);
    };
    if (converter->Convert() < 0) {
        FDialogs->MessageBox(this, QMessageBox::Critical, "Ошибка",
                             "Конвертирование завершенно с ошибкой");
    } else {
        FDialogs->MessageBox(this, QMessageBox::Information, "Готово",
                             "Конвертирование завершенно успешно");
    }
}

void TfmPlendor::bbStopClick() {
    bbStop->Tag = 1;
}

void TfmPlendor::miExitClick() {
    close();
}

bool TfmPlendor::Process(std::int64_t Position, std::int64_t Max) {
    // The indicator counts in 32 bits; an export of more lines is shown at a coarser scale.
    constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
    int shift = 0;
    while ((Max >> shift) > kLimit) {
        ++shift;
    }
    ggProcess->SetMinValue(0);
    ggProcess->SetMaxValue(static_cast<int>(Max >> shift));
    ggProcess->SetProgress(static_cast<int>(std::min(Position >> shift, kLimit)));

    ++FReports;
    if (FReports <= kEagerReports || FEventTimer.hasExpired(kEventIntervalMs)) {
        QCoreApplication::processEvents();
        FEventTimer.start();
    }
    return bbStop->Tag != 0;
}

void TfmPlendor::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        // The run goes on to its end and shows its box; the window closes after it.
        FCloseAsked = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
