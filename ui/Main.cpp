#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStyle>
#include <QStyleFactory>
#include <iterator>

#include "RussianDialogs.h"
#include "TGlyphButton.h"
#include "TGlyphs.h"
#include "TLabeledEdit.h"
#include "TPieGauge.h"

namespace {

// The name as the converter takes it: the file system's own bytes, UTF-8 on Windows (where
// the local 8-bit encoding, the ANSI code page, cannot hold every name).
std::string FileName(const QString& text) {
#ifdef Q_OS_WIN
    return text.toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

// The shared texts are UTF-8, and so are the converter's messages on every system: they name
// files in the file system's bytes, which are UTF-8 here as on Windows.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect Rect(WindowLayout::TPlace place) {
    return {place.Left, place.Top, place.Width, place.Height};
}

QSize Size(WindowLayout::TSize size) {
    return {size.Width, size.Height};
}

QStringList NameFilters(const TFileDialogKind& dialog) {
    QStringList filters;
    for (const TFileFilter& filter : dialog.Filters) {
        filters << Text(filter.Name);
    }
    return filters;
}

// Makes a component of the form: a child of parent, with the form's name and place for it.
template <class T> T* Place(QWidget* parent, const char* name, WindowLayout::TPlace place) {
    auto* component = new T(parent);
    component->setObjectName(name);
    component->setGeometry(Rect(place));
    return component;
}

} // namespace

TfmPlendor::TfmPlendor(QWidget* parent) : QMainWindow(parent) {
    PrepareRussianApplication();
    setObjectName("fmPlendor");
    setWindowTitle(Text(WindowTexts::Caption()));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // "MS Sans Serif" at 8 points is 11 pixels high; the font matcher finds a substitute where
    // the font is missing.
    QFont windowFont(Text(WindowLayout::kFontName));
    windowFont.setPixelSize(WindowLayout::kFontHeight);
    setFont(windowFont);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    QPalette buttonFace = client->palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    client->setPalette(buttonFace);
    client->setAutoFillBackground(true);
    const QSize clientSize = Size(WindowLayout::kClientSize);
    client->setFixedSize(clientSize);
    setCentralWidget(client);

    CreateComponents();
    CreateMenu();

    setFixedSize(clientSize.width(), clientSize.height() + MainMenu1->sizeHint().height());
    move(WindowLayout::kLeft, WindowLayout::kTop);
    // Idle, the focus left to where Qt puts it first: the first field.
    bbStop->setEnabled(false);
}

