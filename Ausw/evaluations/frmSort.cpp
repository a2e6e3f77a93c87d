/*
 * Builds the sort dialog in code: three rows, each a field list with an ascending/descending pair,
 * and two buttons. On the first show it fills the rows from sSortOrder, and on OK it rebuilds
 * sSortOrder from the rows. Row i of lbl, cmbSort, optSortUp, optSortDown and pic belong together.
 * Combo entry k (1 to 7) stands for kSortFields[k - 1], and entry 0 is the empty choice. Control
 * runs showEvent, Form_Load, uSetSortCombos, uShowSortText; then cmd_Click sets fCancel and hides
 * the dialog for the caller to read.
 */
#include "Ausw/evaluations/frmSort.h"

#include "Ausw/shell/AuswShell.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Field names in the order of combo entries 1 to 7 and of the texts 3510 to 3516 that
// uSetSortCombos adds; reordering one list without the other shifts every row's field.
const char *const kSortFields[] = {"InterfaceNr", "AccessMode", "CodeCardID", "User", "Von", "Date_Time", "Status"};
constexpr int kHelpTopic = 35;
} // namespace

frmSort::frmSort(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSort"));
    uSetHelpContextID(this, kHelpTopic);  // the F1 key
    setProperty("tag", 3500);
    setModal(true);
    auto *outer = new QHBoxLayout(this);
    auto *rows = new QGridLayout();
    const int rowTags[3] = {3501, 3502, 3503};
    for (int i = 0; i < 3; ++i) {
        lbl[i] = new QLabel(this);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
        lbl[i]->setProperty("tag", rowTags[i]);
        cmbSort[i] = new QComboBox(this);
        cmbSort[i]->setObjectName(QStringLiteral("cmbSort_%1").arg(i));
        cmbSort[i]->setEditable(false);
        cmbSort[i]->setMinimumWidth(160);
        pic[i] = new QFrame(this);
        pic[i]->setObjectName(QStringLiteral("pic_%1").arg(i));
        auto *h = new QHBoxLayout(pic[i]);
        h->setContentsMargins(0, 0, 0, 0);
        optSortUp[i] = new QRadioButton(pic[i]);
        optSortUp[i]->setObjectName(QStringLiteral("optSortUp_%1").arg(i));
        optSortUp[i]->setProperty("tag", 3504);
        optSortDown[i] = new QRadioButton(pic[i]);
        optSortDown[i]->setObjectName(QStringLiteral("optSortDown_%1").arg(i));
        optSortDown[i]->setProperty("tag", 3505);
        // Ascending stays checked until uShowSortText reads a direction; both buttons sit in the
        // frame pic[i], so Qt's auto-exclusivity pairs them within their own row only.
        optSortUp[i]->setChecked(true);
        h->addWidget(optSortUp[i]);
        h->addWidget(optSortDown[i]);
        rows->addWidget(lbl[i], i * 2, 0, 1, 2);
        rows->addWidget(cmbSort[i], i * 2 + 1, 0);
        rows->addWidget(pic[i], i * 2 + 1, 1);
        const int index = i;
        // index is a copy of i, so each lambda keeps its own row number for cmbSort_Click.
        connect(cmbSort[i], &QComboBox::currentIndexChanged, this, [this, index](int) { cmbSort_Click(index); });
    }
    outer->addLayout(rows, 1);
    auto *buttons = new QVBoxLayout();
    const int cmdTags[2] = {3506, 3507};
    for (int i = 0; i < 2; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setProperty("tag", cmdTags[i]);
        buttons->addWidget(cmd[i]);
        const int index = i;
        connect(cmd[i], &QPushButton::clicked, this, [this, index]() { cmd_Click(index); });
    }
    // Enter presses cmd 0, the button that rebuilds sSortOrder.
    cmd[0]->setDefault(true);
    cmd[0]->setAutoDefault(true);
    buttons->addStretch(1);
    outer->addLayout(buttons);
}

