/*
 * Reads a project's event database into a ProjektContents, empties the shell when no project is
 * open, and implements the projects view that ties the grid, the four move buttons and the field
 * boxes to the shared record set grsProjekte. A row change from the grid or the move buttons
 * refreshes the fields and, through dat_Reposition, opens the new row's project; Form_Load opens
 * the current row directly. m_syncing mutes the grid's currentRowChanged handler while the code
 * itself selects or refreshes, so a programmatic selection never reopens a project. fOpenProjekt
 * reads everything through fReadProjekt before it touches the tree, aInterface or gdbEval.
 */
#include "Ausw/shell/frmProjDef.h"

#include "Ausw/shell/Handover.h"
#include "Ausw/shell/ShellRules.h"
#include "platform/db/RecordSetModel.h"
#include "shared/HTMLHelp.h"
#include "shared/Assignments.h"
#include "shared/Language.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

// ---- reading a project -----------------------------------------------------

bool fReadProjekt(qint32 projektId, kape::db::Database &db, ProjektContents &out, KapeError &error)
{
    // Reset first, so nothing from an earlier call's contents survives, whichever step fails.
    out = ProjektContents();
    // Every failure closes db, so the caller never holds an open database together with a false
    // result.
    auto fail = [&](qint32 number, const QString &description) {
        error = {number, description};
        db.close();
        return false;
    };
    const QString path = fGetProjDBFile(projektId);
    if (path.isEmpty())
        return fail(kErrProjektDbMissing, QStringLiteral("The event database KAPE_%1/KAPE_E_%1.MDB does not exist.")
                                              .arg(fHex(projektId, 8)));
    if (!gWS.OpenDatabase(db, path, true))
        return fail(kErrProjektDbOpen, gWS.lastError());

    QString why;
    const std::optional<Basiswerte> base = fReadBasiswerte(db, &why);
    if (!base)
        return fail(kErrProjektDbRead, why);
    // Interfaces are numbered 1 to 4 while Basiswerte's arrays are 0-based. Interface n reads
    // index n - 1 and is stored at out.interfaces[n], which leaves element 0 unused.
    for (int n = 1; n <= 4; ++n) {
        const auto k = std::size_t(n - 1);
        // Only interfaces whose protoOverInt flag is set are read and listed; the others keep
        // their default state.
        if (!base->protoOverInt[k])
            continue;
        tInterfaceState &s = out.interfaces[std::size_t(n)];
        const QString port = fGetRegValue(HKEY_LOCAL_MACHINE, interfaceKey(n), QStringLiteral("InterfaceAtCom"));
        const std::optional<qint32> comPort = fWholeNumber(port);
        // The value must parse as a whole number that fits qint16. For example, a value parsed as
        // 70000 lies outside -32768..32767 and ends the read with kErrComPort.
        if (!comPort || *comPort < -32768 || *comPort > 32767)
            return fail(kErrComPort, QStringLiteral("InterfaceAtCom of interface %1 is not a port number: \"%2\"")
                                         .arg(n)
                                         .arg(port));
        s.iComPort = qint16(*comPort);
        s.lZUKProjID = base->zukProjId[k];
        // An invalid date leaves both the flag and the date of that update untouched.
        if (base->lastZukUpdate[k].isValid()) {
            s.bZUKUpdated = true;
            s.dLastZUKUpdate = base->lastZukUpdate[k];
        }
        if (base->lastQxUpdate[k].isValid()) {
            s.bQXUpdated = true;
            s.dLastQXUpdate = base->lastQxUpdate[k];
        }
        // Appended in loop order, so loggedInterfaces stays ascending.
        out.loggedInterfaces << n;
    }

    // The ORDER BY fixes the order of the evaluation nodes in the tree.
    kape::db::Query q = db.query(QStringLiteral("SELECT * FROM UserDefEvals ORDER BY LowLevelNumber"));
    if (!q.isValid())
        return fail(kErrProjektDbRead, q.lastError());
    while (q.next()) {
        const QVariant nr = q.value(QStringLiteral("LowLevelNumber"));
        // A row without a name is listed under a placeholder, so that it can
        // still be opened, saved under a name or deleted.
        const QVariant name = q.value(QStringLiteral("UserDefEvalName"));
        // A null name and a blank name both fall back to the placeholder; a name with content is
        // kept with its own spacing, because only the test trims.
        const QString text = name.isNull() ? QString() : name.toString();
        out.userEvals.append({nr.toInt(), text.trimmed().isEmpty() ? fGetText(kTextNamelessEval) : text});
    }
    // next() returning false can mean either the end of the rows or an error; lastError tells the
    // two apart.
    if (!q.lastError().isEmpty())
        return fail(kErrProjektDbRead, q.lastError());
    return true;
}

