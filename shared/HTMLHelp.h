// Help for both programs: the help object HTMLHelp that Help buttons and the
// Help menu use, whether help is installed (fHelpAvailable), and the
// program's help file.
//
// The help file is a Qt compressed help file (.qch) built from the HTML pages
// in help/; the topics are shown in the help window of platform/help, which
// tests replace through kape::help::setHelpViewer().
//
// Use from a Help button:
//     hHelp.CHMFile = fAppHelpFile();
//     hHelp.HHTopicID = 41;
//     hHelp.HHWindow = "Main";
//     hHelp.HHDisplayTopicID();
#pragma once

#include "shared/MsgBox.h"

#include <QString>

class QWidget;

class HTMLHelp {
public:
    // The window type, appended to the file as ">" and the name; "Main".
    QString HHWindow;
    // Page inside the help file for HHDisplayTopicURL ("auswertung/filter.html").
    QString HHTopicURL;
    // Context number for HHDisplayTopicID.
    qint32 HHTopicID = 0;
    // Path, or bare name (looked for in the program's folder), of the help file.
    QString CHMFile;
    // True: the calling window owns the help window; false: the desktop does.
    bool HHShowOnTop = false;

    // Each display method checks CHMFile first: a name not ending in ".qch"
    // gets the warning "<name> is not a valid HTML Help file.", a missing
    // file the existence warning; neither opens a help window. Errors inside
    // end the method quietly. hWnd is the calling window (the programs pass
    // nothing).
    void HHDisplayTopicURL(QWidget *hWnd = nullptr);
    void HHDisplayTopicID(QWidget *hWnd = nullptr);
    void HHDisplaySearch(QWidget *hWnd = nullptr);
    void HHDisplayIndex(QWidget *hWnd = nullptr);
    void HHDisplayContents(QWidget *hWnd = nullptr);
    // Closes every help window of the process; errors ignored.
    void HHClose();

    // File check: a bare name (no folder) becomes the program's folder, "/"
    // and the name; the file is then looked up (its name without regard to
    // case) and file receives the name found. False, after the existence
    // warning, when there is no such file.
    bool EnsureFileExists(QString &file);

    // The ending the validity test asks for.
    static bool fIsValidHelpFileName(const QString &file);
};

// Opens context `topic` of `helpFile` (the program's help file when empty) in
// the "Main" help window through `help`, which keeps those settings.
void uShowHelpTopic(HTMLHelp &help, qint32 topic, const QString &helpFile = QString());
// The same through a help object of its own.
void uShowHelpTopic(qint32 topic, const QString &helpFile = QString());

// True when the setting Hilfepfad names an existing folder (one trailing "/"
// or "\" dropped; the last component matched without regard to case) that
// holds the file "Kape_DE.cnt" (name compared without regard to case). An
// empty Hilfepfad: false.
bool fHelpAvailable();
// The same test for a given folder.
bool fHelpAvailableIn(const QString &hilfepfad);

// The program's help file (fAppHelpFile/uSetAppHelpFile of MsgBox.h): "" when
// Hilfepfad is empty, else Hilfepfad, "/" and text 100 of the program's table.
// uInitHelpFile computes and sets it (the start-up of both programs calls it
// once the language database is open).
void uInitHelpFile();
// Lets F1 and the Help button of message boxes open their help topic through
// HTMLHelp (uInitHelpFile calls it).
void uInstallMessageBoxHelp();

// The F1 key of forms: a widget's help context number lives in its
// "HelpContextID" property; F1 shows the topic of the focused widget or of its
// nearest parent with a number (0 = none) from the program's help file, in the
// window type "Main". Nothing happens without a number or without a help file.
// uInitHelpFile installs the key handling (uInstallF1Help).
void uSetHelpContextID(QWidget *widget, qint32 contextId);
qint32 fGetHelpContextID(const QWidget *widget);
void uInstallF1Help();

// Name of the marker file that says help is installed.
inline const QString kHelpContentsMarker = QStringLiteral("Kape_DE.cnt");
