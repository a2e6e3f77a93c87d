/*
 * Builds and runs the data basis page of one interface. The constructor lays out two panels of
 * read-only displays. Form_Load opens the programming software's database and fills both panels,
 * and Form_Unload closes it and writes the interface's base values. fShowZUKInfo looks up the
 * assigned project and its customer in m_zuk's record sets, and fShowQXInfo shows the controller's
 * port and last read-out from aInterface. The three toolbar handlers call fZUKServices() to read,
 * take over or choose, redraw the panels and then run fNoticeAndOffer; every method that indexes
 * aInterface first checks that iInterfaceNr lies in 1 to 4.
 */
#include "Ausw/databasis/frmDatengrundlage.h"

#include "Ausw/databasis/AssignmentChanges.h"
#include "Ausw/databasis/ZUKDatenpfad.h"
#include "shared/HTMLHelp.h"
#include "shared/Assignments.h"
#include "shared/DateText.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <optional>

using kape::ausw::fZUKServices;

namespace {

// Divisor from twips to pixels for the panel height: kUpperPanelTwips 3150 / 15 gives an upper
// panel 210 pixels high.
constexpr int kTwipsPerPx = 15;

// A Null value shows as an empty box.
QString fieldText(const kape::db::RecordSet &rs, const QString &field)
{
    const QVariant v = rs.value(field);
    return v.isNull() ? QString() : v.toString();
}

// A whole number from a stored value (a number, or text of digits).
std::optional<qint32> fWholeNumberOf(const QVariant &v)
{
    // A missing or Null value has no number.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    // Rejects text that is no number, fractions (12.5 differs from its truncation 12) and anything
    // outside the qint32 range, such as 3000000000.
    if (!ok || d != double(qint64(d)) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return qint32(d);
}

// The current row's value as a 32-bit whole number; 0 without a current row.
qint32 fCurrentId(const kape::db::RecordSet &rs, const QString &field)
{
    // A closed record set, or one not on a row, gives 0.
    if (!rs.isValid() || !rs.hasCurrent())
        return 0;
    // A value that is no whole number also gives 0.
    return fWholeNumberOf(rs.value(field)).value_or(0);
}

}  // namespace

frmDatengrundlage::frmDatengrundlage(QWidget *parent)
    : AuswView(QStringLiteral("frmDatengrundlage"), parent)
{
    // fNoticeAndOffer calls the offer through this member, so a test can replace it after
    // construction.
    fnOfferRename = [](QString *error) { return kape::ausw::fOfferRename(error); };
    uSetHelpContextID(this, 1003);  // the F1 key: the data basis

    auto label = [](QWidget *p, const QString &name) {
        auto *l = new QLabel(p);
        l->setObjectName(name);
        return l;
    };
    auto heading = [](QLabel *l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    };

    // pan[0] holds the project and pan[1] the controller; neither is placed in a layout of the
    // page, so only Form_Resize gives them their geometry.
    for (int k = 0; k < 2; ++k) {
        pan[k] = new QFrame(this);
        pan[k]->setObjectName(QStringLiteral("pan_%1").arg(k));
        pan[k]->setFrameShape(QFrame::StyledPanel);
    }

    // Upper panel: the programming software's project.
    for (int k : {0, 1, 2, 3, 4, 10})
        lblZUK[k] = label(pan[0], QStringLiteral("lblZUK_%1").arg(k));
    // Only indices 0 to 4 and 10 are created; the others stay null, so any loop over lblZUK must
    // keep to these.
    lblZUK[10]->setProperty("tag", 1400);
    lblZUK[0]->setProperty("tag", 1401);
    lblZUK[1]->setProperty("tag", 1402);
    lblZUK[2]->setProperty("tag", 1403);
    lblZUK[3]->setProperty("tag", 1404);
    lblZUK[4]->setProperty("tag", 1405);
    heading(lblZUK[10]);
    for (int k = 0; k < 5; ++k) {
        txtZUK[k] = new QLineEdit(pan[0]);
        txtZUK[k]->setObjectName(QStringLiteral("txtZUK_%1").arg(k));
        txtZUK[k]->setReadOnly(true);
        txtZUK[k]->setFocusPolicy(Qt::NoFocus);
        // The filter lets eventFilter see each box's focus-in and pass the focus on to pic.
        txtZUK[k]->installEventFilter(this);
    }
    lblAktDatZUK = label(pan[0], QStringLiteral("lblAktDatZUK"));
    auto *g0 = new QGridLayout(pan[0]);
    g0->addWidget(lblZUK[10], 0, 0, 1, 2);
    g0->addWidget(lblZUK[0], 1, 0);
    g0->addWidget(txtZUK[0], 1, 1);
    g0->addWidget(lblZUK[1], 2, 0);
    g0->addWidget(txtZUK[1], 2, 1);
    // The second company line (txtZUK[2]) has no label of its own and sits alone on row 3, so from
    // row 4 on the box index is one ahead of the label index.
    g0->addWidget(txtZUK[2], 3, 1);
    g0->addWidget(lblZUK[2], 4, 0);
    g0->addWidget(txtZUK[3], 4, 1);
    g0->addWidget(lblZUK[3], 5, 0);
    g0->addWidget(txtZUK[4], 5, 1);
    g0->addWidget(lblZUK[4], 6, 0);
    g0->addWidget(lblAktDatZUK, 6, 1);
    g0->setColumnStretch(1, 1);
    // The empty stretching row keeps the rows packed at the top when the panel is taller than they
    // need.
    g0->setRowStretch(7, 1);

    // Lower panel: the access controller.
    lblQX[0] = label(pan[1], QStringLiteral("lblQX_0"));
    lblQX[0]->setProperty("tag", 1406);
    heading(lblQX[0]);
    lblQXInfo[0] = label(pan[1], QStringLiteral("lblQXInfo_0"));
    lblQXInfo[0]->setProperty("tag", 1407);
    lblQXInfo[1] = label(pan[1], QStringLiteral("lblQXInfo_1"));
    lblQX[1] = label(pan[1], QStringLiteral("lblQX_1"));
    lblQX[1]->setProperty("tag", 1408);
    lblAktDatQX = label(pan[1], QStringLiteral("lblAktDatQX"));
    auto *g1 = new QGridLayout(pan[1]);
    g1->addWidget(lblQX[0], 0, 0, 1, 2);
    g1->addWidget(lblQXInfo[0], 1, 0);
    g1->addWidget(lblQXInfo[1], 1, 1);
    g1->addWidget(lblQX[1], 2, 0);
    g1->addWidget(lblAktDatQX, 2, 1);
    g1->setColumnStretch(1, 1);
    g1->setRowStretch(3, 1);

    // Takes the focus; too small to be seen.
    pic = new QWidget(this);
    pic->setObjectName(QStringLiteral("pic"));
    pic->setFocusPolicy(Qt::ClickFocus);
    // One pixel at the corner, lowered under the panels, so it can hold the focus without being
    // seen.
    pic->setGeometry(0, 0, 1, 1);
    pic->lower();
}

void frmDatengrundlage::uSetInterfaceNr(qint16 iINr)
{
    iInterfaceNr = iINr;
}

void frmDatengrundlage::uSetSymbEnabled(const QString &key, bool enabled)
{
    // Without a main window or toolbar the call does nothing.
    if (AuswMainWindow *m = fMainWindow()) {
        if (ShellToolbar *tb = m->tbarSymb())
            tb->uSetEnabled(key, enabled);
    }
}

void frmDatengrundlage::uSetSymbReason(const QString &key, const QString &reason)
{
    AuswMainWindow *m = fMainWindow();
    ShellToolbar *tb = m ? m->tbarSymb() : nullptr;
    QAction *a = tb ? tb->fButton(key) : nullptr;
    if (!a)
        return;
    // The button's own tip is kept to come back when there is no reason.
    static const char *const kOwnTip = "kapeOwnToolTip";
    // The own tip is saved in a dynamic property the first time this runs, before any reason
    // overwrites it; later calls find the property valid and keep that first value.
    if (!a->property(kOwnTip).isValid())
        a->setProperty(kOwnTip, a->toolTip());
    // An empty reason brings the own tip back. The status tip gets the reason itself, so it is
    // cleared then.
    const QString tip = reason.isEmpty() ? a->property(kOwnTip).toString() : reason;
    a->setToolTip(tip);
    a->setStatusTip(reason);
}

// ---- load, unload, resize, focus --------------------------------------------

void frmDatengrundlage::Form_Load()
{
    // Names the tree node; for example, interface 2 gives "DG_INT2".
    Tag = QStringLiteral("DG_INT") + QString::number(iInterfaceNr);

    // Every display starts empty, as on a page made anew.
    for (QLineEdit *t : txtZUK)
        t->clear();
    // Field labels 0 to 3 are enabled again because uShowNoProject may have disabled them on an
    // earlier load.
    for (int k = 0; k <= 3; ++k)
        lblZUK[k]->setEnabled(true);
    lblAktDatZUK->clear();
    lblQXInfo[1]->clear();
    lblAktDatQX->clear();

    uSetFormTexts(this);

    // m_zukOpen records whether this load opened the database, so Form_Unload closes only what was
    // opened; both ZUK buttons follow it.
    m_zukOpen = fOpenZUKDB();
    uSetSymbEnabled(QStringLiteral("SET_ZUK"), m_zukOpen);
    uSetSymbEnabled(QStringLiteral("AKT_ZUK"), m_zukOpen);
    // Buttons switched off by the settings say why.
    const QString problem = m_zukOpen ? QString() : fZUKSettingsProblem();
    uSetSymbReason(QStringLiteral("SET_ZUK"), problem);
    uSetSymbReason(QStringLiteral("AKT_ZUK"), problem);
    // Without the database the project panel keeps its empty boxes and an empty date, while the
    // controller panel is filled either way.
    if (m_zukOpen)
        fShowZUKInfo();
    fShowQXInfo();
    // Lays the panels out at once, since Form_Resize is the only place that gives them a geometry.
    Form_Resize();
}

void frmDatengrundlage::Form_Unload()
{
    // A rewrite of the stored events still running ends after its range.
    kape::ausw::uWaitForRenameRewrite();
    // The database is closed only when this page's load opened it. The base values are written
    // last; fSaveBasiswerte shows its own message on failure, and its result is not looked at, so
    // the unload goes on regardless.
    if (m_zukOpen) {
        fCloseZUKDB();
        m_zukOpen = false;
    }
    fSaveBasiswerte();
}

void frmDatengrundlage::Form_Resize()
{
    // For example, 3150 / 15 = 210 pixels; integer division drops any remainder.
    const int upper = kUpperPanelTwips / kTwipsPerPx;
    pan[0]->setGeometry(0, 0, width(), upper);
    // A page lower than the upper panel leaves the lower one no height.
    pan[1]->setGeometry(0, upper, width(), std::max(0, height() - upper));
}

bool frmDatengrundlage::eventFilter(QObject *watched, QEvent *event)
{
    // Only a focus-in on one of the five display boxes is handled; returning false still delivers
    // the event to the box before the focus moves on.
    if (event->type() == QEvent::FocusIn) {
        for (int k = 0; k < 5; ++k) {
            if (watched == txtZUK[k]) {
                txtZUK_GotFocus(k);
                return false;
            }
        }
    }
    return AuswView::eventFilter(watched, event);
}

void frmDatengrundlage::txtZUK_GotFocus(int)
{
    // The box index is not needed: any box sends the focus to pic.
    pic->setFocus(Qt::OtherFocusReason);
}

// ---- the programming software's database ---------------------------------------

bool frmDatengrundlage::fOpenZUKDB()
{
    // m_zuk holds the record sets that fShowZUKInfo and uSetZUKDataSources use later.
    return fZUKServices().fOpenZUKDB(m_zuk);
}

bool frmDatengrundlage::fCloseZUKDB()
{
    return fZUKServices().fCloseZUKDB(m_zuk);
}

// The take-over gives no result back, so its callers redraw and notify in every case.
void frmDatengrundlage::fAktZUKGrundlage(qint32 lProjID, qint16 iINr)
{
    fZUKServices().uAktZUKGrundlage(lProjID, iINr);
}

// ---- the panels -----------------------------------------------------------------

bool frmDatengrundlage::fShowQXInfo()
{
    // An interface outside 1 to 4 shows 50360/50361 and leaves the panel as it was.
    if (!fInterfaceValid()) {
        fMsgBox(QStringLiteral("50360"), vbCritical, QStringLiteral("50361"));
        return false;
    }
    const tInterfaceState &s = aInterface[std::size_t(iInterfaceNr)];
    // A port of 0 shows text 1420 and switches AKT_QX off. Otherwise the interface's own text
    // precedes the port number; for example, interface 3 on port 5 gives text 1423 followed by "
    // 5".
    if (s.iComPort != 0) {
        lblQXInfo[1]->setText(fGetText(1420 + iInterfaceNr) + QLatin1Char(' ') + QString::number(s.iComPort));
        uSetSymbEnabled(QStringLiteral("AKT_QX"), true);
    } else {
        lblQXInfo[1]->setText(fGetText(1420));
        uSetSymbEnabled(QStringLiteral("AKT_QX"), false);
    }
    // The date shows only when a read-out is flagged and its date is valid; otherwise text 1425
    // shows.
    lblAktDatQX->setText(s.bQXUpdated && s.dLastQXUpdate.isValid() ? fDateTimeText(s.dLastQXUpdate) : fGetText(1425));
    return true;
}

void frmDatengrundlage::uShowNoProject()
{
    // The field labels are disabled, box 0 carries text 1410 and boxes 1 to 4 are emptied.
    uSetSymbEnabled(QStringLiteral("AKT_ZUK"), false);
    for (int k = 0; k <= 3; ++k)
        lblZUK[k]->setEnabled(false);
    txtZUK[0]->setText(fGetText(1410));
    for (int k = 1; k < 5; ++k)
        txtZUK[k]->clear();
}

bool frmDatengrundlage::fShowZUKInfo()
{
    // Every failure in here shows the same 50380/50381 message, with the number and description
    // set as the current error while it shows. The error is then cleared and false is returned.
    auto otherFailure = [](qint32 number, const QString &description) {
        uSetCurrentError(number, description);
        fMsgBox(QStringLiteral("50380"), vbCritical, QStringLiteral("50381"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return false;
    };
    if (!fInterfaceValid())
        return otherFailure(kErrDGInterfaceNr, QStringLiteral("No interface 1 to 4 is set (%1).").arg(iInterfaceNr));
    tInterfaceState &s = aInterface[std::size_t(iInterfaceNr)];

    // With a project assigned, the button and labels are enabled first, undoing uShowNoProject
    // from an earlier call.
    if (s.lZUKProjID != 0) {
        uSetSymbEnabled(QStringLiteral("AKT_ZUK"), true);
        for (int k = 0; k <= 3; ++k)
            lblZUK[k]->setEnabled(true);

        kape::db::RecordSet &proj = m_zuk.rsZUKProjekte;
        kape::db::RecordSet &knd = m_zuk.rsZUKKunden;
        // Both record sets must be open and have the three key fields before any findFirst runs;
        // for example, a projects table without KUNR stops with "The field KUNR is missing.".
        if (!proj.isValid() || !knd.isValid())
            return otherFailure(kErrDGDatabase,
                                QStringLiteral("The projects and customers of the programming software are not open."));
        for (const auto &[rs, field] : {std::pair<kape::db::RecordSet *, const char *>{&proj, "ProjID"},
                                        {&proj, "KUNR"}, {&knd, "KndID"}}) {
            if (rs->fieldIndex(QString::fromLatin1(field)) < 0)
                return otherFailure(kErrDGDatabase,
                                    QStringLiteral("The field %1 is missing.").arg(QString::fromLatin1(field)));
        }

        // findFirst positions proj on the project, and only then can its KUNR be read. A found
        // customer leaves knd positioned for the boxes below.
        bool missing = !proj.findFirst(QStringLiteral("ProjID"), s.lZUKProjID);
        if (!missing) {
            // KUNR may be stored as text: "42" finds customer 42, while "4a" or Null stops with
            // kErrDGCustomerKey rather than counting as missing.
            const std::optional<qint32> kndId = fWholeNumberOf(proj.value(QStringLiteral("KUNR")));
            if (!kndId)
                return otherFailure(kErrDGCustomerKey,
                                    QStringLiteral("The customer key KUNR \"%1\" of project %2 is no whole number.")
                                        .arg(proj.value(QStringLiteral("KUNR")).toString())
                                        .arg(s.lZUKProjID));
            missing = !knd.findFirst(QStringLiteral("KndID"), *kndId);
        }
        // A missing project and a missing customer are treated alike.
        if (missing) {
            fMsgBox(QStringLiteral("50370, 50371"), vbInformation, QStringLiteral("50372"));
            // The assignment is dropped. The take-over date stays as it was:
            // one that was never known is never stored (it stays Null).
            s.lZUKProjID = 0;
            // bZUKUpdated becomes true, so fSaveBasiswerte writes a date that is already valid
            // again, while an invalid one still stays out.
            s.bZUKUpdated = true;
            uShowNoProject();
            // The date line shows text 1425 here, even when a date is stored.
            lblAktDatZUK->setText(fGetText(1425));
            return true;
        }
        // Customer fields come from knd and project fields from proj, both positioned by the
        // findFirst calls above.
        txtZUK[0]->setText(fieldText(knd, QStringLiteral("KundenNr")));
        txtZUK[1]->setText(fieldText(knd, QStringLiteral("Firma1")));
        txtZUK[2]->setText(fieldText(knd, QStringLiteral("Firma2")));
        txtZUK[3]->setText(fieldText(proj, QStringLiteral("PROJNR")));
        txtZUK[4]->setText(fieldText(proj, QStringLiteral("NAME")));
    } else {
        uShowNoProject();
    }
    // Reached for a found project and for no project alike.
    lblAktDatZUK->setText(s.bZUKUpdated && s.dLastZUKUpdate.isValid() ? fDateTimeText(s.dLastZUKUpdate)
                                                                       : fGetText(1425));
    return true;
}

// ---- the base values --------------------------------------------------------------

bool frmDatengrundlage::fSaveBasiswerte()
{
    auto failure = [](qint32 number, const QString &description) {
        uSetCurrentError(number, description);
        fMsgBox(QStringLiteral("50350"), vbCritical, QStringLiteral("50351"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return false;
    };
    if (!fInterfaceValid())
        return failure(kErrDGInterfaceNr, QStringLiteral("No interface 1 to 4 is set (%1).").arg(iInterfaceNr));
    const tInterfaceState &s = aInterface[std::size_t(iInterfaceNr)];
    const QString n = QString::number(iInterfaceNr);

    QList<QPair<QString, QVariant>> fields;
    // The project id is written in every case, 0 included; for example, interface 2 writes the
    // field kZUKProjIDInt + "2".
    fields.append({kZUKProjIDInt + n, QVariant(s.lZUKProjID)});
    // Dates are listed only when flagged and valid; an unknown one is left out rather than
    // written.
    if (s.bQXUpdated && s.dLastQXUpdate.isValid())
        fields.append({kLastQXUpdateInt + n, QVariant(s.dLastQXUpdate)});
    if (s.bZUKUpdated && s.dLastZUKUpdate.isValid())
        fields.append({kLastZUKUpdateInt + n, QVariant(s.dLastZUKUpdate)});

    QString why;
    // gdbEval must be open. The reason that fWriteBasiswerte gives becomes the message's
    // description.
    if (!gdbEval.isOpen())
        return failure(kErrDGDatabase, QStringLiteral("No project database is open."));
    if (!fWriteBasiswerte(gdbEval, fields, &why))
        return failure(kErrDGDatabase, why);
    return true;
}

// ---- the actions --------------------------------------------------------------------

bool frmDatengrundlage::fNoticeAndOffer()
{
    // The change notice is posted first, in every case, before the offer and whatever its outcome.
    kape::ausw::uPostAssignmentsChanged();
    QString why;
    // Only a false from fnOfferRename makes an action answer false; its reason goes to the warning
    // log, not to a message box.
    if (!fnOfferRename(&why)) {
        qWarning("frmDatengrundlage: the stored event texts were not rewritten: %s", qPrintable(why));
        return false;
    }
    return true;
}

bool frmDatengrundlage::uTbarSymb_AKT_QX_Pressed()
{
    if (!fInterfaceValid())
        return false;
    // A failed read-out answers true: nothing is redrawn and no notice follows.
    if (!fZUKServices().fReadQX(iInterfaceNr))
        return true;
    fShowQXInfo();
    // Pending events, such as the panel's repaint, run before the notice and the offer.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return fNoticeAndOffer();
}

bool frmDatengrundlage::uTbarSymb_AKT_ZUK_Pressed()
{
    if (!fInterfaceValid())
        return false;
    // The interface's current project is passed, 0 included, and fShowZUKInfo then redraws from
    // whatever the take-over left.
    fAktZUKGrundlage(aInterface[std::size_t(iInterfaceNr)].lZUKProjID, iInterfaceNr);
    fShowZUKInfo();
    // The take-over reports no outcome: notice and offer in every case.
    return fNoticeAndOffer();
}

bool frmDatengrundlage::uTbarSymb_SET_ZUK_Pressed()
{
    if (!fInterfaceValid())
        return false;
    // Without the programming software's database there is nothing to choose.
    if (!m_zukOpen)
        return true;
    tInterfaceState &s = aInterface[std::size_t(iInterfaceNr)];
    // The id before the choice. When it is the same afterwards, for example after a cancelled
    // choice, the action ends with true and nothing follows.
    const qint32 before = s.lZUKProjID;
    // Without a current project (none in the database) the choice starts on none.
    fZUKServices().uSetZUKDataSources(m_zuk, fCurrentId(m_zuk.rsZUKKunden, QStringLiteral("KndID")),
                                      fCurrentId(m_zuk.rsZUKProjekte, QStringLiteral("ProjID")), iInterfaceNr);
    if (s.lZUKProjID == before)
        return true;
    // This call also drops a project that is no longer in the database, setting it to 0, so the
    // take-over below may receive 0.
    fShowZUKInfo();
    fAktZUKGrundlage(s.lZUKProjID, iInterfaceNr);
    fShowZUKInfo();
    return fNoticeAndOffer();
}
