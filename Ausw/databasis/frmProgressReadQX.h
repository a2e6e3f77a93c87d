// The controller read-out of one interface: a modal progress form that, on
// its first activation, borrows the interface from the logging program, reads
// the access controller's memory over the bus into the image file
// "~QXDatengrundlage.qxdg" of the data folder, hands the interface back and
// stores the image's codes, cards and fingerprints as assignments of the
// interface (then deletes the image).
//
// Guarantees:
// - The logging program is asked to stop only when `Started` of the interface
//   reads non-zero, and only after the user agreed; it is always asked to
//   start again when this read-out stopped it, whatever the bus dialogue did,
//   and also when the stop was posted but not confirmed in time (50330): a
//   logging program that acts on the stop late starts again after it.
// - No port is opened unless `InterfaceAtCom` is a whole number 1 to 256.
// - Only a read answer with 16 data bytes counts; every other answer is
//   retried and, after three, ends the dialogue with its message.
// - A failed dialogue closes the port (after the finish telegrams when the
//   port can be opened again) and leaves a partial image, which the next
//   read-out deletes. A parsed image is deleted on success and on failure.
// - Every wait is a deadline on the control's monotonic clock; pending events
//   run while it lasts, without spinning. The form cannot be closed while it
//   works, and a second activation starts nothing.
#pragma once

#include "buscontrol/KeBus32.h"

#include <QDialog>
#include <QFile>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace kape::serial {
class Clock;
}

class frmProgressReadQX : public QDialog {
    Q_OBJECT
public:
    // Posts (command, argument) to the logging program; answers as
    // fPostToProgram does (0 posted, 1 failed, 2 not running).
    using PostFunction = std::function<short(int command, int argument)>;
    struct Options {
        // The bus control's line, clock, port map ...; defaults: the real ones.
        KeBus32Options bus;
        // Default: fPostToProgram(kTitleProtokollierung, WM_KAPE, ...).
        PostFunction post;
        // Sees the image file's content after a successful bus dialogue,
        // before its parse (diagnostics, tests).
        std::function<void(const QByteArray &image)> imageRead;
    };

    explicit frmProgressReadQX(QWidget *parent = nullptr);
    explicit frmProgressReadQX(Options options, QWidget *parent = nullptr);
    ~frmProgressReadQX() override;

    // Stores the interface number (1 to 4) and shows the form modally; returns
    // when the read-out is over. Another number: nothing happens, result false.
    void uStartReadQX(qint16 iInt);
    // The result of the last read-out.
    bool fReadQXOK = false;

    // The first activation runs the read-out; later ones do nothing.
    void Form_Activate();

    // The progress shown (0 to 50) and whether the form works.
    double fProgress() const { return m_progress; }
    bool fBusy() const { return m_busy; }
    // Highest progress shown during the last read-out.
    double fProgressPeak() const { return m_progressPeak; }

    QLabel *lbl = nullptr;
    QProgressBar *progBar = nullptr;
    KeBus32 *vbu = nullptr;

    // The image file's path in the data folder.
    static QString fImagePath();

    // Escape: nothing while the form works.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    bool fReadQX();
    bool fStopProtokollierung();
    void uStartProtokollierung();
    bool fReadQXToFile();
    bool uCleanUp();
    void uParseQXFile();

    int fStarted() const;
    void uSend(std::initializer_list<qint16> bytes);
    bool fAnswered();
    bool fReadAnswer();
    void uFinishTelegrams();
    void uSetProgress(double value);
    void uLetEventsThrough();
    void uWaitUntil(std::int64_t deadlineMs);
    void uWaitMs(std::int64_t ms);

    std::unique_ptr<KeBus32> m_vbu;
    kape::serial::Clock *m_clock = nullptr;
    PostFunction m_post;
    std::function<void(const QByteArray &)> m_imageRead;
    QFile m_image;
    qint16 m_iInt = 0;
    bool bProtoStopped = false;
    bool bActivated = false;
    bool m_busy = false;
    double m_progress = 0;
    double m_progressPeak = 0;
};
