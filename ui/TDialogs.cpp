/*
 * Runs boxes and file dialogs modally, so each call returns only once the user has answered.
 */
#include "TDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

void TDialogs::MessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                          const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<QString> TDialogs::Execute(QFileDialog& dialog) {
    // Acceptance with nothing selected counts as a cancel, so constFirst below never meets an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}