void frmSort::showEvent(QShowEvent *event)
{
    // Loads only on the first show, so sSortOrder must be set before showing; later changes to it
    // are not read again.
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

void frmSort::Form_Load()
{
    m_loaded = true;
    uSetFormTexts(this);
    adjustSize();
    // Centres over the main window only when one is registered; otherwise Qt's placement stays.
    if (AuswMainWindow *m = fMainWindow())
        uCenterForm(this, m->form());
    uSetSortCombos();
    uShowSortText();
}

void frmSort::uSetSortCombos()
{
    for (int i = 0; i < 3; ++i) {
        // Blocks currentIndexChanged while refilling, so clear and addItem don't run cmbSort_Click
        // on a half-filled list; each combo ends without a choice (index -1) until uShowSortText
        // sets one.
        QSignalBlocker block(cmbSort[i]);
        cmbSort[i]->clear();
        cmbSort[i]->addItem(QString());
        for (int n = 3510; n <= 3516; ++n)
            cmbSort[i]->addItem(fGetText(n));
        cmbSort[i]->setCurrentIndex(-1);
    }
}

void frmSort::uShowSortText()
{
    // Example: "User DESC, Date_Time ASC, Nr ASC" splits into three pieces, of which only "User
    // DESC" is shown; an empty text splits into one empty piece, giving no user keys.
    const QStringList pieces = sSortOrder.split(QLatin1Char(','));
    // The last two pieces are the fixed tail.
    const int userKeys = pieces.size() >= 2 ? int(pieces.size()) - 2 : 0;
    const int shown = std::min(userKeys, 3);
    for (int i = 0; i < shown; ++i) {
        const QString key = pieces.at(i).trimmed();
        QString field;
        // Plain substring tests, ASC before DESC; the field is the text before the match, so "User
        // DESC" gives descending and field "User", entry 4.
        if (key.contains(QLatin1String("ASC"))) {
            optSortUp[i]->setChecked(true);
            field = key.left(key.indexOf(QLatin1String("ASC")));
        } else if (key.contains(QLatin1String("DESC"))) {
            optSortDown[i]->setChecked(true);
            field = key.left(key.indexOf(QLatin1String("DESC")));
        } else {
            optSortUp[i]->setChecked(true);
            field = key;
        }
        field = field.trimmed();
        int entry = -1;
        // Exact, case-sensitive comparison; an unknown field keeps entry -1, leaving the combo
        // without a choice and, through cmbSort_Click, its direction buttons disabled.
        for (int f = 0; f < 7; ++f) {
            if (field == QLatin1String(kSortFields[f]))
                entry = f + 1;
        }
        cmbSort[i]->setCurrentIndex(entry);
        // Called besides the signal because setCurrentIndex emits nothing when the index is
        // already that value.
        cmbSort_Click(i);
    }
    // Rows without a key show the empty entry and disabled direction buttons.
    for (int i = shown; i < 3; ++i) {
        cmbSort[i]->setCurrentIndex(0);
        cmbSort_Click(i);
    }
}

void frmSort::cmbSort_Click(int index)
{
    if (index < 0 || index > 2)
        return;
    // Entries 0 (empty) and -1 (none) disable the direction; entries 1 to 7 enable it.
    const bool field = cmbSort[index]->currentIndex() >= 1;
    optSortUp[index]->setEnabled(field);
    optSortDown[index]->setEnabled(field);
}

void frmSort::uBuildSortText()
{
    QStringList keys;
    for (int i = 0; i < 3; ++i) {
        const int entry = cmbSort[i]->currentIndex();
        // Rows without a field are skipped, so fields in rows 0 and 2 give just two keys with no
        // gap.
        if (entry < 1 || entry > 7)
            continue;
        keys << QLatin1String(kSortFields[entry - 1])
                    + (optSortDown[i]->isChecked() ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    // The fixed tail is not appended here; with no field chosen the result is an empty string.
    sSortOrder = keys.join(QStringLiteral(", "));
}

void frmSort::cmd_Click(int index)
{
    if (index == 0) {
        fCancel = false;
        uBuildSortText();
        // Hides rather than accepting, so the outcome travels in fCancel and sSortOrder, not in
        // the dialog's result code.
        hide();
    } else if (index == 1) {
        fCancel = true;
        // sSortOrder keeps the text it was given.
        hide();
    }
}

void frmSort::reject()
{
    // Esc goes through Cancel: fCancel becomes true and the dialog hides without rebuilding
    // sSortOrder.
    cmd_Click(1);
}

void frmSort::closeEvent(QCloseEvent *event)
{
    // The close box counts as Cancel, leaving sSortOrder unchanged.
    fCancel = true;
    QDialog::closeEvent(event);
}

void frmSort::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        if (AuswMainWindow *m = fMainWindow()) {
            // Opens topic 35 through the main window's help object; with no main window F1 does
            // nothing, and the key never reaches QDialog either way.
            uShowHelpTopic(m->hHelp(), kHelpTopic);
        }
        return;
    }
    QDialog::keyPressEvent(event);
}
