/*
 * Reads the memory of one interface's access controller over a serial bus into an image file, then
 * turns that image into assignment rows, inside a modal form that shows progress. uStartReadQX
 * runs the modal loop, and the first activation calls fReadQX. fReadQX stops the logging program
 * if it runs, reads the controller block by block into the image with fReadQXToFile, and starts
 * logging again. It then parses the image into gdbEval with uParseQXFile and stamps the
 * interface's read-out date. Waits go through m_clock and let window events through, and the form
 * refuses to close while m_busy is set. Failures before the parse leave fReadQXOK false, while the
 * parse reports its failures by message only.
 */
#include "Ausw/databasis/frmProgressReadQX.h"

#include "Ausw/databasis/QXAssignments.h"
#include "Ausw/databasis/QXImage.h"
#include "Ausw/shell/AuswShell.h"
#include "platform/serial/PosixSerialLine.h"
#include "shared/Language.h"
#include "shared/Messaging.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Bytes per memory bank and per answer block: a bank is read in at most 16384 / 16 = 1024 blocks.
constexpr int kBank = 16384;
constexpr int kBlock = 16;
// Full scale of the bar; the read-out runs it from 5 toward 50, and the parse from 0 to 50.
constexpr double kProgressMax = 50;
// Between two looks at the clock while a wait lets events through.
constexpr std::int64_t kWaitSliceMs = 20;
// Error number shown with a failure to open the assignments.
constexpr qint32 kErrAssignmentsOpen = 3001;
// What a title bar takes beside its title: the window's icon and buttons,
// with their margins.
constexpr int kTitleBarReserve = 160;
// Error number shown with a memory image file that cannot be written or read.
constexpr qint32 kErrImageFile = 3004;

// The message of a memory image file that cannot be written (5602) or read
// (5603); its details name the file and the reason.
void uImageFileFailed(bool reading, const QString &path, const QString &reason)
{
    // The native path and the reason become the current error's description, shown in the
    // message's details.
    uSetCurrentError(kErrImageFile, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
    fMsgBox(reading ? QStringLiteral("5603") : QStringLiteral("5602"), vbCritical + vbOKOnly, QStringLiteral("50300"),
            QVariant(), QVariant(), true);
    uClearCurrentError();
}

} // namespace

frmProgressReadQX::frmProgressReadQX(QWidget *parent) : frmProgressReadQX(Options{}, parent) {}

frmProgressReadQX::frmProgressReadQX(Options options, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProgressReadQX"));
    setProperty("tag", 2600);
    // A test can supply its own clock and post function; otherwise the system clock and a post to
    // the logging program's window are used.
    m_clock = options.bus.clock ? options.bus.clock : &kape::serial::systemClock();
    m_post = options.post ? std::move(options.post) : PostFunction([](int command, int argument) {
        return fPostToProgram(kTitleProtokollierung, WM_KAPE, command, argument);
    });
    m_imageRead = std::move(options.imageRead);
    // vbu is a plain pointer into m_vbu, which owns the bus for the form's lifetime.
    m_vbu = std::make_unique<KeBus32>(std::move(options.bus));
    vbu = m_vbu.get();

    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setProperty("tag", 2601);
    progBar = new QProgressBar(this);
    progBar->setObjectName(QStringLiteral("progBar"));
    // The bar holds whole steps 0 to 50; uSetProgress keeps the fractional value in m_progress, so
    // small block steps still add up.
    progBar->setRange(0, int(kProgressMax));
    progBar->setValue(0);
    progBar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbl);
    layout->addWidget(progBar);
    // Title only, without window buttons; together with closeEvent and reject, this keeps the form
    // from being closed while it is busy.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Form_Load();
}

frmProgressReadQX::~frmProgressReadQX()
{
    // Closes an image left open by a read-out that never reached its own close.
    if (m_image.isOpen())
        m_image.close();
}

QString frmProgressReadQX::fImagePath()
{
    // The image has a fixed name in the data folder; the read-out and the parse both look it up
    // without regard to case.
    return gDataPath + QLatin1Char('/') + QLatin1String(kape::ausw::QX_IMAGE_FILE_NAME);
}

