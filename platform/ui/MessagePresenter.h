// Message boxes behind a small presenter interface.
//
// Every message box of both programs goes through showMessage(): the text,
// the title, the Windows-style message-box value (buttons, icon, default
// button, help button, foreground) and the help file and context attached to
// the box.  The presenter in use is, in this order:
//   - the one a test (or the program) installed with setMessagePresenter();
//   - the headless presenter when the environment variable KAPE_HEADLESS is
//     "1" or no widget application exists: it writes the message to the
//     standard error stream and answers with the box's default button;
//   - otherwise a modal QMessageBox.
#pragma once

#include <QString>

#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

namespace kape::ui {

// Style bits (the Windows message-box values).
inline constexpr quint32 MB_OK = 0x0;
inline constexpr quint32 MB_OKCANCEL = 0x1;
inline constexpr quint32 MB_ABORTRETRYIGNORE = 0x2;
inline constexpr quint32 MB_YESNOCANCEL = 0x3;
inline constexpr quint32 MB_YESNO = 0x4;
inline constexpr quint32 MB_RETRYCANCEL = 0x5;
inline constexpr quint32 MB_ICONSTOP = 0x10;         // 16
inline constexpr quint32 MB_ICONQUESTION = 0x20;     // 32
inline constexpr quint32 MB_ICONEXCLAMATION = 0x30;  // 48
inline constexpr quint32 MB_ICONINFORMATION = 0x40;  // 64
inline constexpr quint32 MB_DEFBUTTON2 = 0x100;
inline constexpr quint32 MB_DEFBUTTON3 = 0x200;
inline constexpr quint32 MB_DEFBUTTON4 = 0x300;
inline constexpr quint32 MB_SYSTEMMODAL = 0x1000;
inline constexpr quint32 MB_TASKMODAL = 0x2000;
inline constexpr quint32 MB_HELP = 0x4000;            // 16384
inline constexpr quint32 MB_SETFOREGROUND = 0x10000;  // 65536
inline constexpr quint32 MB_TOPMOST = 0x40000;

// Results: the button pressed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class MessageIcon { None, Stop, Question, Exclamation, Information };

struct MessageRequest {
    QString text;        // lines separated by CR LF
    QString title;       // may hold CR LF as well (a title list of several texts)
    quint32 style = 0;
    QString helpFile;    // attached to the box: F1 and the Help button open it
    qint32 helpContext = 0;

    // The button kind (low four bits); unknown kinds count as OK only.
    quint32 buttonKind() const;
    // Results of the box's buttons, in their order (the Help button, which
    // does not close the box, is not among them).
    std::vector<int> buttonResults() const;
    MessageIcon icon() const;
    bool hasHelpButton() const { return (style & MB_HELP) != 0; }
    // The result of the default button (MB_DEFBUTTONn; a default beyond the
    // last closing button falls back to the first).
    int defaultResult() const;
    // The result of Escape / the window's close box: Cancel when the box has
    // it, OK for an OK-only box, none (0) otherwise: a Yes/No or
    // Abort/Retry/Ignore box ignores Escape and offers no close box.
    int escapeResult() const;
};

class MessagePresenter {
public:
    virtual ~MessagePresenter();
    // Shows the box and answers the result (1 to 7) of the button pressed.
    virtual int present(const MessageRequest &request) = 0;
};

// Writes each message to a stream (stderr by default) and answers with the
// default button.
class HeadlessMessagePresenter : public MessagePresenter {
public:
    explicit HeadlessMessagePresenter(std::FILE *out = stderr) : m_out(out) {}
    int present(const MessageRequest &request) override;
    // The line written for a request (without the final line break).
    static QString format(const MessageRequest &request, int answer);

private:
    std::FILE *m_out;
};

// A modal QMessageBox on the UI thread.
class QtMessagePresenter : public MessagePresenter {
public:
    int present(const MessageRequest &request) override;
};

// Records every request and answers from a queue of results (the default
// button when the queue is empty).  For tests.
class RecordingMessagePresenter : public MessagePresenter {
public:
    int present(const MessageRequest &request) override;
    std::vector<MessageRequest> requests;
    std::deque<int> answers;
};

// Installs a presenter (not owned) and answers the previous one; nullptr
// returns to the default choice.
MessagePresenter *setMessagePresenter(MessagePresenter *presenter);

// Installs a presenter for the lifetime of this object (tests).
class ScopedMessagePresenter {
public:
    explicit ScopedMessagePresenter(MessagePresenter *presenter)
        : m_previous(setMessagePresenter(presenter)) {}
    ~ScopedMessagePresenter() { setMessagePresenter(m_previous); }
    ScopedMessagePresenter(const ScopedMessagePresenter &) = delete;
    ScopedMessagePresenter &operator=(const ScopedMessagePresenter &) = delete;

private:
    MessagePresenter *m_previous;
};

// True when messages go to the standard error stream (KAPE_HEADLESS=1 or no
// widget application).
bool isHeadless();

// Shows the box through the presenter in use and answers the result.
int showMessage(const MessageRequest &request);

// The language of the boxes' button captions (the captions the system gave
// the buttons on the original platform): 1 German, 2 English, 3 French,
// 4 Italian, 5 Dutch, 6 Danish; any other value leaves Qt's own captions.
// Set by the language service at start-up.
void setMessageBoxLanguage(int langNr);
// The caption of a box's button (a result 1 to 7, or 0 for Help) in that
// language; "" when Qt's own caption is used.
QString buttonCaption(int result, int langNr);

// Opens help for F1 and the Help button of a box: the help file and the
// context attached to it.  Installed by the program's help service; without
// one, help requests from a box do nothing.
using HelpHandler = std::function<void(const QString &helpFile, qint32 context)>;
void setMessageHelpHandler(HelpHandler handler);

}  // namespace kape::ui
