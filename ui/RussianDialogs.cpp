#include "RussianDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <iterator>

namespace {

// A file's size as a Russian user reads it: bytes below a kibibyte, then two decimals of the unit.
QString RussianSize(qint64 bytes) {
    static const char* const kUnits[] = {"байт", "КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
    const QLocale russian;
    std::size_t power = 0;
    double value = static_cast<double>(bytes);
    while (value >= 1024 && power + 1 < std::size(kUnits)) {
        value /= 1024;
        ++power;
    }
    const QString number = power == 0 ? russian.toString(bytes) : russian.toString(value, 'f', 2);
    return number + ' ' + QString::fromUtf8(kUnits[power]);
}

// Qt's file model writes sizes and dates in the system's locale, which may be any, and folders'
// type in English.
class TRussianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || index.column() < 1 ||
            index.column() > 3) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case 1:
            return files->isDir(file) ? QString() : RussianSize(files->size(file));
        case 2:
            if (files->isDir(file)) {
                return files->parent(file).isValid() ? QStringLiteral("Папка")
                                                     : QStringLiteral("Диск");
            }
            return QIdentityProxyModel::data(index, role);
        default:
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        }
    }
};

} // namespace

void PrepareRussianApplication() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
    // A folder that cannot exist keeps the dialogs' history away.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, "/dev/null");
    }
}

void PrepareRussianFileDialog(QFileDialog& dialog, QSize size) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new TRussianFileColumns(&dialog));
    dialog.setSizeGripEnabled(true);
    dialog.resize(size);
    auto* view = dialog.findChild<QTreeView*>("treeView");
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (view == nullptr || model == nullptr) {
        return;
    }
    // The size, type and date columns fit what they show; the name column takes the rest.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        int others = 0;
        for (int column = 1; column < view->header()->count(); ++column) {
            view->resizeColumnToContents(column);
            others += view->header()->sectionSize(column);
        }
        view->setColumnWidth(
            0, std::max(view->header()->sectionSizeHint(0), view->viewport()->width() - others));
    });
}
