/*
 * Gives the dialogs their Qt form and lets a replacement be installed. fFileChooser answers the
 * installed chooser when g_chooser is set, else one static Qt chooser. fBrowseForFolder picks an
 * owner window before asking it.
 */
#include "Ausw/shell/FileChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace {

class QtFileChooser : public FileChooser {
public:
    QString chooseFolder(QWidget *owner, const QString &title, const QString &startFolder) override
    {
        return QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
    }
    QString chooseSaveFile(QWidget *owner, const QString &title, const QString &start, const QString &filter,
                           const QString &defaultSuffix) override
    {
        QFileDialog d(owner, title, start, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        d.setDefaultSuffix(defaultSuffix);
        // A cancelled dialog and one with no selection both answer an empty path, as the interface
        // promises.
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return {};
        return d.selectedFiles().constFirst();
    }
    QString chooseOpenFile(QWidget *owner, const QString &title, const QString &start, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(owner, title, start, filter);
    }
};

FileChooser *g_chooser = nullptr;

}  // namespace

FileChooser::~FileChooser() = default;

FileChooser &fFileChooser()
{
    static QtFileChooser qtChooser;
    // uSetFileChooser only swaps the pointer, so an installed chooser must outlive its use until
    // it is replaced or cleared with nullptr.
    return g_chooser ? *g_chooser : qtChooser;
}

FileChooser *uSetFileChooser(FileChooser *chooser)
{
    FileChooser *old = g_chooser;
    g_chooser = chooser;
    return old;
}

QString fBrowseForFolder(const QString &title)
{
    // An open modal dialog comes first as owner, so the folder dialog stacks above it; with no
    // active window the owner stays null.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    return fFileChooser().chooseFolder(owner, title, QString());
}
