/*
 * Builds the loading window out of Qt widgets and carries calls both ways between them and
 * TLoadRules, which decides what each action does. Clicks, toggled options, Enter, Esc and
 * requests to close go to FRules; the rules read and change the window through the TLoadView
 * overrides, which find each widget in FControls by its TLoadControl. Reports from a run are
 * queued to the window's event loop, so they reach the rules and the widgets on the window's
 * thread. The controls must exist before FRules.Open, and the runner must end before the rules do.
 * Names of files cross this border in the file system's bytes, other texts in UTF-8.
 */
#include "LoadWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "RussianDialogs.h"

namespace {

constexpr QSize kDialogSize{860, 500};

// The shared texts are UTF-8.
QString QText(std::string_view text) {
    // The length goes along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Settings keys are read as Latin-1, one character for each byte, unlike the shown texts; a key
// outside ASCII would come out differently here than through QText.
QString Key(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// A file name as the load takes it: the file system's own bytes.
std::string FileName(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The fields whose contents Text and SetText convert with the file system's encoding instead of
// UTF-8. A new field for a file name has to be added here, or its name could reach the load in the
// wrong bytes.
bool IsFileField(TLoadControl control) {
    return control == TLoadControl::ExportFile || control == TLoadControl::CaFile ||
           control == TLoadControl::RejectsFile;
}

// The object names tests and the benchmark's driver find the controls by.
const char* NameOf(TLoadControl control) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // control left without a name. Report leaves the switch for the last return, which also gives
    // the function a value on every path. MakeControl adds "Label" to these names for the labels.
    switch (control) {
    case TLoadControl::ExportFile:
        return "ExportFile";
    case TLoadControl::BrowseExport:
        return "BrowseExport";
    case TLoadControl::Charset:
        return "Charset";
    case TLoadControl::Check:
        return "Check";
    case TLoadControl::Server:
        return "Server";
    case TLoadControl::Port:
        return "Port";
    case TLoadControl::User:
        return "User";
    case TLoadControl::Password:
        return "Password";
    case TLoadControl::Tls:
        return "Tls";
    case TLoadControl::CaFile:
        return "CaFile";
    case TLoadControl::BrowseCa:
        return "BrowseCa";
    case TLoadControl::Database:
        return "Database";
    case TLoadControl::Table:
        return "Table";
    case TLoadControl::CreateTable:
        return "CreateTable";
    case TLoadControl::SkipRejects:
        return "SkipRejects";
    case TLoadControl::RejectsFile:
        return "RejectsFile";
    case TLoadControl::BrowseRejects:
        return "BrowseRejects";
    case TLoadControl::JoinRepeated:
        return "JoinRepeated";
    case TLoadControl::Separator:
        return "Separator";
    case TLoadControl::Load:
        return "Load";
    case TLoadControl::SaveScript:
        return "SaveScript";
    case TLoadControl::Stop:
        return "Stop";
    case TLoadControl::Report:
        break;
    }
    return "Report";
}

} // namespace

bool TLoadDialogs::Ask(QWidget* parent, const QString& caption, const QString& question) {
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Enter pressed straight away answers No, and so does Esc or closing the box, as No is its
    // only button of the rejecting kind.
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    // exec runs an event loop of its own, so reports queued by a run are still delivered while the
    // question stands.
    return box.exec() == QMessageBox::Yes;
}

QString TQtLoadSettings::DefaultFile() {
    // The generic location does not include the application's name, so the folder is spelled out
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Quenlo/quenlo-load.conf";
}

// A file named outright: the application's own settings path leads nowhere (see
// PrepareRussianApplication).
TQtLoadSettings::TQtLoadSettings(const QString& file) : FSettings(file, QSettings::IniFormat) {}

std::optional<std::string> TQtLoadSettings::Read(std::string_view key) {
    // A key that was never written gives an invalid value and so nullopt, while one stored as an
    // empty text gives an empty string; the caller can tell the two apart.
    const QVariant value = FSettings.value(Key(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

void TQtLoadSettings::Write(std::string_view key, const std::string& value) {
    // QSettings keeps the value in memory and writes the file later, from the event loop or when
    // it is destroyed.
    FSettings.setValue(Key(key), QText(value));
}

// FRules is given references to the window, the runner and the settings, so FSettings and FRunner
// must be declared before it in the class: members are made in the order of declaration, whatever
// the order of this list.
TLoadWindow::TLoadWindow(const TMakeRunner& makeRunner, std::unique_ptr<TLoadSettings> settings,
                         QWidget* parent)
    : QWidget(parent), FSettings(std::move(settings)),
      FRunner(makeRunner([this](std::function<void()> report) {
          // A queued call returns at once and runs from the event loop of the window's thread,
          // even when it is posted from that same thread. Calls still waiting when the window is
          // destroyed are discarded by Qt, so the captured pointer is not used after that.
          QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
      })),
      FRules(*this, *FRunner, *FSettings) {
    PrepareRussianApplication();
    setObjectName("LoadWindow");
    setWindowTitle(QText(LoadTexts::kCaption));
    CreateControls();
    // Comes after CreateControls because the rules reach the fields through Control, whose at()
    // throws for a control not yet made.
    FRules.Open();
}

TLoadWindow::~TLoadWindow() {
    // Members are destroyed in reverse order of declaration, which would take FRules before
    // FRunner. Resetting the runner first waits for its thread while the rules and the widgets are
    // still whole.
    FRunner.reset();
}

// Makes the widget that the control's kind asks for, enters it in FControls and, where its text
// cannot stand on the widget itself, makes a label and enters that in FLabels. Nothing is placed
// yet: the window is the parent until a layout moves the widget into its group.
QWidget* TLoadWindow::MakeControl(TLoadControl control) {
    QWidget* widget = nullptr;
    const QString marked = QText(MarkedLabel(control));
    switch (KindOf(control)) {
    case TControlKind::Edit:
    case TControlKind::Secret: {
        auto* edit = new QLineEdit(this);
        if (KindOf(control) == TControlKind::Secret) {
            edit->setEchoMode(QLineEdit::Password);
        }
        widget = edit;
        break;
    }
    case TControlKind::Choice: {
        auto* choice = new QComboBox(this);
        for (const std::string& charset : CharsetChoices()) {
            choice->addItem(QText(charset));
        }
        widget = choice;
        break;
    }
    case TControlKind::CheckBox: {
        auto* check = new QCheckBox(marked, this);
        // toggled also fires when SetChecked changes the state from code, not just on a user's
        // click, so the rules are called back before SetChecked returns. Setting the state the box
        // already has fires nothing.
        connect(check, &QCheckBox::toggled, this, [this] { FRules.OptionToggled(); });
        widget = check;
        break;
    }
    case TControlKind::Button: {
        auto* button = new QPushButton(marked, this);
        // Enter presses the button with the focus, as in a dialog.
        button->setAutoDefault(true);
        widget = button;
        break;
    }
    case TControlKind::List: {
        auto* list = new QPlainTextEdit(this);
        list->setReadOnly(true);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setTabChangesFocus(true);
        widget = list;
        // Kept with its own type for ClearReport and AddReport, which then need no cast.
        FReport = list;
        break;
    }
    }
    widget->setObjectName(NameOf(control));
    FControls[control] = widget;
    // Check boxes and buttons carry their own text. For them, and for a control with an empty
    // label, FLabels gets no entry and Label returns null.
    const bool ownLabel =
        KindOf(control) == TControlKind::CheckBox || KindOf(control) == TControlKind::Button;
    if (!ownLabel && !LabelOf(control).empty()) {
        auto* label = new QLabel(marked, this);
        label->setObjectName(QString(NameOf(control)) + "Label");
        // The mnemonic in the label's text moves the focus to its buddy, since a line edit or a
        // list has no text of its own to hold one.
        label->setBuddy(widget);
        FLabels[control] = label;
    }
    return widget;
}

QLabel* TLoadWindow::Label(TLoadControl control) const {
    const auto found = FLabels.find(control);
    return found == FLabels.end() ? nullptr : found->second;
}

// The steps depend on one another: all controls are made first, then connected and sized, then
// measured and laid out in groups, and the Tab order is set last.
void TLoadWindow::CreateControls() {
    // LoadTabOrder must list every control used below: one left out would make Control throw, and
    // without Report FReport would stay null.
    for (const TLoadControl control : LoadTabOrder()) {
        MakeControl(control);
    }
    for (const TLoadControl browse :
         {TLoadControl::BrowseExport, TLoadControl::BrowseCa, TLoadControl::BrowseRejects}) {
        // The cast is unchecked and relies on KindOf giving Button for these controls, as do the
        // casts in onClick.
        auto* button = static_cast<QPushButton*>(Control(browse));
        button->setToolTip(QStringLiteral("Выбрать файл"));
        // As wide as it is high: a push button's usual minimum is made for words.
        button->setFixedWidth(button->sizeHint().height() +
                              button->fontMetrics().averageCharWidth());
        connect(button, &QPushButton::clicked, this,
                [this, browse] { FRules.BrowseClick(browse); });
    }
    const auto onClick = [this](TLoadControl control, void (TLoadRules::*handler)()) {
        connect(static_cast<QPushButton*>(Control(control)), &QPushButton::clicked, this,
                [this, handler] { (FRules.*handler)(); });
    };
    onClick(TLoadControl::Check, &TLoadRules::CheckClick);
    onClick(TLoadControl::Load, &TLoadRules::LoadClick);
    onClick(TLoadControl::SaveScript, &TLoadRules::SaveScriptClick);
    onClick(TLoadControl::Stop, &TLoadRules::StopClick);
    // Qt lets a default button answer Enter only inside a QDialog. This window is a plain QWidget,
    // so here the button just gets the look, and Enter from a field comes to the rules through
    // keyPressEvent.
    static_cast<QPushButton*>(Control(TLoadControl::Load))->setDefault(true);
    // The port and the separator hold a few characters; the other fields share the width.
    const auto fitTo = [](QWidget* field, const char* sample) {
        // The three extra average characters leave room for the frame and the margins. With digits
        // 8 pixels wide and an average character of 7, the port gets 6 * 8 + 3 * 7 = 69 pixels.
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)) +
                             field->fontMetrics().averageCharWidth() * 3);
    };
    fitTo(Control(TLoadControl::Port), "000000");
    fitTo(Control(TLoadControl::Separator), "; ; ;");

    auto* page = new QVBoxLayout(this);
    const auto group = [this, page](std::string_view title, QLayout* rows) {
        auto* box = new QGroupBox(QText(title), this);
        // Installing the layout makes the box the parent of the widgets in it, which until now
        // were children of the window.
        box->setLayout(rows);
        page->addWidget(box);
        return box;
    };
    const std::array grids{ExportGroup(), ServerGroup(), TableGroup()};
    // The labels and the browse buttons stand in columns of one width in every group, so that the
    // fields of all three line up.
    std::array<int, 5> widths{};
    for (QGridLayout* grid : grids) {
        for (int item = 0; item < grid->count(); ++item) {
            int row = 0;
            int column = 0;
            int rows = 0;
            int columns = 0;
            grid->getItemPosition(item, &row, &column, &rows, &columns);
            // Only items one column wide are measured; a check box spanning the whole group would
            // otherwise widen the label column to its full text. If the widest labels in column 0
            // are 60, 90 and 75 pixels in the three groups, all three get 90.
            if (columns == 1 && (column == 0 || column == 2 || column == 4)) {
                const auto at = static_cast<std::size_t>(column);
                widths.at(at) = std::max(widths.at(at), grid->itemAt(item)->sizeHint().width());
            }
        }
    }
    for (QGridLayout* grid : grids) {
        for (int column : {0, 2, 4}) {
            grid->setColumnMinimumWidth(column, widths.at(static_cast<std::size_t>(column)));
        }
        // Columns without a stretch keep their width, and the two field columns share the spare
        // width 3 to 2: of 500 pixels, about 300 and 200.
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(3, 2);
    }
    group(LoadTexts::kExportGroup, grids[0])->setObjectName("ExportGroup");
    group(LoadTexts::kServerGroup, grids[1])->setObjectName("ServerGroup");
    group(LoadTexts::kTableGroup, grids[2])->setObjectName("TableGroup");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Control(TLoadControl::Load));
    buttons->addWidget(Control(TLoadControl::SaveScript));
    buttons->addStretch();
    buttons->addWidget(Control(TLoadControl::Stop));
    page->addLayout(buttons);

    FProgressLine = new QLabel(this);
    FProgressLine->setObjectName("ProgressLine");
    FOutcomeLine = new QLabel(this);
    FOutcomeLine->setObjectName("OutcomeLine");
    FOutcomeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FOutcomeLine->setWordWrap(true);
    page->addWidget(FProgressLine);
    page->addWidget(FOutcomeLine);
    // The only item of the page with a stretch factor, so height gained by enlarging the window
    // goes to the report.
    page->addWidget(FReport, 1);

    // Wide enough for a refusal with the server's words, and room for a few of them.
    resize(std::max(sizeHint().width(), fontMetrics().averageCharWidth() * 120),
           sizeHint().height());

    QWidget* previous = nullptr;
    // Each control is chained to the one before it, so the Tab order follows LoadTabOrder and not
    // the places in the grids.
    for (const TLoadControl control : LoadTabOrder()) {
        if (previous != nullptr) {
            setTabOrder(previous, Control(control));
        }
        previous = Control(control);
    }
}

// Five columns in each group: a label, a field, a second label and field on the same line, and
// the browse buttons.
QGridLayout* TLoadWindow::ExportGroup() {
    auto* grid = new QGridLayout;
    grid->addWidget(Label(TLoadControl::ExportFile), 0, 0);
    grid->addWidget(Control(TLoadControl::ExportFile), 0, 1, 1, 3);
    grid->addWidget(Control(TLoadControl::BrowseExport), 0, 4);
    grid->addWidget(Label(TLoadControl::Charset), 1, 0);
    grid->addWidget(Control(TLoadControl::Charset), 1, 1);
    // Spans the second field's column and the browse column, so its width does not count when the
    // columns are measured. The alignment keeps the button at its own size at the right edge.
    grid->addWidget(Control(TLoadControl::Check), 1, 3, 1, 2, Qt::AlignRight);
    return grid;
}

QGridLayout* TLoadWindow::ServerGroup() {
    auto* grid = new QGridLayout;
    grid->addWidget(Label(TLoadControl::Server), 0, 0);
    grid->addWidget(Control(TLoadControl::Server), 0, 1);
    grid->addWidget(Label(TLoadControl::Port), 0, 2);
    grid->addWidget(Control(TLoadControl::Port), 0, 3, Qt::AlignLeft);
    grid->addWidget(Label(TLoadControl::User), 1, 0);
    grid->addWidget(Control(TLoadControl::User), 1, 1);
    grid->addWidget(Label(TLoadControl::Password), 1, 2);
    grid->addWidget(Control(TLoadControl::Password), 1, 3);
    grid->addWidget(Control(TLoadControl::Tls), 2, 0, 1, 5);
    grid->addWidget(Label(TLoadControl::CaFile), 3, 0);
    grid->addWidget(Control(TLoadControl::CaFile), 3, 1, 1, 3);
    grid->addWidget(Control(TLoadControl::BrowseCa), 3, 4);
    return grid;
}

// A check box that stands for its field's label keeps the field on its line, right after it.
QGridLayout* TLoadWindow::TableGroup() {
    auto* grid = new QGridLayout;
    grid->addWidget(Label(TLoadControl::Database), 0, 0);
    grid->addWidget(Control(TLoadControl::Database), 0, 1);
    grid->addWidget(Label(TLoadControl::Table), 0, 2);
    grid->addWidget(Control(TLoadControl::Table), 0, 3);
    grid->addWidget(Control(TLoadControl::CreateTable), 1, 0, 1, 5);
    auto* rejects = new QHBoxLayout;
    rejects->addWidget(Control(TLoadControl::SkipRejects));
    rejects->addWidget(Control(TLoadControl::RejectsFile), 1);
    // The row ends before column 4, so that the browse button for the rejects stands under those
    // of the other groups.
    grid->addLayout(rejects, 2, 0, 1, 4);
    grid->addWidget(Control(TLoadControl::BrowseRejects), 2, 4);
    auto* join = new QHBoxLayout;
    join->addWidget(Control(TLoadControl::JoinRepeated));
    join->addWidget(Control(TLoadControl::Separator));
    // Takes up the rest of the row, which keeps the narrow separator field right beside its check
    // box.
    join->addStretch(1);
    grid->addLayout(join, 3, 0, 1, 5);
    return grid;
}

// Meant for edits, secrets and choices only: whatever is not a combo box is cast to QLineEdit
// without a check.
std::string TLoadWindow::Text(TLoadControl control) {
    QWidget* widget = Control(control);
    if (auto* choice = qobject_cast<QComboBox*>(widget)) {
        return choice->currentText().toStdString();
    }
    const QString text = static_cast<QLineEdit*>(widget)->text();
    return IsFileField(control) ? FileName(text) : text.toStdString();
}

void TLoadWindow::SetText(TLoadControl control, const std::string& text) {
    QWidget* widget = Control(control);
    const QString shown = IsFileField(control) ? QFile::decodeName(text.c_str()) : QText(text);
    if (auto* choice = qobject_cast<QComboBox*>(widget)) {
        // The list of charsets is not editable, so a text that is not among its items, such as one
        // from an old settings file, leaves the present choice as it is.
        if (const int at = choice->findText(shown); at >= 0) {
            choice->setCurrentIndex(at);
        }
        return;
    }
    static_cast<QLineEdit*>(widget)->setText(shown);
}

bool TLoadWindow::Checked(TLoadControl control) {
    return static_cast<QCheckBox*>(Control(control))->isChecked();
}

void TLoadWindow::SetChecked(TLoadControl control, bool checked) {
    static_cast<QCheckBox*>(Control(control))->setChecked(checked);
}

// The label is greyed together with its field. A browse button is a control of its own and has to
// be switched by a separate call.
void TLoadWindow::SetEnabled(TLoadControl control, bool enabled) {
    Control(control)->setEnabled(enabled);
    if (QLabel* label = Label(control)) {
        label->setEnabled(enabled);
    }
}

void TLoadWindow::Focus(TLoadControl control) {
    // Qt gives no focus to a disabled widget, so a control has to be enabled before this call.
    Control(control)->setFocus();
}

void TLoadWindow::ShowProgress(const std::string& text) {
    FProgressLine->setText(QText(text));
}

void TLoadWindow::ShowOutcome(const std::string& text) {
    FOutcomeLine->setText(QText(text));
}

void TLoadWindow::ClearReport() {
    FReport->clear();
}

void TLoadWindow::AddReport(const std::string& line) {
    // Each call starts a new paragraph, so a line comes without a line break of its own. The view
    // follows new lines only while it is scrolled to the end; a user reading further up is not
    // moved.
    FReport->appendPlainText(QText(line));
}

void TLoadWindow::ShowBox(TLoadBoxIcon icon, std::string_view text) {
    const QMessageBox::Icon kind = icon == TLoadBoxIcon::Error     ? QMessageBox::Critical
                                   : icon == TLoadBoxIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    // A named variable, so that it lives until the box has closed; a temporary would be gone
    // before the box opened.
    const TFocusKeeper focus(this);
    FDialogs->MessageBox(this, kind, QText(LoadTexts::kCaption), QText(text));
}

bool TLoadWindow::Ask(std::string_view question) {
    const TFocusKeeper focus(this);
    return FDialogs->Ask(this, QText(LoadTexts::kCaption), QText(question));
}

// Makes a new dialog for each call and returns the chosen name in the file system's bytes, the
// form Text gives for the file fields. A cancelled dialog gives nullopt, and no field is changed
// here.
std::optional<std::string> TLoadWindow::ChooseFile(const TLoadDialog& dialog,
                                                   const std::string& folder) {
    QFileDialog chooser(this, QText(dialog.Kind.Title));
    PrepareRussianFileDialog(chooser, kDialogSize);
    QStringList filters;
    for (const TFileFilter& filter : dialog.Kind.Filters) {
        filters << QText(filter.Name);
    }
    chooser.setNameFilters(filters);
    // Added to a name typed without an extension.
    chooser.setDefaultSuffix(QText(dialog.Kind.DefaultExtension));
    chooser.setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening insists on a file that does.
    chooser.setFileMode(dialog.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A remembered folder may be empty or gone by now; the dialog then stays in the folder it
    // starts with.
    if (!folder.empty() && QFileInfo(QFile::decodeName(folder.c_str())).isDir()) {
        chooser.setDirectory(QFile::decodeName(folder.c_str()));
    }
    const TFocusKeeper focus(this);
    const auto path = FDialogs->Execute(chooser);
    if (!path) {
        return std::nullopt;
    }
    return FileName(*path);
}

void TLoadWindow::CloseLater() {
    // Queued, so the handler that asked for it returns before the window closes. The close still
    // passes through closeEvent, where the rules are asked.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TLoadWindow::SetDialogs(TLoadDialogs* dialogs) {
    // The object given must stay alive until another call replaces it, as only its address is
    // kept.
    FDialogs = dialogs ? dialogs : &FRealDialogs;
}

// Keys no control took: Enter from a field starts a load, Esc stops a run.
void TLoadWindow::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad arrives with KeypadModifier, so that one is let through;
    // Ctrl+Enter, Shift+Enter and the like go on to QWidget. A focused button takes Enter itself,
    // so it does not start a load as well.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            FRules.EnterPressed();
            return;
        case Qt::Key_Escape:
            FRules.EscapePressed();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TLoadWindow::closeEvent(QCloseEvent* event) {
    // The rules can refuse, and ignoring the event then keeps the window open.
    if (!FRules.CloseAsked()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
