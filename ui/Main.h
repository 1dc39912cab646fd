#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <cstdint>
#include <exception>

#include "TDialogs.h"

class QAction;
class QFileDialog;
class QGroupBox;
class QMenu;
class QMenuBar;
class TGlyphButton;
class TLabeledEdit;
class TPieGauge;

// The program's only window: the four inputs of a conversion, the run with its pie indicator and
// Stop button, and the outcome box. A run stays on this thread; the window keeps answering
// through the pending events that Process lets through.
class TfmPlendor : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmPlendor(QWidget* parent = nullptr);

    static const QString kCaption;
    static constexpr QSize kClientSize{585, 193};
    static constexpr QPoint kPosition{267, 131};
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
    void SetRunning(bool running);
    template <class THandler> void Guarded(THandler handler);

    TDialogs FRealDialogs;
    TDialogs* FDialogs = &FRealDialogs;
    QElapsedTimer FEventTimer;
    std::int64_t FReports = 0;
    bool FRunning = false;
    bool FCloseAsked = false;
};