void TfmPlendor::CreateComponents() {
    QWidget* client = centralWidget();

    using namespace WindowLayout;
    ggProcess = Place<TPieGauge>(client, "ggProcess", kGauge);

    gbxFiles = Place<QGroupBox>(client, "gbxFiles", WindowLayout::kFilesGroup);
    gbxFiles->setTitle(Text(WindowTexts::kFilesGroup));
    lbedRUSMARCFileName = Place<TLabeledEdit>(gbxFiles, "lbedRUSMARCFileName", kRUSMARCFileEdit);
    lbedRUSMARCFileName->SetLabel(Text(WindowTexts::kRUSMARCFileLabel),
                                  Size(WindowLayout::kRUSMARCFileLabel));
    bbOpenRUSMARCFile = Place<TGlyphButton>(gbxFiles, "bbOpenRUSMARCFile", kOpenButton);
    bbOpenRUSMARCFile->SetGlyph(TGlyphs::OpenFolder());
    lbedMySQLFileName = Place<TLabeledEdit>(gbxFiles, "lbedMySQLFileName", kMySQLFileEdit);
    lbedMySQLFileName->SetLabel(Text(WindowTexts::kMySQLFileLabel),
                                Size(WindowLayout::kMySQLFileLabel));
    bbSaveMySQLFile = Place<TGlyphButton>(gbxFiles, "bbSaveMySQLFile", kSaveButton);
    bbSaveMySQLFile->SetGlyph(TGlyphs::SaveToDiskette());

    gbxData = Place<QGroupBox>(client, "gbxData", WindowLayout::kDataGroup);
    gbxData->setTitle(Text(WindowTexts::kDataGroup));
    // The classic group box: the title sits on the frame line and the rows inside the frame. The
    // style set here is the group boxes' own; their rows keep the application's.
    if (QStyle* classic = QStyleFactory::create("Windows")) {
        classic->setParent(this);
        gbxFiles->setStyle(classic);
        gbxData->setStyle(classic);
    }
    lbedDatabaseName = Place<TLabeledEdit>(gbxData, "lbedDatabaseName", kDatabaseEdit);
    lbedDatabaseName->SetLabel(Text(WindowTexts::kDatabaseLabel),
                               Size(WindowLayout::kDatabaseLabel));
    lbedTableName = Place<TLabeledEdit>(gbxData, "lbedTableName", kTableEdit);
    lbedTableName->SetLabel(Text(WindowTexts::kTableLabel), Size(WindowLayout::kTableLabel));

    bbStart = Place<TGlyphButton>(client, "bbStart", kStartButton);
    bbStart->setText(Text(WindowTexts::kStart));
    bbStart->SetGlyph(TGlyphs::GearWheels());
    bbStop = Place<TGlyphButton>(client, "bbStop", kStopButton);
    bbStop->setText(Text(WindowTexts::kStop));
    bbStop->SetGlyph(TGlyphs::StopSign());

    setTabOrder(lbedRUSMARCFileName, bbOpenRUSMARCFile);
    setTabOrder(bbOpenRUSMARCFile, lbedMySQLFileName);
    setTabOrder(lbedMySQLFileName, bbSaveMySQLFile);
    setTabOrder(bbSaveMySQLFile, lbedDatabaseName);
    setTabOrder(lbedDatabaseName, lbedTableName);
    setTabOrder(lbedTableName, bbStart);
    setTabOrder(bbStart, bbStop);

    connect(bbOpenRUSMARCFile, &QPushButton::clicked, this,
            [this] { FRules.Guarded([this] { bbOpenRUSMARCFileClick(); }); });
    connect(bbSaveMySQLFile, &QPushButton::clicked, this,
            [this] { FRules.Guarded([this] { bbSaveMySQLFileClick(); }); });
    connect(bbStart, &QPushButton::clicked, this,
            [this] { FRules.Guarded([this] { bbStartClick(); }); });
    connect(bbStop, &QPushButton::clicked, this,
            [this] { FRules.Guarded([this] { bbStopClick(); }); });
}

void TfmPlendor::CreateMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    // A native global menu bar would take the menu out of the window and change its height.
    MainMenu1->setNativeMenuBar(false);
    setMenuBar(MainMenu1);

    miFile = MainMenu1->addMenu(Text(WindowTexts::kFileMenu));
    miFile->setObjectName("miFile");
    miExit = miFile->addAction(Text(WindowTexts::kExit));
    miExit->setObjectName("miExit");
    connect(miExit, &QAction::triggered, this,
            [this] { FRules.Guarded([this] { miExitClick(); }); });

    // A top-level entry with nothing under it that does nothing when chosen.
    miHelp = MainMenu1->addAction(Text(WindowTexts::kHelp));
    miHelp->setObjectName("miHelp");

    // F10 opens "Файл" from anywhere in the window, as on Windows.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName("miMenuKey");
    menuKey->setShortcut(Qt::Key_F10);
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this,
            [this] { MainMenu1->setActiveAction(miFile->menuAction()); });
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
    OpenDialog1 = new QFileDialog(this, Text(kOpenDialog.Title));
    OpenDialog1->setObjectName("OpenDialog1");
    PrepareDialog(OpenDialog1);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(NameFilters(kOpenDialog));
    OpenDialog1->setDefaultSuffix(Text(kOpenDialog.DefaultExtension));

    SaveDialog1 = new QFileDialog(this, Text(kSaveDialog.Title));
    SaveDialog1->setObjectName("SaveDialog1");
    PrepareDialog(SaveDialog1);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters(NameFilters(kSaveDialog));
    SaveDialog1->setDefaultSuffix(Text(kSaveDialog.DefaultExtension));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
}

