#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class QFileDialog;

// The windows' Russian surroundings, whatever the system's locale: Qt's own texts from its
// Russian translations, and file dialogs of Qt's own that speak Russian like the windows.

// Sets the Russian locale and translations once for the application's life, and keeps Qt's own
// settings (the file dialogs' history and last folder) out of the user's settings folder: the
// windows keep only what they write to a file they name themselves.
void PrepareRussianApplication();

// Qt's own dialog rather than the desktop's, its size, type and date columns in Russian and wide
// enough for what they show, opened at size.
void PrepareRussianFileDialog(QFileDialog& dialog, QSize size);

// Gives the focus back to the control that had it once a box or dialog is gone, so that Enter
// and Space act where they did before.
class TFocusKeeper {
public:
    explicit TFocusKeeper(QWidget* window) : FWindow(window), FFocus(window->focusWidget()) {}
    ~TFocusKeeper() {
        if (FFocus != nullptr && FFocus->isEnabled()) {
            FWindow->activateWindow();
            FFocus->setFocus();
        }
    }
    TFocusKeeper(const TFocusKeeper&) = delete;
    TFocusKeeper& operator=(const TFocusKeeper&) = delete;

private:
    QWidget* FWindow;
    QPointer<QWidget> FFocus;
};