void frmProgressReadQX::Form_Load()
{
    uSetFormTexts(this);
    // Wide enough for every title and step text the read-out shows, in the
    // program's language: the title bar holds the icon, the title (drawn
    // bold) and the window's buttons beside it.
    QFont titleFont = font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    // The width must cover the form's title and the four per-interface titles 2610 to 2613 that
    // fReadQX sets.
    int titleWidth = titleMetrics.horizontalAdvance(windowTitle());
    for (int i = 1; i <= 4; ++i)
        titleWidth = std::max(titleWidth, titleMetrics.horizontalAdvance(fGetText(2609 + i)));
    // At least 320 pixels, or the width of the widest step text from 2601 to 2605.
    int textWidth = 320;
    for (qint32 nr = 2601; nr <= 2605; ++nr)
        textWidth = std::max(textWidth, lbl->fontMetrics().horizontalAdvance(fGetText(nr)));
    lbl->setMinimumWidth(textWidth);
    // For example, a title 200 pixels wide asks for a form at least 360 pixels wide.
    setMinimumWidth(std::max(minimumSizeHint().width(), titleWidth + kTitleBarReserve));
    adjustSize();
    if (AuswMainWindow *main = fMainWindow())
        uCenterForm(this, main->form());
    // The next activation runs the read-out.
    bActivated = false;
}

void frmProgressReadQX::uStartReadQX(qint16 iInt)
{
    // Cleared first, so that an interface outside 1 to 4, which returns without showing the form,
    // reports failure.
    fReadQXOK = false;
    if (iInt < 1 || iInt > 4)
        return;
    m_iInt = iInt;
    // Blocks in the modal loop until Form_Activate calls done.
    exec();
}

void frmProgressReadQX::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Activation: after the form is up and its modal loop runs.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmProgressReadQX::Form_Activate()
{
    // showEvent fires on every show; bActivated limits the read-out to the first one.
    if (bActivated)
        return;
    // Pending events, such as the first paint, run before the read-out takes over the loop.
    uLetEventsThrough();
    bActivated = true;
    // m_busy covers the whole read-out so that closeEvent and reject refuse to close; it is
    // cleared before done so the form can close.
    m_busy = true;
    fReadQXOK = fReadQX();
    m_busy = false;
    // The form closes as Accepted whatever the outcome; callers read fReadQXOK.
    done(QDialog::Accepted);
}