// The size, type and date columns fit what they show (their widths were made for English
// texts); the name column takes the rest.
void TfmPlendor::PrepareDialog(QFileDialog* dialog) {
    PrepareRussianFileDialog(*dialog, kDialogSize);
}

void TfmPlendor::SetDialogs(TDialogs* dialogs) {
    FDialogs = dialogs ? dialogs : &FRealDialogs;
}

TLabeledEdit* TfmPlendor::Edit(TField field) const {
    switch (field) {
    case TField::RUSMARCFileName:
        return lbedRUSMARCFileName;
    case TField::MySQLFileName:
        return lbedMySQLFileName;
    case TField::DatabaseName:
        return lbedDatabaseName;
    case TField::TableName:
        break;
    }
    return lbedTableName;
}

std::string TfmPlendor::FieldText(TField field) {
    const QString text = Edit(field)->text();
    if (field == TField::RUSMARCFileName || field == TField::MySQLFileName) {
        return FileName(text);
    }
    return text.toStdString();
}

void TfmPlendor::SetFieldText(TField field, const std::string& text) {
    Edit(field)->setText(Text(text));
}

void TfmPlendor::ShowRunning(bool running) {
    // A disabled control cannot keep the focus, and Enter and Space need one: a run takes it to
    // Stop, and its end from Stop back to Start.
    QWidget* focus = focusWidget();
    if (running) {
        bbStop->setEnabled(true);
        gbxFiles->setEnabled(false);
        gbxData->setEnabled(false);
        bbStart->setEnabled(false);
        if (focus == nullptr || !focus->isEnabled()) {
            bbStop->setFocus();
        }
        return;
    }
    gbxFiles->setEnabled(true);
    gbxData->setEnabled(true);
    bbStart->setEnabled(true);
    if (focus == nullptr || focus == bbStop) {
        bbStart->setFocus();
    }
    bbStop->setEnabled(false);
}

void TfmPlendor::ShowProgress(int maxValue, int progress) {
    // Comes once per record: the range, which seldom changes, is set only when it does.
    if (ggProcess->MinValue() != 0) {
        ggProcess->SetMinValue(0);
    }
    if (ggProcess->MaxValue() != maxValue) {
        ggProcess->SetMaxValue(maxValue);
    }
    ggProcess->SetProgress(progress);
}

void TfmPlendor::HandlePendingEvents() {
    QCoreApplication::processEvents();
}

void TfmPlendor::ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) {
    QMessageBox::Icon kind = QMessageBox::Information;
    if (icon == TBoxIcon::Warning) {
        kind = QMessageBox::Warning;
    } else if (icon == TBoxIcon::Error) {
        kind = QMessageBox::Critical;
    }
    const TFocusKeeper focus(this);
    FDialogs->MessageBox(this, kind, Text(caption), Text(text));
}

std::optional<std::string> TfmPlendor::ChooseFile(const TFileDialogKind& dialog) {
    CreateDialogs();
    const TFocusKeeper focus(this);
    auto path = FDialogs->Execute(&dialog == &kOpenDialog ? *OpenDialog1 : *SaveDialog1);
    if (!path) {
        return std::nullopt;
    }
    return path->toStdString();
}

void TfmPlendor::CloseLater() {
    // The program ends once the handler on the stack has returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfmPlendor::ShowException(const std::exception& error) {
    FRules.ShowError(error);
}

void TfmPlendor::bbOpenRUSMARCFileClick() {
    FRules.OpenRUSMARCFileClick();
}

void TfmPlendor::bbSaveMySQLFileClick() {
    FRules.SaveMySQLFileClick();
}

void TfmPlendor::bbStartClick() {
    FRules.StartClick();
}

void TfmPlendor::bbStopClick() {
    FRules.StopClick();
}

void TfmPlendor::miExitClick() {
    close();
}

bool TfmPlendor::Process(std::int64_t Position, std::int64_t Max) {
    return FRules.Process(Position, Max);
}

void TfmPlendor::closeEvent(QCloseEvent* event) {
    if (!FRules.CloseAsked()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
