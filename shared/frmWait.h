// The wait form of the evaluation program: a small modeless window with a
// running animation and one line of text, shown while lengthy work runs.
// uShowWait shows, updates and hides it; there is one at a time.
#pragma once

#include <QVariant>
#include <QWidget>

class QLabel;
class QMovie;

// The evaluation program's main window (the top-level widget named "mdiAusw"),
// or nullptr when it is not there.
QWidget *fFindMainForm();

class frmWait : public QWidget {
    Q_OBJECT
public:
    explicit frmWait(QWidget *parent = nullptr);

    QLabel *ani = nullptr;  // plays the animation
    QLabel *lbl = nullptr;  // the text line
    // The animation, nullptr when the clip could not be opened.
    QMovie *movie() const { return m_movie; }
    // The clip's path: the setting Auswertepfad, "/" and "bk.kki".
    static QString fAnimationPath();

private:
    void Form_Load();
    QMovie *m_movie = nullptr;
};

// show = -1 (true): shows the wait form, or gives the one already shown the
// new text and the focus; the text line is `text`, or text 3551 when none is
// given. show = 0 (false): closes the form. Any other number does nothing.
// Pending events run once after showing and after closing (not on an
// update). Never reports an error.
void uShowWait(int show, const QVariant &text = QVariant());
// true stands for -1, false for 0.
void uShowWait(bool show, const QVariant &text = QVariant());
// The wait form being shown, nullptr when there is none.
frmWait *fWaitForm();