void frmProgressReadQX::closeEvent(QCloseEvent *event)
{
    // While busy, a close request from the window system is ignored.
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmProgressReadQX::reject()
{
    if (m_busy)
        return;
    QDialog::reject();
}

// ---- waiting ------------------------------------------------------------

void frmProgressReadQX::uLetEventsThrough()
{
    // Runs each pending event once; waits call this between clock checks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void frmProgressReadQX::uWaitUntil(std::int64_t deadlineMs)
{
    // Events run at least once even when the deadline has passed, then the clock sleeps in slices
    // of at most 20 ms; for example, a 1000 ms wait lets events through about 50 times.
    for (;;) {
        uLetEventsThrough();
        const std::int64_t now = m_clock->nowMs();
        if (now >= deadlineMs)
            return;
        m_clock->sleepUntil(std::min(deadlineMs, now + kWaitSliceMs));
    }
}

void frmProgressReadQX::uWaitMs(std::int64_t ms)
{
    uWaitUntil(m_clock->nowMs() + ms);
}

void frmProgressReadQX::uSetProgress(double value)
{
    // Values are clamped to 0 to 50, so 51.2 shows as 50; m_progressPeak keeps the highest value
    // ever set.
    m_progress = std::clamp(value, 0.0, kProgressMax);
    m_progressPeak = std::max(m_progressPeak, m_progress);
    // int() truncates, so the bar moves only when m_progress crosses a whole step.
    progBar->setValue(int(m_progress));
}

// ---- the read-out ---------------------------------------------------------

int frmProgressReadQX::fStarted() const
{
    // The Started value under the interface's key; text that is no number reads as 0.
    return fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(m_iInt), QStringLiteral("Started")).trimmed().toInt();
}

bool frmProgressReadQX::fReadQX()
{
    // Title 2609 + m_iInt; for example, interface 2 gives 2611.
    setWindowTitle(fGetText(2609 + m_iInt));
    lbl->clear();
    // A refused or failed stop ends the read-out before the bus is touched.
    if (!fStopProtokollierung())
        return false;
    uSetProgress(5);
    const bool read = fReadQXToFile();
    // Logging restarts only when this read-out stopped it, and it restarts even when reading
    // failed.
    if (bProtoStopped)
        uStartProtokollierung();
    uSetProgress(kProgressMax);
    // The pause: until the clock's second has advanced by two (one to two
    // seconds).
    const std::int64_t now = m_clock->nowMs();
    // For example, at 12345 ms the wait lasts until 14000 ms, that is 1.655 s.
    uWaitUntil((now / 1000 + 2) * 1000);
    if (!read)
        return false;
    // The callback gets the image's bytes, or an empty array when the file cannot be opened.
    if (m_imageRead) {
        QFile image(fImagePath());
        m_imageRead(image.open(QIODevice::ReadOnly) ? image.readAll() : QByteArray());
    }
    // The bar starts again from 0 for the parse.
    uSetProgress(0);
    uParseQXFile();
    tInterfaceState &state = aInterface[std::size_t(m_iInt)];
    // uParseQXFile gives no result, so the read-out flag and date are set after any parse.
    state.bQXUpdated = true;
    state.dLastQXUpdate = QDateTime::currentDateTime();
    uSetProgress(kProgressMax);
    return true;
}

bool frmProgressReadQX::fStopProtokollierung()
{
    int started = fStarted();
    // A Started value of 0 needs no stop, and bProtoStopped false keeps fReadQX from restarting
    // logging.
    if (started == 0) {
        bProtoStopped = false;
        return true;
    }
    // Any answer but Yes, Cancel included, ends with 50320/50321 and no read-out.
    if (fMsgBox(QStringLiteral("50310, 50311"), vbQuestion + vbYesNoCancel, QStringLiteral("50312")) != vbYes) {
        fMsgBox(QStringLiteral("50320, 50321"), vbInformation + vbOKOnly, QStringLiteral("50322"));
        return false;
    }
    lbl->setText(fGetText(2603));
    bool stopPosted = false;
    // Up to three posts are made. Each accepted post is followed by a one-second wait and a fresh
    // look at Started; for example, a stop seen after the second post ends the loop there. A
    // refused post is retried at once without waiting.
    for (int i = 0; i < 3; ++i) {
        if (m_post(cmdStopProtokollierung, m_iInt - 1) == kPostOk) {
            stopPosted = true;
            uWaitMs(1000);
            started = fStarted();
            if (started == 0)
                break;
        }
    }
    if (started != 0) {
        fMsgBox(QStringLiteral("50330"), vbExclamation + vbOKOnly, QStringLiteral("50331"));
        // The logging program may still act on a stop it got but has not
        // confirmed yet; it takes the commands in order, so the start posted
        // now keeps logging from staying off.
        if (stopPosted)
            m_post(cmdStartProtokollierung, m_iInt - 1);
        return false;
    }
    // Recorded so that fReadQX starts logging again afterwards.
    bProtoStopped = true;
    return true;
}

void frmProgressReadQX::uStartProtokollierung()
{
    lbl->setText(fGetText(2605));
    int started = 0;
    // The same three tries as the stop, this time waiting for Started to become non-zero. When it
    // never does, only an information message follows and the read-out goes on.
    for (int i = 0; i < 3; ++i) {
        if (m_post(cmdStartProtokollierung, m_iInt - 1) == kPostOk) {
            uWaitMs(1000);
            started = fStarted();
            if (started != 0)
                break;
        }
    }
    if (started == 0)
        fMsgBox(QStringLiteral("50340"), vbInformation + vbOKOnly, QStringLiteral("50341"));
}

void frmProgressReadQX::uSend(std::initializer_list<qint16> bytes)
{
    // The bytes become the telegram body and its length; for example, {0xFF, 0x08, 0xF0} gives a
    // length of 3.
    const QList<qint16> body(bytes);
    vbu->setTransmitTeleArray(body);
    vbu->setTransmitTeleLen(qint16(body.size()));
    vbu->TransmitTele();
}

bool frmProgressReadQX::fAnswered()
{
    // A telegram the bus did not acknowledge counts as unanswered, without any wait.
    if (vbu->TransmitTeleStatus() != KeBus32Status::TELE_STATUS_ACK)
        return false;
    // Waits up to 2000 ms; an ACK, NAK or timeout receive status counts as answered, and any other
    // status does not.
    vbu->WaitForReceive(2000);
    const quint16 s = vbu->ReceivedTeleStatus();
    return s == KeBus32Status::TELE_STATUS_ACK || s == KeBus32Status::TELE_STATUS_NAK
           || s == KeBus32Status::TELE_STATUS_TIMEOUT;
}

// An answer counts only with function byte 0x11 at position 1 and at least 19 bytes: 3 header
// bytes plus 16 data bytes.
bool frmProgressReadQX::fReadAnswer()
{
    // Target, function, transmitter and 16 data bytes: a shorter answer would
    // give its checksum byte and -1 as data.
    return fAnswered() && vbu->ReceivedTeleBytes(1) == 0x11 && vbu->ReceivedTeleLen() >= 3 + kBlock;
}

void frmProgressReadQX::uFinishTelegrams()
{
    // Three closing telegrams, with events let through between them.
    for (int i = 0; i < 3; ++i) {
        uSend({0xFF, 0x08, 0xF0});
        uLetEventsThrough();
    }
}

bool frmProgressReadQX::uCleanUp()
{
    // The port is closed and opened again before the closing telegrams; a port that will not
    // reopen gets none.
    if (vbu->Connected()) {
        vbu->ClosePort();
        if (vbu->OpenPort() == KeBus32Status::OPEN_OK) {
            uFinishTelegrams();
            vbu->ClosePort();
        }
    }
    if (m_image.isOpen())
        m_image.close();
    // An image without a byte read is no use to anyone: it goes.
    const QFileInfo image(fImagePath());
    // For example, an image opened but without a block written is removed, while one with blocks
    // stays.
    if (image.isFile() && image.size() == 0)
        QFile::remove(image.filePath());
    // Always false, so failing paths can return uCleanUp() as their own result.
    return false;
}

bool frmProgressReadQX::fReadQXToFile()
{
    lbl->setText(fGetText(2602));

    const QString path = fImagePath();
    // Every file matching the image path without regard to case is removed, and the lookup runs
    // again after each removal so that differently cased copies all go. One that cannot be removed
    // stops the read-out.
    for (QString old = kape::db::findFileNoCase(path); !old.isEmpty(); old = kape::db::findFileNoCase(path)) {
        QFile previous(old);
        if (!previous.remove()) {
            uImageFileFailed(false, old, previous.errorString());
            return uCleanUp();
        }
    }
    m_image.setFileName(path);
    // Truncate starts the image empty; the blocks are later written at their address offsets.
    if (!m_image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        uImageFileFailed(false, path, m_image.errorString());
        return uCleanUp();
    }

    // A port the control would not take (it would open its own default).
    bool isNumber = false;
    const int port =
        fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(m_iInt), QStringLiteral("InterfaceAtCom")).trimmed().toInt(&isNumber);
    // Text that is no number, or a port outside 1 to 256, stops the read-out before the bus is
    // opened.
    if (!isNumber || port < 1 || port > 256) {
        fMsgBox(QStringLiteral("50301, 50302"), vbCritical + vbOKOnly, QStringLiteral("50300"));
        return uCleanUp();
    }
    vbu->setCommPort(qint16(port));
    vbu->setPCAnswerMode(true);
    vbu->setPCAdr(240);
    vbu->setReadyForReceive(true);
    vbu->ChangeFilters(6, 0);
    vbu->setShowTargets(240, true);
    vbu->setShowTransmitters(64, true);
    vbu->setShowFunctions(16, true);
    vbu->setShowFunctions(17, true);
    vbu->setUseEventNotification(false);
    vbu->setTeleAllBytes(false);
    // A port that will not open shows the same 50301/50302 as a bad port number.
    if (vbu->OpenPort() != KeBus32Status::OPEN_OK) {
        fMsgBox(QStringLiteral("50301, 50302"), vbCritical + vbOKOnly, QStringLiteral("50300"));
        return uCleanUp();
    }

    // Wake-up.
    for (int i = 0; i < 3; ++i) {
        // The wake-up is sent three times, with up to 100 ms for an answer each time, and its
        // answers are not checked.
        uSend({0xFF, 0x07, 0xF0});
        vbu->WaitForReceive(100);
    }
    // Presence.
    bool present = false;
    // Up to three presence checks; after a NAK on sending, up to 100 ms pass before the next try.
    for (int i = 0; i < 3 && !present; ++i) {
        uSend({0x40, 0x02, 0xF0});
        present = fAnswered();
        if (!present && vbu->TransmitTeleStatus() == KeBus32Status::TELE_STATUS_NAK)
            vbu->WaitForReceive(100);
    }
    if (!present) {
        fMsgBox(QStringLiteral("50301, 50303"), vbCritical + vbOKOnly, QStringLiteral("50300"));
        return uCleanUp();
    }
    // Probe and bank choice.
    bool probed = false;
    for (int i = 0; i < 3 && !probed; ++i) {
        // The probe reads address 0 with the same request the block loop uses.
        uSend({0x40, 0x03, 0xF0, 0x01, 0x00, 0x00});
        probed = fReadAnswer();
    }
    if (!probed) {
        fMsgBox(QStringLiteral("50301, 50304"), vbCritical + vbOKOnly, QStringLiteral("50300"));
        return uCleanUp();
    }
    // Sixteen 0xFF bytes in the probe select bank 1, addresses 16384 to 32767; any other byte
    // selects bank 0, addresses 0 to 16383.
    bool allFF = true;
    for (qint16 p = 3; p < 3 + kBlock; ++p)
        allFF = allFF && vbu->ReceivedTeleBytes(p) == 0xFF;
    const int bank = allFF ? 1 : 0;

    // Blocks.
    for (int address = bank * kBank; address <= bank * kBank + kBank - kBlock; address += kBlock) {
        // For example, bank 1's block at 16400 is requested with the address bytes 64 and 16, and
        // its last block is at 32752.
        bool got = false;
        for (int i = 0; i < 3 && !got; ++i) {
            uSend({0x40, 0x03, 0xF0, 0x01, qint16(address / 256), qint16(address % 256)});
            got = fReadAnswer();
        }
        if (!got) {
            fMsgBox(QStringLiteral("50301, 50304"), vbCritical + vbOKOnly, QStringLiteral("50300"));
            return uCleanUp();
        }
        QByteArray block(kBlock, '\0');
        bool end = true;
        for (int i = 0; i < kBlock; ++i) {
            const qint16 v = vbu->ReceivedTeleBytes(qint16(3 + i));
            // Each answer byte keeps its low 8 bits; a block of sixteen 0xFF bytes marks the end.
            block[i] = char(v & 0xFF);
            end = end && v == 0xFF;
        }
        // Each block is written at its address offset and flushed at once, so a failure leaves the
        // blocks before it in the file.
        if (!m_image.seek(address) || m_image.write(block) != kBlock || !m_image.flush()) {
            uImageFileFailed(false, path, m_image.errorString());
            return uCleanUp();
        }
        // The all-0xFF end block is still written, and the loop stops without advancing the bar.
        if (end)
            break;
        // Each block adds 45 × 16 / 16384 ≈ 0.044, so a whole bank brings the bar from 5 to 50.
        uSetProgress(m_progress + 45.0 * kBlock / kBank);
        uLetEventsThrough();
    }

    // After a success the closing telegrams go out and the port closes; an error found when
    // closing the image still fails through uCleanUp.
    uFinishTelegrams();
    vbu->ClosePort();
    m_image.close();
    if (m_image.error() != QFileDevice::NoError) {
        uImageFileFailed(false, path, m_image.errorString());
        return uCleanUp();
    }
    return true;
}

