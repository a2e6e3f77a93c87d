/*
 * Builds the name dialog: a label and the name field on the left, the apply, cancel and help
 * buttons on the right. The language texts, centring over the main window and the help button's
 * state are set on the first show, not in the constructor; m_loaded keeps that to one run. A key
 * filter on txt passes each typed character through txt_KeyPress, and textChanged keeps OK enabled
 * only while txt has text. Every way of closing just hides the dialog, and the caller reads the
 * outcome from fCancel.
 */
#include "Ausw/evaluations/frmSaveFilter.h"

#include "Ausw/shell/AuswShell.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kHelpTopic = 37;
} // namespace

frmSaveFilter::frmSaveFilter(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSaveFilter"));
    uSetHelpContextID(this, kHelpTopic);  // the F1 key
    setProperty("tag", 2800);
    setModal(true);
    setWindowFlag(Qt::Tool, true);
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout();
    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setProperty("tag", 2801);
    txt = new QLineEdit(this);
    txt->setObjectName(QStringLiteral("txt"));
    txt->setMinimumWidth(260);
    txt->installEventFilter(this);
    left->addWidget(lbl);
    left->addWidget(txt);
    left->addStretch(1);
    outer->addLayout(left, 1);
    auto *right = new QVBoxLayout();
    const int tags[3] = {2802, 2803, 2804};
    for (int i = 0; i < 3; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setProperty("tag", tags[i]);
        right->addWidget(cmd[i]);
        const int index = i;
        connect(cmd[i], &QPushButton::clicked, this, [this, index]() { cmd_Click(index); });
    }
    cmd[0]->setDefault(true);
    cmd[0]->setAutoDefault(true);
    right->addStretch(1);
    outer->addLayout(right);
    connect(txt, &QLineEdit::textChanged, this, [this]() { txt_Change(); });
    // Starts OK disabled for the empty field before any text is set.
    txt_Change();
}

void frmSaveFilter::showEvent(QShowEvent *event)
{
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

void frmSaveFilter::Form_Load()
{
    m_loaded = true;
    uSetFormTexts(this);
    adjustSize();
    if (AuswMainWindow *m = fMainWindow())
        uCenterForm(this, m->form());
    cmd[2]->setEnabled(fHelpAvailable());
    // Brings OK in line with whatever text the caller put into txt before showing.
    txt_Change();
}

void frmSaveFilter::txt_Change()
{
    cmd[0]->setEnabled(!txt->text().isEmpty());
}

bool frmSaveFilter::txt_KeyPress(int keyAscii)
{
    // Example: with 50 characters in txt, typing "a" (97) beeps and is dropped, while a blank (32)
    // or Backspace (8) is below 33 and still goes in.
    if (txt->text().size() > 49 && keyAscii >= 33) {
        QApplication::beep();
        return false;
    }
    return true;
}

bool frmSaveFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txt && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const QString t = k->text();
        // Keys with Ctrl, such as the paste shortcut, and keys with no text are never checked, so
        // pasted text is not limited. Returning true swallows the key.
        if (!t.isEmpty() && !(k->modifiers() & Qt::ControlModifier) && !txt_KeyPress(int(t.at(0).unicode())))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSaveFilter::cmd_Click(int index)
{
    switch (index) {
    case 0:
        // The choice goes back through fCancel, not through the dialog's result code.
        fCancel = false;
        hide();
        break;
    case 1:
        fCancel = true;
        hide();
        break;
    case 2:
        if (AuswMainWindow *m = fMainWindow()) {
            uShowHelpTopic(m->hHelp(), kHelpTopic);
        }
        break;
    default: break;
    }
}

void frmSaveFilter::reject()
{
    // Esc takes the Cancel path, so fCancel is true and the dialog is hidden.
    cmd_Click(1);
}

void frmSaveFilter::closeEvent(QCloseEvent *event)
{
    // The close box also counts as cancel.
    fCancel = true;
    QDialog::closeEvent(event);
}
