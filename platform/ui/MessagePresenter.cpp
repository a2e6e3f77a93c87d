/*
 * Turns a MessageRequest into a shown box and a button result. MessageRequest decodes the
 * Windows-style bits into buttons, icon, default result and escape result. showMessage() then
 * hands the request to a presenter, chosen again on every call: the installed one, the headless
 * one or QtMessagePresenter. The installed presenter, the help handler and the caption language
 * are file-level globals. Their setters store them and they are read when a box is shown, so a
 * change affects only boxes shown after it. KapeMessageBox adds the Help-button and no-escape
 * behaviour on top of QMessageBox.
 */
#include "platform/ui/MessagePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>

namespace kape::ui {

namespace {

// Not owned; nullptr means showMessage() chooses a presenter itself.
MessagePresenter *g_presenter = nullptr;
HelpHandler g_helpHandler;
// 0 lies outside 1 to 6, so until setMessageBoxLanguage() runs, buttonCaption() returns empty
// strings and Qt's own captions stay.
int g_boxLanguage = 0;

}  // namespace

MessagePresenter::~MessagePresenter() = default;

QString buttonCaption(int result, int langNr)
{
    // OK, Cancel, Abort, Retry, Ignore, Yes, No, Help
    static const char *const captions[6][8] = {
        {"OK", "Abbrechen", "Abbrechen", "Wiederholen", "Ignorieren", "Ja", "Nein", "Hilfe"},
        {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Help"},
        {"OK", "Annuler", "Abandonner", "Réessayer", "Ignorer", "Oui", "Non", "Aide"},
        {"OK", "Annulla", "Interrompi", "Riprova", "Ignora", "Sì", "No", "Guida"},
        {"OK", "Annuleren", "Afbreken", "Opnieuw", "Negeren", "Ja", "Nee", "Help"},
        {"OK", "Annuller", "Afbryd", "Prøv igen", "Ignorer", "Ja", "Nej", "Hjælp"},
    };
    // An out-of-range language or result gives an empty string, which callers read as "keep Qt's
    // caption".
    if (langNr < 1 || langNr > 6 || result < 0 || result > IDNO)
        return {};
    // Help sits in column 7 and is reached by result 0; results 1 to 7 map to columns 0 to 6, so
    // IDNO (7) in language 3 reads captions[2][6], "Non".
    const int index = result == 0 ? 7 : result - 1;
    return QString::fromUtf8(captions[langNr - 1][index]);
}

void setMessageBoxLanguage(int langNr)
{
    g_boxLanguage = langNr;
}

quint32 MessageRequest::buttonKind() const
{
    // Only the low nibble counts, and kinds 6 to 15 fall back to MB_OK, so buttonResults() is
    // never empty and front() in defaultResult() always has an element.
    const quint32 kind = style & 0xF;
    return kind <= MB_RETRYCANCEL ? kind : MB_OK;
}

std::vector<int> MessageRequest::buttonResults() const
{
    switch (buttonKind()) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

MessageIcon MessageRequest::icon() const
{
    // The icon values share the 0xF0 nibble, so 0x50 and above match no case and give no icon.
    switch (style & 0xF0) {
    case MB_ICONSTOP: return MessageIcon::Stop;
    case MB_ICONQUESTION: return MessageIcon::Question;
    case MB_ICONEXCLAMATION: return MessageIcon::Exclamation;
    case MB_ICONINFORMATION: return MessageIcon::Information;
    default: return MessageIcon::None;
    }
}

int MessageRequest::defaultResult() const
{
    const std::vector<int> results = buttonResults();
    // The 0xF00 nibble is a zero-based button index. MB_YESNOCANCEL | MB_DEFBUTTON3 (0x203) gives
    // index 2, IDCANCEL. MB_YESNO | MB_DEFBUTTON3 also gives index 2, which lies past the two
    // buttons, so IDYES is returned.
    const size_t index = (style & 0xF00) >> 8;
    return index < results.size() ? results[index] : results.front();
}

int MessageRequest::escapeResult() const
{
    const std::vector<int> results = buttonResults();
    for (int r : results) {
        if (r == IDCANCEL)
            return IDCANCEL;
    }
    // The 0 returned below means Escape and the close box must do nothing; KapeMessageBox and
    // QtMessagePresenter::present() both test for it.
    if (results.size() == 1 && results.front() == IDOK)
        return IDOK;
    return 0;
}

QString HeadlessMessagePresenter::format(const MessageRequest &request, int answer)
{
    // Keeps the record on one output line. CR LF is replaced first, so the pair gives one
    // separator, not two.
    auto oneLine = [](QString s) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
        s.replace(u'\n', QStringLiteral(" | "));
        s.replace(u'\r', QStringLiteral(" | "));
        return s;
    };
    return QStringLiteral("[KAPE message] %1: %2 (style %3, answer %4)")
        .arg(oneLine(request.title), oneLine(request.text))
        .arg(request.style)
        .arg(answer);
}

int HeadlessMessagePresenter::present(const MessageRequest &request)
{
    const int answer = request.defaultResult();
    const QByteArray line = format(request, answer).toUtf8();
    std::fprintf(m_out, "%s\n", line.constData());
    // Flushed at once, so the line reaches the stream before the answer is returned, whatever the
    // stream's buffering.
    std::fflush(m_out);
    return answer;
}

int RecordingMessagePresenter::present(const MessageRequest &request)
{
    requests.push_back(request);
    // Answers are used first in, first out; once the queue is empty, each further request gets its
    // default button.
    if (answers.empty())
        return request.defaultResult();
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

// A QMessageBox whose Help button opens help and leaves the box open, and
// whose F1 key does the same. A box without Cancel and with more than one
// button (Yes/No, Abort/Retry/Ignore) must be answered with a button: Escape
// and the window's close box do nothing there, and the close box is not
// offered.
class KapeMessageBox : public QMessageBox {
public:
    KapeMessageBox(const MessageRequest &request)
        : m_request(request), m_answerRequired(request.escapeResult() == 0)
    {
        if (m_answerRequired) {
            // CustomizeWindowHint is needed for clearing WindowCloseButtonHint to take effect, and
            // the title hint is set again because customizing turns the default title hints off.
            setWindowFlag(Qt::CustomizeWindowHint, true);
            setWindowFlag(Qt::WindowTitleHint, true);
            setWindowFlag(Qt::WindowCloseButtonHint, false);
        }
    }

    // The Help button: its click opens help instead of closing the box.
    QAbstractButton *addHelpButton()
    {
        QAbstractButton *help = addButton(QMessageBox::Help);
        // Dropping every existing clicked connection keeps QMessageBox's own button handling from
        // closing the box when Help is pressed.
        QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(help, &QAbstractButton::clicked, this, [this]() { openHelp(); });
        return help;
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // F1 opens help in every box, whether or not it shows a Help button.
        if (e->key() == Qt::Key_F1) {
            openHelp();
            return;
        }
        // Escape is accepted and dropped here, so the base class neither triggers an escape button
        // nor rejects the box.
        if (m_answerRequired && (e->matches(QKeySequence::Cancel) || e->key() == Qt::Key_Escape)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent *e) override
    {
        // Closing without a button counts only where Escape has a meaning.
        if (m_answerRequired && !clickedButton()) {
            // Ignoring the event keeps the box open; once a button has been clicked, the close
            // goes through.
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    void openHelp()
    {
        // Without a handler or a help file, nothing happens.
        if (g_helpHandler && !m_request.helpFile.isEmpty())
            g_helpHandler(m_request.helpFile, m_request.helpContext);
    }
    MessageRequest m_request;
    bool m_answerRequired;
};

QString displayText(QString s)
{
    // Normalizes to LF: CR LF first, so the pair yields one break, then the remaining lone CRs.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

}  // namespace

int QtMessagePresenter::present(const MessageRequest &request)
{
    KapeMessageBox box(request);
    // A window title holds one line: the lines of a title list are joined.
    box.setWindowTitle(displayText(request.title).replace(u'\n', u' '));
    box.setText(displayText(request.text));
    // Plain text, so characters such as < in a message are shown as written and not read as
    // markup.
    box.setTextFormat(Qt::PlainText);
    switch (request.icon()) {
    case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }

    std::map<QAbstractButton *, int> results;
    QAbstractButton *defaultButton = nullptr;
    QAbstractButton *escapeButton = nullptr;
    const int defaultResult = request.defaultResult();
    const int escapeResult = request.escapeResult();
    for (int r : request.buttonResults()) {
        // Ok is only an initial value; buttonResults() yields IDOK to IDNO, all handled below.
        QMessageBox::StandardButton sb = QMessageBox::Ok;
        switch (r) {
        case IDOK: sb = QMessageBox::Ok; break;
        case IDCANCEL: sb = QMessageBox::Cancel; break;
        case IDABORT: sb = QMessageBox::Abort; break;
        case IDRETRY: sb = QMessageBox::Retry; break;
        case IDIGNORE: sb = QMessageBox::Ignore; break;
        case IDYES: sb = QMessageBox::Yes; break;
        case IDNO: sb = QMessageBox::No; break;
        }
        // addButton(StandardButton) creates a QPushButton, which the cast before
        // setDefaultButton() depends on.
        QAbstractButton *b = box.addButton(sb);
        const QString caption = buttonCaption(r, g_boxLanguage);
        if (!caption.isEmpty())
            b->setText(caption);
        // Maps each closing button back to its result. The Help button is left out, so it never
        // becomes an answer.
        results[b] = r;
        if (r == defaultResult)
            defaultButton = b;
        if (r == escapeResult)
            escapeButton = b;
    }
    if (request.hasHelpButton()) {
        QAbstractButton *help = box.addHelpButton();
        const QString caption = buttonCaption(0, g_boxLanguage);
        if (!caption.isEmpty())
            help->setText(caption);
    }
    if (auto *pb = qobject_cast<QPushButton *>(defaultButton))
        box.setDefaultButton(pb);
    if (escapeButton)
        box.setEscapeButton(escapeButton);
    if (request.style & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (request.style & MB_SETFOREGROUND) {
        // Shown, raised and activated before exec(), so the box comes to the front; exec() then
        // runs the modal loop on the already visible box.
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
    // A clicked button outside the map, or no button at all, falls back to the escape result, or
    // to the default result for a box without one.
    auto it = results.find(box.clickedButton());
    if (it != results.end())
        return it->second;
    return escapeResult != 0 ? escapeResult : defaultResult;
}

MessagePresenter *setMessagePresenter(MessagePresenter *presenter)
{
    MessagePresenter *previous = g_presenter;
    g_presenter = presenter;
    return previous;
}

bool isHeadless()
{
    // Only the exact value "1" counts. A QCoreApplication or QGuiApplication, or no application at
    // all, also gives headless because the cast yields null.
    if (qEnvironmentVariable("KAPE_HEADLESS") == QLatin1String("1"))
        return true;
    return qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr;
}

int showMessage(const MessageRequest &request)
{
    // Checked on every call, so a presenter installed or removed later takes effect with the next
    // message.
    if (g_presenter)
        return g_presenter->present(request);
    if (isHeadless()) {
        HeadlessMessagePresenter headless;
        return headless.present(request);
    }
    QtMessagePresenter qt;
    return qt.present(request);
}

void setMessageHelpHandler(HelpHandler handler)
{
    g_helpHandler = std::move(handler);
}

}  // namespace kape::ui