namespace {

// Removes the nodes listed under parentKey; the parent node itself stays.
void uRemoveChildren(ShellTree *tree, const QString &parentKey)
{
    for (const QString &k : tree->fChildKeys(parentKey))
        tree->fRemoveNodeByKey(k);
}

}  // namespace

// Without a main window, only the database and the interface states are reset; gProjektID is not
// touched here.
void uCloseProjekt()
{
    gdbEval.close();
    uResetInterfaceStates();
    if (AuswMainWindow *m = fMainWindow()) {
        ShellTree *tree = m->treeView();
        uRemoveChildren(tree, QStringLiteral("DG"));
        tree->uSetExpanded(QStringLiteral("DG"), false);
        uRemoveChildren(tree, QStringLiteral("EVAL_USR"));
        m->uSetStatusText(1, fGetText(2725) + QLatin1Char(' ') + fGetText(4601));
    }
}

// ---- the form ----------------------------------------------------------------

const QStringList &frmProjDef::fGridFields()
{
    // A function-local static, built once. Its order fixes the grid's visible column order and the
    // pairing txtProj[k] to field k.
    static const QStringList fields = {QStringLiteral("ProjektNr"), QStringLiteral("ProjektName"),
                                       QStringLiteral("Straße"),    QStringLiteral("PLZ"),
                                       QStringLiteral("Ort"),       QStringLiteral("Ansprechpartner"),
                                       QStringLiteral("Telefon")};
    return fields;
}

