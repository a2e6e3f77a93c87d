/*
 * Runs a modal search over the evaluation record set. The user types a text and picks a field and
 * a comparison from language texts. The two search buttons call findInRecordSet from the first
 * record or onward, with the three choices passed as a SearchSpec. A hit is shown through
 * m_showCell with the matching column, or else through m_showCurrent. A miss shows a message and
 * moves to the last record. Both search buttons are enabled only while the search text is not
 * empty.
 */
#include "Ausw/evaluations/frmSearch.h"

#include "Ausw/evaluations/EvalSearch.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace kape::ausw;

frmSearch::frmSearch(EvalRecordSet &rs, std::function<void()> showCurrent, QWidget *over)
    : QDialog(over), m_rs(rs), m_showCurrent(std::move(showCurrent))
{
    setObjectName(QStringLiteral("frmSearch"));
    setProperty("tag", 5700);
    setWindowTitle(QStringLiteral("Suchen in Feld:"));
    // The fixed size hint, together with setFixedSize in Form_Load, keeps the dialog from being
    // resized.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    lblSearch[0] = new QLabel(QStringLiteral("Suchen nach:"), this);
    lblSearch[1] = new QLabel(QStringLiteral("Suchen in:"), this);
    lblSearch[3] = new QLabel(QStringLiteral("Vergleichen:"), this);
    lblSearch[0]->setProperty("tag", 5701);
    lblSearch[1]->setProperty("tag", 5702);
    lblSearch[3]->setProperty("tag", 5703);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    cmbFields = new QComboBox(this);
    cmbFields->setObjectName(QStringLiteral("cmbFields"));
    cmbCompare = new QComboBox(this);
    cmbCompare->setObjectName(QStringLiteral("cmbCompare"));
    lblSearch[0]->setBuddy(txtSearch);
    lblSearch[1]->setBuddy(cmbFields);
    lblSearch[3]->setBuddy(cmbCompare);

    const char *captions[3] = {"Am &Anfang beginnen", "&Weitersuchen", "Schließen"};
    for (int i = 0; i < 3; ++i) {
        cmd[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setProperty("tag", 5704 + i);
        // With autoDefault off on every button, Enter triggers only the default button set next,
        // which is Continue.
        cmd[i]->setAutoDefault(false);
        connect(cmd[i], &QPushButton::clicked, this, [this, i]() { cmd_Click(i); });
    }
    cmd[1]->setDefault(true);
    // Both search buttons start disabled because the search text starts empty. txtSearch_Change
    // enables them later.
    cmd[0]->setEnabled(false);
    cmd[1]->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->addWidget(lblSearch[0], 0, 0);
    grid->addWidget(txtSearch, 0, 1);
    grid->addWidget(lblSearch[1], 1, 0);
    grid->addWidget(cmbFields, 1, 1);
    grid->addWidget(lblSearch[3], 2, 0);
    grid->addWidget(cmbCompare, 2, 1);
    grid->setColumnMinimumWidth(1, 220);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : cmd)
        buttons->addWidget(b);
    buttons->addStretch();
    auto *top = new QHBoxLayout(this);
    top->addLayout(grid, 1);
    top->addLayout(buttons);

    connect(txtSearch, &QLineEdit::textChanged, this, [this]() { txtSearch_Change(); });
    // Choosing another field or comparison changes nothing at once.
    uSetHelpContextID(this, 40);

    Form_Load(over);
}

void frmSearch::Form_Load(QWidget *over)
{
    uSetFormTexts(this);
    adjustSize();
    setFixedSize(sizeHint());
    if (over)
        uCenterForm(this, over);
    if (over)
        over->setCursor(Qt::WaitCursor);
    // If records exist but none is current, the first one is made current and shown before any
    // search runs.
    if (m_rs.recordCount() > 0 && !m_rs.hasCurrent()) {
        m_rs.moveFirst();
        if (m_showCurrent)
            m_showCurrent();
    }
    uSetSearchCombos();
    if (over)
        over->unsetCursor();
}

void frmSearch::uSetSearchCombos()
{
    // Adds eight field entries. Their position is the field index that SearchSpec receives, so
    // their order must match EvalSearch.
    for (int n = 2920; n <= 2927; ++n)
        cmbFields->addItem(fGetText(n));
    cmbFields->setCurrentIndex(0);
    // Adds four comparison entries. Their index is passed on as the comparison in the same way.
    for (int n = 2930; n <= 2933; ++n)
        cmbCompare->addItem(fGetText(n));
    cmbCompare->setCurrentIndex(0);
}

void frmSearch::txtSearch_Change()
{
    const bool on = !txtSearch->text().isEmpty();
    cmd[0]->setEnabled(on);
    cmd[1]->setEnabled(on);
}

QString frmSearch::fGetSearchCriteria() const
{
    // Builds the criteria text from the same three values that uSearchRecord puts into its
    // SearchSpec.
    return kape::ausw::fGetSearchCriteria({cmbFields->currentIndex(), cmbCompare->currentIndex(), txtSearch->text()});
}

void frmSearch::uSearchRecord(bool fromStart)
{
    setCursor(Qt::WaitCursor);
    const SearchSpec spec{cmbFields->currentIndex(), cmbCompare->currentIndex(), txtSearch->text()};
    const bool found = findInRecordSet(m_rs, spec, fromStart);
    if (found) {
        const EvalRow *row = m_rs.current();
        // m_showCell is preferred when set, so the view can go to the column that matched.
        // Otherwise only the current record is shown.
        if (m_showCell && row)
            m_showCell(searchFoundColumn(spec, *row));
        else if (m_showCurrent)
            m_showCurrent();
    } else {
        // The message depends on whether the search began at the start (50510/50511) or went on
        // from the current record (50520/50521).
        if (fromStart)
            fMsgBox(QStringLiteral("50510"), vbInformation + vbOKOnly, QStringLiteral("50511"));
        else
            fMsgBox(QStringLiteral("50520"), vbInformation + vbOKOnly, QStringLiteral("50521"));
        unsetCursor();
        // After a miss, a non-empty set is left on its last record, and that record is shown.
        if (m_rs.recordCount() > 0) {
            m_rs.moveLast();
            if (m_showCurrent)
                m_showCurrent();
        }
    }
    unsetCursor();
}

void frmSearch::cmd_Click(int index)
{
    switch (index) {
    case 0: uSearchRecord(true); break;
    case 1: uSearchRecord(false); break;
    // Hides the dialog, then rejects it to end the modal run.
    case 2: hide(); reject(); break;
    default: break;
    }
}