// ---- the parse ------------------------------------------------------------

void frmProgressReadQX::uParseQXFile()
{
    lbl->setText(fGetText(2604));
    kape::ausw::QXAssignmentStore store;
    const QString path = kape::db::findFileNoCase(fImagePath());
    // Used for failures after the store was opened: it closes the store, shows 50301/50305 and
    // removes the image.
    auto failed = [&] {
        store.close();
        fMsgBox(QStringLiteral("50301, 50305"), vbCritical + vbOKOnly, QStringLiteral("50300"));
        if (!path.isEmpty())
            QFile::remove(path);
    };
    // When no image is found, 5603 shows with "No such file" and the store is not opened.
    if (path.isEmpty()) {
        store.close();
        uImageFileFailed(true, fImagePath(), QStringLiteral("No such file"));
        return;
    }
    QString error;
    // The store is opened for this interface in gdbEval, and its error text becomes the message's
    // details.
    if (!store.open(gdbEval, m_iInt, &error)) {
        uSetCurrentError(kErrAssignmentsOpen, error);
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return failed();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        store.close();
        uImageFileFailed(true, path, file.errorString());
        // A failed read removes the image too.
        QFile::remove(path);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        store.close();
        uImageFileFailed(true, path, file.errorString());
        QFile::remove(path);
        return;
    }
    file.close();
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                              std::size_t(bytes.size()));
    // One step per byte, scaled to 50; for example, a 16384-byte image moves the bar by about
    // 0.003 per byte, and an empty image gives a step of 0.
    const double step = bytes.isEmpty() ? 0 : kProgressMax / double(bytes.size());
    // The rows go in with one commit (one synchronous write for the whole
    // image, not one per row). A refused row still stops only itself and the
    // parse: the rows before it are committed.
    kape::db::Transaction tx(gdbEval);
    // A transaction that did not start shows 50230/50231 with the database's last error.
    if (!tx.isActive()) {
        uSetCurrentError(kErrAssignmentsOpen, gdbEval.lastError());
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return failed();
    }
    kape::ausw::QXImageWalker walker(image);
    bool pastEnd = false;
    for (;;) {
        // Position + 1, so that the last byte brings the bar to 50.
        uSetProgress(double(walker.position() + 1) * step);
        const kape::ausw::QXWalkStep s = walker.next();
        // PastEnd stops the walk and counts as a failure after the commit; End stops it normally.
        if (s == kape::ausw::QXWalkStep::PastEnd) {
            pastEnd = true;
            break;
        }
        if (s == kape::ausw::QXWalkStep::End)
            break;
        // Steps without an identifier are passed over. A refused store shows 50290/50291 and stops
        // the walk, and the earlier rows still go into the commit.
        if (const kape::ausw::QXIdentifier *id = walker.identifier()) {
            if (!store.store(*id, &error)) {
                fMsgBox(QStringLiteral("50290"), vbExclamation + vbOKOnly, QStringLiteral("50291"));
                break;
            }
        }
        uLetEventsThrough();
    }
    // A failed commit shows 50230/50231 and removes the image.
    if (!tx.commit()) {
        uSetCurrentError(kErrAssignmentsOpen, gdbEval.lastError());
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return failed();
    }
    // An image that ran past its end shows 50301/50305 and is removed, although its rows are
    // already committed.
    if (pastEnd)
        return failed();
    store.close();
    // Every path that found the image removes it, success included.
    QFile::remove(path);
}