frmProjDef::frmProjDef(QWidget *parent)
    : AuswView(QStringLiteral("frmProjDef"), parent)
{
    Tag = QStringLiteral("PROJ_DEF");
    uSetHelpContextID(this, 1002);  // the F1 key: projects

    pan = new QFrame(this);
    pan->setObjectName(QStringLiteral("pan"));
    pan->setFrameShape(QFrame::StyledPanel);

    grd = new QTableView(pan);
    grd->setObjectName(QStringLiteral("grd"));
    grd->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd->setSelectionMode(QAbstractItemView::SingleSelection);
    grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd->verticalHeader()->setDefaultSectionSize(19);
    model = new kape::db::RecordSetModel(this);
    model->setReadOnly(true);
    grd->setModel(model);
    // Only row changes the user makes move grsProjekte; m_syncing is set whenever the code selects
    // or refreshes itself.
    connect(grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (!m_syncing && current.isValid())
                    uMoveToRow(current.row());
            });

    // The data control: moves through the projects.
    dat = new QWidget(pan);
    dat->setObjectName(QStringLiteral("dat"));
    auto *datLayout = new QHBoxLayout(dat);
    datLayout->setContentsMargins(0, 0, 0, 0);
    datLayout->setSpacing(0);
    static const char *const arrows[4] = {"|◀", "◀", "▶", "▶|"};
    for (int k = 0; k < 4; ++k) {
        datMove[k] = new QToolButton(dat);
        datMove[k]->setText(QString::fromUtf8(arrows[k]));
        datMove[k]->setAutoRaise(false);
        // k is captured by value, so each button passes its own index to uDatMove.
        connect(datMove[k], &QToolButton::clicked, this, [this, k]() { uDatMove(k); });
        datLayout->addWidget(datMove[k]);
        // The stretch after the second button puts first and previous at the left and next and
        // last at the right.
        if (k == 1)
            datLayout->addStretch(1);
    }

    // The fields of the current project.
    auto *fields = new QWidget(pan);
    fields->setObjectName(QStringLiteral("fraFields"));
    auto *g = new QGridLayout(fields);
    g->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < 7; ++k) {
        lblP[k] = new QLabel(fields);
        lblP[k]->setObjectName(QStringLiteral("lblP_%1").arg(k));
        lblP[k]->setProperty("tag", 2701 + k);
        txtProj[k] = new QLineEdit(fields);
        // Object names follow the field names; for example, k = 3 gives "txtProj_PLZ".
        txtProj[k]->setObjectName(QStringLiteral("txtProj_") + fGridFields()[k]);
        txtProj[k]->setReadOnly(true);
    }
    QFont bold = lblP[0]->font();
    bold.setBold(true);
    lblP[0]->setFont(bold);
    // lblP[0] spans all three columns as the bold heading. lblP[1] to lblP[6] label the rows, and
    // lblP[4] serves both PLZ and Ort.
    g->addWidget(lblP[0], 0, 0, 1, 3);
    // Number, name, street; postcode and town on one line; contact, telephone.
    g->addWidget(lblP[1], 1, 0);
    g->addWidget(txtProj[0], 1, 1, 1, 2);
    g->addWidget(lblP[2], 2, 0);
    g->addWidget(txtProj[1], 2, 1, 1, 2);
    g->addWidget(lblP[3], 3, 0);
    g->addWidget(txtProj[2], 3, 1, 1, 2);
    g->addWidget(lblP[4], 4, 0);
    g->addWidget(txtProj[3], 4, 1);
    g->addWidget(txtProj[4], 4, 2);
    g->addWidget(lblP[5], 5, 0);
    g->addWidget(txtProj[5], 5, 1, 1, 2);
    g->addWidget(lblP[6], 6, 0);
    g->addWidget(txtProj[6], 6, 1, 1, 2);
    // Column 2 stretches three times as much as column 1, so on the shared line the town field
    // gets most of the width.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 3);
}

bool frmProjDef::fInitProjektGrid()
{
    static const qint32 captions[7] = {2710, 2711, 2712, 2713, 2714, 2715, 2716};
    static const int widths[7] = {1500, 2000, 2000, 1000, 2000, 2000, 1500};
    bool ok = true;
    QHeaderView *h = grd->horizontalHeader();
    // Every record-set column starts hidden; only the seven named fields are shown again below.
    for (int c = 0; c < model->columnCount(); ++c)
        grd->setColumnHidden(c, true);
    for (int k = 0; k < 7; ++k) {
        // Without a valid record set, every column counts as missing.
        const int field = grsProjekte.isValid() ? grsProjekte.fieldIndex(fGridFields()[k]) : -1;
        if (field < 0) {
            ok = false;
            const int answer = fMsgBox(QStringLiteral("50220, 50221"), 35, QStringLiteral("50222"));
            if (answer != vbYes) {
                uEndProgram(1);
            }
            continue;
        }
        grd->setColumnHidden(field, false);
        model->setHeaderText(field, fGetText(captions[k]));
        // Widths are given in twips; dividing as a double before qRound keeps the fraction that
        // integer division would drop.
        grd->setColumnWidth(field, qRound(widths[k] / double(kTwipsPerPixel)));
        // Moving the field's visual section to position k makes the visible order follow
        // fGridFields, whatever the record set's own column order is.
        h->moveSection(h->visualIndex(field), k);
    }
    grd->viewport()->update();
    return ok;
}

