// The take-over of a programming-software project into one interface's
// assignments: a small modal form with a label and a progress bar that does
// its work on its first activation and closes itself (see ZUKTakeOver.h for
// what it writes).
//
// Guarantees:
// - Project id 0: nothing is read or written, no message, the form never
//   shows.
// - No data folder, or no KEKONF.MDB in it (name compared without regard to
//   case): message 50490/50491, nothing changed, flag and date kept.
// - The four tables are read before anything changes; a failure to read them
//   or to write the assignments: message 50230/50231 with the reason,
//   nothing changed, flag and date kept.
// - A project without rows: the interface's earlier take-over rows go,
//   message 50500/50501, and the interface counts as taken over.
// - Rows whose key has no value are passed over; the others are taken over
//   and one message (5600 per table, 5601; title 50501) says how many rows
//   of which table were passed over.
// - The bar's range is the number of rows copied; window events run between
//   the rows.
// - The form cannot be closed while it works; a second activation starts
//   nothing.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class frmAktZUKGrundlage : public QDialog {
    Q_OBJECT
public:
    explicit frmAktZUKGrundlage(QWidget *parent = nullptr);

    // Takes project lP over into interface iInt's assignments (modal);
    // returns when the form has closed. An interface outside 1 to 4 is
    // treated like project 0.
    void uAktZUKGrundlage(qint32 lP, qint16 iInt);

    // The first activation runs the take-over; later ones do nothing.
    void Form_Activate();
    bool fBusy() const { return m_busy; }
    // Whether the last take-over changed the assignments.
    bool fChanged() const { return m_changed; }

    QLabel *lbl = nullptr;
    QProgressBar *progBar = nullptr;

    // Escape: nothing while the form works.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void uAktZuordnungen();

    qint32 m_projId = 0;
    QString m_folder;
    qint16 m_iInt = 0;
    bool m_activated = false;
    bool m_busy = false;
    bool m_changed = false;
};
