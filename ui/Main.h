#pragma once

#include <QMainWindow>
#include <cstdint>
#include <exception>

#include "TDialogs.h"
#include "WindowRules.h"

class QAction;
class QFileDialog;
class QGroupBox;
class QMenu;
class QMenuBar;
class TGlyphButton;
class TLabeledEdit;
class TPieGauge;

// The program's only window: the four inputs of a conversion, the run with its pie indicator and
// Stop button, and the outcome box, as TWindowRules has them. A run stays on this thread; the
// window keeps answering through the pending events that Process lets through.
class TfmPlendor : public QMainWindow, private TWindowView {
    Q_OBJECT
public:
    explicit TfmPlendor(QWidget* parent = nullptr);

    static constexpr QSize kDialogSize{860, 500};

    TPieGauge* ggProcess;
    QGroupBox* gbxFiles;
    TLabeledEdit* lbedRUSMARCFileName;
    TGlyphButton* bbOpenRUSMARCFile;
    TLabeledEdit* lbedMySQLFileName;
    TGlyphButton* bbSaveMySQLFile;
    QGroupBox* gbxData;
    TLabeledEdit* lbedDatabaseName;
    TLabeledEdit* lbedTableName;
    TGlyphButton* bbStart;
    TGlyphButton* bbStop;
    // Null until a file button is first clicked.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QMenuBar* MainMenu1;
    QMenu* miFile;
    QAction* miExit;
    QAction* miHelp;

    // Boxes and dialogs go here; the window does not own it. Null puts the real ones back.
    void SetDialogs(TDialogs* dialogs);

    TWindowRules& Rules() { return FRules; }

    // The converter's progress report: moves the indicator, lets pending events through now and
    // then, and answers whether Stop was clicked.
    bool Process(std::int64_t Position, std::int64_t Max);

    // The application's standard error display: the error's text in a modal box with the
    // application's name as caption.
    void ShowException(const std::exception& error);

public slots:
    void bbOpenRUSMARCFileClick();
    void bbSaveMySQLFileClick();
    // One conversion run. An error raised by the run leaves it after the window is Idle again.
    void bbStartClick();
    void bbStopClick();
    void miExitClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void CreateMenu();
    void CreateDialogs();
    void PrepareDialog(QFileDialog* dialog);
    TLabeledEdit* Edit(TField field) const;

    std::string FieldText(TField field) override;
    void SetFieldText(TField field, const std::string& text) override;
    void ShowRunning(bool running) override;
    void ShowProgress(int maxValue, int progress) override;
    void HandlePendingEvents() override;
    void ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) override;
    std::optional<std::string> ChooseFile(const TFileDialogKind& dialog) override;
    void CloseLater() override;

    TDialogs FRealDialogs;
    TDialogs* FDialogs = &FRealDialogs;
    TWindowRules FRules{*this};
};