void frmProjDef::Form_Load()
{
    // bLoading stays true until the end, so any dat_Reposition during setup does nothing; the
    // project is opened explicitly below.
    bLoading = true;
    uSetFormTexts(this);
    if (!grsProjekte.isValid()) {
        bLoading = false;
        fMsgBox(QStringLiteral("50210"), 16, QStringLiteral("50211"));
        uEndProgram(1);
        return;
    }
    // m_syncing keeps the model reset's row signals from moving grsProjekte.
    m_syncing = true;
    model->setRecordSet(grsProjekte);
    m_syncing = false;
    fInitProjektGrid();

    // Selects the project that gProjektID names if it is still listed, and otherwise the first
    // row.
    if (!grsProjekte.findFirst(QStringLiteral("ProjektID"), gProjektID) || grsProjekte.noMatch())
        grsProjekte.moveFirst();
    if (grsProjekte.hasCurrent()) {
        fOpenProjekt();
    } else {
        // An empty project list clears gProjektID and leaves the shell with no project.
        gProjektID = 0;
        uCloseProjekt();
    }
    uSelectGridRow();
    uShowFields();
    bLoading = false;
}

void frmProjDef::Form_Resize()
{
    const int t120 = 120 / kTwipsPerPixel;
    pan->setGeometry(0, 0, width(), height());
    // The std::max calls keep sizes from going negative when the form is smaller than the fixed
    // margins.
    const int gridWidth = std::max(0, pan->width() - 240 / kTwipsPerPixel);
    const int gridHeight = std::max(0, pan->height() - 3600 / kTwipsPerPixel);
    grd->setGeometry(t120, t120, gridWidth, gridHeight);
    dat->setGeometry(t120, grd->geometry().bottom() + 1, gridWidth, 22);
    // The fields box exists only as a local in the constructor, so it is found again by its object
    // name.
    if (QWidget *fields = pan->findChild<QWidget *>(QStringLiteral("fraFields")))
        fields->setGeometry(t120, dat->geometry().bottom() + 8, std::min(gridWidth, 560),
                            std::max(0, pan->height() - dat->geometry().bottom() - 12));
}

int frmProjDef::fCurrentRow() const
{
    // Goes through the record set's bookmark, so the row follows the model's order.
    return grsProjekte.hasCurrent() ? model->rowOfBookmark(grsProjekte.bookmark()) : -1;
}

void frmProjDef::uSelectGridRow()
{
    m_syncing = true;
    const int row = fCurrentRow();
    if (row >= 0)
        grd->setCurrentIndex(model->index(row, grd->horizontalHeader()->logicalIndex(0)));
    else
        grd->clearSelection();
    m_syncing = false;
}

void frmProjDef::uShowFields()
{
    for (int k = 0; k < 7; ++k)
        txtProj[k]->setText(grsProjekte.hasCurrent() ? grsProjekte.value(fGridFields()[k]).toString() : QString());
}

void frmProjDef::uMoveToRow(int row)
{
    const kape::db::RecordSet::Bookmark b = model->bookmarkAt(row);
    // Bookmark 0 is treated as no record. The current bookmark means nothing changed, so clicking
    // the current row again never reopens its project.
    if (b == 0 || b == grsProjekte.bookmark())
        return;
    grsProjekte.setBookmark(b);
    uShowFields();
    dat_Reposition();
}

void frmProjDef::uDatMove(int which)
{
    if (grsProjekte.recordCount() == 0)
        return;
    const kape::db::RecordSet::Bookmark before = grsProjekte.bookmark();
    switch (which) {
    case 0: grsProjekte.moveFirst(); break;
    case 1:
        // Moving previous from the first record would leave the set at BOF; the fallback to
        // moveFirst keeps a current record, so Previous on the first row changes nothing.
        if (!grsProjekte.movePrevious())
            grsProjekte.moveFirst();
        if (grsProjekte.bof())
            grsProjekte.moveFirst();
        break;
    case 2:
        // Mirrors the previous case: Next on the last record falls back to moveLast.
        if (!grsProjekte.moveNext())
            grsProjekte.moveLast();
        if (grsProjekte.eof())
            grsProjekte.moveLast();
        break;
    default: grsProjekte.moveLast(); break;
    }
    // An unchanged bookmark, such as Previous on the first row, skips the refresh and the reopen.
    if (grsProjekte.bookmark() == before)
        return;
    uSelectGridRow();
    uShowFields();
    dat_Reposition();
}

