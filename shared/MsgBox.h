// Message boxes from lists of text numbers.
//
// fMsgBox(list, buttons, title, helpFile, helpContext, showErrorDetails)
//   list     comma-separated items; an item that reads as a number is that
//            text of the language database, any other item is literal text
//            from behind its first "%" (the whole item without "%"). Items
//            are joined with CR LF; an empty item is an empty line. A comma
//            always separates items, also inside a literal.
//   buttons  the message-box style (buttons + icon + default button ...);
//            absent or not a number: 0 (OK, no icon).
//   title    comma-separated text numbers joined with CR LF (a non-numeric
//            item is shown like a literal message item); absent: the title
//            "KAPE_Protokollierung" (in both programs).
//   helpFile / helpContext: attached to the box (F1 opens that help); absent:
//            the program's help file and context 0. When both are given the
//            evaluation program's box gets a Help button (the logging
//            program's never adds one); a Help button flag (16384) the caller
//            put into buttons is kept in both programs.
//   showErrorDetails: only a Boolean true appends CR LF CR LF and the
//            current error as a reason (fReasonText): its number, ", " and
//            its description.
// Answers the button pressed: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
// 6 Yes, 7 No.
//
// An absent argument is an invalid QVariant (QVariant()); an empty text or 0
// counts as given.
#pragma once

#include <QString>
#include <QVariant>

inline constexpr int vbOKOnly = 0;
inline constexpr int vbOKCancel = 1;
inline constexpr int vbAbortRetryIgnore = 2;
inline constexpr int vbYesNoCancel = 3;
inline constexpr int vbYesNo = 4;
inline constexpr int vbRetryCancel = 5;
inline constexpr int vbCritical = 16;
inline constexpr int vbQuestion = 32;
inline constexpr int vbExclamation = 48;
inline constexpr int vbInformation = 64;
inline constexpr int vbDefaultButton2 = 256;
inline constexpr int vbDefaultButton3 = 512;
inline constexpr int vbMsgBoxHelpButton = 16384;
inline constexpr int vbMsgBoxSetForeground = 65536;

inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

int fMsgBox(const QString &messageList, const QVariant &buttons = QVariant(),
            const QVariant &title = QVariant(), const QVariant &helpFile = QVariant(),
            const QVariant &helpContext = QVariant(), const QVariant &showErrorDetails = QVariant());

// A reason that the system or a library gave -- an operating-system error
// text, a database's message, the archive library's message -- never stands
// alone in a message: a sentence in the program's language (text 6200, in
// both programs' tables) introduces it, and the reason follows on the next
// line as it was given.
//   fReasonText   the sentence, CR LF and the reason;
//   fReasonItems  the same as items of a message list ("6200, %<reason>"),
//                 to be appended behind a comma.
QString fReasonText(const QString &reason);
QString fReasonItems(const QString &reason);

// The current error: what a failure handler is handling, shown by fMsgBox
// with showErrorDetails = true. A handler sets it before it shows the box
// and clears it when it is done.
struct KapeError {
    qint32 number = 0;
    QString description;
};
void uSetCurrentError(qint32 number, const QString &description);
void uClearCurrentError();
KapeError fCurrentError();

// The program's help file (the default of fMsgBox's help file), set at
// start-up from Hilfepfad and text 100.
void uSetAppHelpFile(const QString &helpFile);
QString fAppHelpFile();

namespace kape::msgbox {

// What fMsgBox would show, without showing it.
struct Composed {
    QString text;
    QString title;
    quint32 style = 0;
    QString helpFile;
    qint32 helpContext = 0;
};
Composed compose(const QString &messageList, const QVariant &buttons = QVariant(),
                 const QVariant &title = QVariant(), const QVariant &helpFile = QVariant(),
                 const QVariant &helpContext = QVariant(), const QVariant &showErrorDetails = QVariant());

inline const QString kDefaultTitle = QStringLiteral("KAPE_Protokollierung");

}  // namespace kape::msgbox
