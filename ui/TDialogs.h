#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

// Where the window shows its modal boxes and runs its file dialogs. Tests put a recorder in its
// place so that nothing waits for a person.
class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A modal box with an OK button.
    virtual void MessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                            const QString& text);
    // The full path the user chose, or nothing when they cancelled.
    virtual std::optional<QString> Execute(QFileDialog& dialog);
};