void frmProjDef::dat_Reposition()
{
    if (bLoading)
        return;
    // Only a real current record opens a project; at BOF or EOF only gProjektID is cleared.
    if (!grsProjekte.eof() && !grsProjekte.bof())
        fOpenProjekt();
    else
        gProjektID = 0;
}

bool frmProjDef::fOpenProjekt()
{
    AuswMainWindow *m = fMainWindow();
    // Each failure ends with no project open. The error stays current while the message shows and
    // is cleared afterwards.
    auto failed = [&](const KapeError &e) {
        uCloseProjekt();
        uSetCurrentError(e.number, e.description);
        fMsgBox(QStringLiteral("50200"), 16, QStringLiteral("50201"), QVariant(), QVariant(), true);
        uClearCurrentError();
        return false;
    };
    // The previous project goes first, whatever happens to this one.
    gdbEval.close();
    if (!grsProjekte.hasCurrent())
        return failed({kErrNoProject, QStringLiteral("No project is current.")});

    // 1, 2.
    gProjektID = grsProjekte.value(QStringLiteral("ProjektID")).toInt();
    if (m) {
        m->uSetStatusText(1, fGetText(2725) + QLatin1Char(' ') + grsProjekte.value(QStringLiteral("ProjektNr")).toString()
                                 + QStringLiteral(", ") + grsProjekte.value(QStringLiteral("ProjektName")).toString());
    }

    // 3 to 5, 8, 10, 11: read everything before anything changes.
    kape::db::Database db;
    ProjektContents c;
    KapeError error;
    if (!fReadProjekt(gProjektID, db, c, error))
        return failed(error);
    if (!m)
        return failed({kErrTree, QStringLiteral("There is no main window.")});

    // 6, 7, 8.
    ShellTree *tree = m->treeView();
    uRemoveChildren(tree, QStringLiteral("DG"));
    // Reset before copying, so interfaces that did not log get the reset state rather than the
    // previous project's.
    uResetInterfaceStates();
    for (int n : c.loggedInterfaces) {
        aInterface[std::size_t(n)] = c.interfaces[std::size_t(n)];
        // The node text is 2719 + n; for example, interface 1 uses text 2720 and interface 4 uses
        // text 2723.
        if (!tree->fAddNode(QStringLiteral("DG"), QStringLiteral("DG_INT") + QString::number(n), fGetText(2719 + n),
                            kImgEntry, kImgEntry, kImgEntry))
            return failed({kErrTree, QStringLiteral("The tree node DG_INT%1 could not be added.").arg(n)});
    }
    // 9.
    if (tree->fChildKeys(QStringLiteral("DG")).isEmpty())
        tree->uSetExpanded(QStringLiteral("DG"), false);
    // 10, 11.
    uRemoveChildren(tree, QStringLiteral("EVAL_USR"));
    for (const ProjektContents::UserEval &e : c.userEvals) {
        const QString key = QStringLiteral("EVAL_USR_") + QString::number(e.nr);
        // Besides the key "EVAL_USR_"nr, the node carries the evaluation number as its data.
        if (!tree->fAddNode(QStringLiteral("EVAL_USR"), key, e.name, kImgEntry, kImgEntry, kImgEntry,
                            QVariant::fromValue<qint32>(e.nr)))
            return failed({kErrTree, QStringLiteral("The tree node %1 could not be added.").arg(key)});
    }
    // 12.
    gdbEval = std::move(db);
    return true;
}

void frmProjDef::uShowRequeried()
{
    // The refresh runs with m_syncing set, so its row signals neither move grsProjekte nor open a
    // project; uSelectGridRow then restores the selection.
    m_syncing = true;
    model->refresh();
    m_syncing = false;
    uSelectGridRow();
    uShowFields();
}

bool frmProjDef::uTbarSymb_PROJ_DEF_Pressed()
{
    // The messages of a hand-over that does not happen are its own answer.
    fHandOverProjVerwaltung(*this);
    // Returns true whatever the hand-over did.
    return true;
}
