// The evaluation program's file and folder dialogs, behind an interface that
// tests replace. Each answers the chosen path, or "" when the user
// cancelled.
#pragma once

#include <QString>

class QWidget;

class FileChooser {
public:
    virtual ~FileChooser();
    // A folder of the file system (folders only).
    virtual QString chooseFolder(QWidget *owner, const QString &title, const QString &startFolder) = 0;
    // A file name to save to (asks before overwriting); `start` is a file
    // name or a folder to begin in.
    virtual QString chooseSaveFile(QWidget *owner, const QString &title, const QString &start,
                                   const QString &filter, const QString &defaultSuffix) = 0;
    // An existing file to open.
    virtual QString chooseOpenFile(QWidget *owner, const QString &title, const QString &start,
                                   const QString &filter) = 0;
};

// The chooser in use: the one installed, else Qt's file dialog.
FileChooser &fFileChooser();
// Installs a chooser (not owned) and answers the previous one; nullptr goes
// back to Qt's file dialog.
FileChooser *uSetFileChooser(FileChooser *chooser);

// The folder dialog with this title, owned by the active window: the picked
// folder's path, "" when cancelled.
QString fBrowseForFolder(const QString &title);
