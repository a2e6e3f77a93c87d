/*
 * A modal dialog that lists customers in the upper grid and the current customer's projects in the
 * lower one, both read-only views of record sets opened on the database given to
 * uSetZUKDataSources. Moving to another customer row sets rsKnd's bookmark and reopens rsProj
 * filtered by that customer's KndID. Moving the project row only moves rsProj's bookmark.
 * m_loading holds both row handlers back while record sets are bound or set up, so binding never
 * starts a reload. The buttons write aInterface[m_iIntNr].lZUKProjID and close the dialog.
 */
#include "Ausw/databasis/frmSelectZUK.h"

#include "Ausw/databasis/ZUKTakeOver.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// One grid column: the record set's field name, the text number of its caption for fGetText, and
// its width in twips.
struct Column {
    const char *field;
    int caption;
    int widthTwips;
};
const Column kKndColumns[] = {
    {"KundenNr", 3120, 1500}, {"Firma1", 3121, 2000},         {"Firma2", 3122, 2000},
    {"STREET", 3123, 2000},   {"POSTCODEOFCITY", 3124, 1000}, {"CITY", 3125, 2000},
};
const Column kProjColumns[] = {
    {"PROJNR", 3130, 1500}, {"NAME", 3131, 2000},           {"SPECIALIST", 3132, 2000}, {"STREET", 3133, 2000},
    {"POSTCODEOFCITY", 3134, 1000}, {"CITY", 3135, 2000}, {"PHONENO", 3136, 2000},
};
// Help topic used both by F1 and by button 3.
constexpr qint32 kHelpTopic = 26;

QTableView *makeGrid(QWidget *parent, const QString &name)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->setVisible(false);
    return grid;
}

// Sets the grid's columns as listed (field, caption, width), in that order;
// the record set's other fields are hidden. False when a field is missing.
template <std::size_t N>
bool setColumns(QTableView *grid, kape::db::RecordSetModel *model, const Column (&columns)[N])
{
    const kape::db::RecordSet &rs = model->recordSet();
    QHeaderView *header = grid->horizontalHeader();
    // All columns are hidden first, so only the listed fields show.
    for (int c = 0; c < model->columnCount(); ++c)
        grid->setColumnHidden(c, true);
    bool ok = true;
    for (std::size_t visual = 0; visual < N; ++visual) {
        const int logical = rs.fieldIndex(QString::fromLatin1(columns[visual].field));
        // A missing field is skipped and makes the result false; the other listed columns are
        // still set.
        if (logical < 0) {
            ok = false;
            continue;
        }
        model->setHeaderText(logical, fGetText(columns[visual].caption));
        grid->setColumnHidden(logical, false);
        // Moves the field from wherever it is to position `visual`, so the listed columns end up
        // at visual positions 0 to N-1 in listed order.
        header->moveSection(header->visualIndex(logical), int(visual));
        // Twips to pixels at 15 per pixel, e.g. 1500 twips gives 100 pixels.
        grid->setColumnWidth(logical, columns[visual].widthTwips / 15);
    }
    return ok;
}

} // namespace

frmSelectZUK::frmSelectZUK(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectZUK"));
    uSetHelpContextID(this, kHelpTopic);  // the F1 key
    setProperty("tag", 3100);
    for (int i = 0; i < 2; ++i) {
        lbl[i] = new QLabel(this);
        lbl[i]->setObjectName(QStringLiteral("lbl_%1").arg(i));
        lbl[i]->setProperty("tag", 3101 + i);
    }
    grdKnd = makeGrid(this, QStringLiteral("grdKnd"));
    grdProj = makeGrid(this, QStringLiteral("grdProj"));
    datKnd = new kape::db::RecordSetModel(this);
    datProj = new kape::db::RecordSetModel(this);
    datKnd->setReadOnly(true);
    datProj->setReadOnly(true);
    grdKnd->setModel(datKnd);
    grdProj->setModel(datProj);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < 4; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        cmd[i]->setProperty("tag", 3103 + i);
        cmd[i]->setAutoDefault(false);
        // Every button goes to cmd_Click with its own index.
        connect(cmd[i], &QPushButton::clicked, this, [this, i] { cmd_Click(i); });
        buttons->addWidget(cmd[i]);
    }
    // With autoDefault off on all buttons, Enter always triggers button 0, whichever button has
    // focus.
    cmd[0]->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbl[0]);
    layout->addWidget(grdKnd);
    layout->addWidget(lbl[1]);
    layout->addWidget(grdProj);
    layout->addLayout(buttons);
    resize(900, 520);

    // Ignored while m_loading is set or without a valid row; otherwise the customer's bookmark is
    // moved and its projects are reloaded.
    connect(grdKnd->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (m_loading || !current.isValid())
                    return;
                rsKnd.setBookmark(datKnd->bookmarkAt(current.row()));
                datKnd_Reposition();
            });
    connect(grdProj->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (m_loading || !current.isValid())
                    return;
                rsProj.setBookmark(datProj->bookmarkAt(current.row()));
            });
    // Runs once all widgets exist, since it sets their texts and may disable cmd[3].
    Form_Load();
}

frmSelectZUK::~frmSelectZUK() = default;

void frmSelectZUK::Form_Load()
{
    uSetFormTexts(this);
    if (AuswMainWindow *main = fMainWindow())
        uCenterForm(this, main->form());
    if (!fHelpAvailable())
        cmd[3]->setEnabled(false);
}

bool frmSelectZUK::fInitGrids()
{
    bool ok = setColumns(grdKnd, datKnd, kKndColumns);
    // setColumns comes before `&& ok`, so the project grid is set even when the customer grid
    // failed.
    ok = setColumns(grdProj, datProj, kProjColumns) && ok;
    if (ok)
        return true;
    // Yes returns false and the program goes on; No or Cancel ends the program.
    if (fMsgBox(QStringLiteral("50250, 50251"), vbQuestion + vbYesNoCancel, QStringLiteral("50252")) != vbYes)
        uEndProgram();
    return false;
}

void frmSelectZUK::uBind(QTableView *grid, kape::db::RecordSetModel *model, kape::db::RecordSet &rs)
{
    // The earlier state is restored rather than cleared, so a call made during uSetZUKDataSources
    // leaves m_loading set.
    const bool loading = m_loading;
    m_loading = true;
    model->setRecordSet(rs);
    // -1 when the record set has no current record or its bookmark has no row; the grid then has
    // no current cell.
    const int row = rs.hasCurrent() ? model->rowOfBookmark(rs.bookmark()) : -1;
    if (row >= 0)
        grid->setCurrentIndex(model->index(row, rs.fieldIndex(rs.fieldName(0))));
    else
        grid->selectionModel()->clearCurrentIndex();
    m_loading = loading;
}

bool frmSelectZUK::fOpenProjects(const QVariant &kndId)
{
    // The customer id is bound to the appended placeholder.
    rsProj = m_db->openRecordset(kape::ausw::kZUKProjekteSql + QStringLiteral(" AND KUNR = ?"), {kndId});
    if (!rsProj.isValid())
        return false;
    // Moving to the first record gives the record set a current record when there are rows.
    if (rsProj.recordCount() > 0)
        rsProj.moveFirst();
    return true;
}

void frmSelectZUK::uSetZUKDataSources(kape::db::Database &dba, qint32 lKndId, qint32 lProjID, qint16 iIntNr)
{
    // Returns before anything is stored, so m_db stays unset and datKnd_Reposition keeps doing
    // nothing.
    if (iIntNr < 1 || iIntNr > 4)
        return;
    m_db = &dba;
    m_iIntNr = iIntNr;
    m_loading = true;
    rsKnd = dba.openRecordset(kape::ausw::kZUKKundenSql);
    bool opened = rsKnd.isValid();
    if (opened) {
        if (rsKnd.recordCount() > 0)
            rsKnd.moveFirst();
        // The projects are opened for the lKndId passed in, not for the record that findFirst
        // reached.
        rsKnd.findFirst(QStringLiteral("KndID"), lKndId);
        opened = fOpenProjects(lKndId);
        if (opened)
            rsProj.findFirst(QStringLiteral("ProjID"), lProjID);
    }
    if (!opened) {
        // Nothing to choose from: the message, and the choice stays as it was.
        uSetCurrentError(3004, rsKnd.isValid() ? rsProj.lastError() : rsKnd.lastError());
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
        m_loading = false;
        return;
    }
    uBind(grdKnd, datKnd, rsKnd);
    uBind(grdProj, datProj, rsProj);
    // Columns are set after both binds, because setColumns looks up fields in the bound record
    // sets; its result is not checked here.
    fInitGrids();
    m_loading = false;
    exec();
}

void frmSelectZUK::datKnd_Reposition()
{
    // Does nothing before uSetZUKDataSources has stored a database, or without a current customer.
    if (!m_db || !rsKnd.hasCurrent())
        return;
    if (!fOpenProjects(rsKnd.value(QStringLiteral("KndID")))) {
        uSetCurrentError(3004, rsProj.lastError());
        fMsgBox(QStringLiteral("50230"), vbCritical + vbOKOnly, QStringLiteral("50231"), QVariant(), QVariant(), true);
        uClearCurrentError();
    }
    // The project grid is rebound and its columns reapplied even when opening failed.
    uBind(grdProj, datProj, rsProj);
    fInitGrids();
}

void frmSelectZUK::uSelectCustomerRow(int row)
{
    // Setting the current index fires currentRowChanged, so the same handlers run as for a click.
    grdKnd->setCurrentIndex(datKnd->index(row, 0));
}

void frmSelectZUK::uSelectProjectRow(int row)
{
    grdProj->setCurrentIndex(datProj->index(row, 0));
}

void frmSelectZUK::cmd_Click(int index)
{
    switch (index) {
    case 0:
        // Without a current project the dialog stays open after the message.
        if (!rsProj.isValid() || !rsProj.hasCurrent()) {
            fMsgBox(QStringLiteral("50480"), vbInformation + vbOKOnly, QStringLiteral("50481"));
            return;
        }
        aInterface[std::size_t(m_iIntNr)].lZUKProjID = rsProj.value(QStringLiteral("ProjID")).toInt();
        done(QDialog::Accepted);
        break;
    case 1:
        // 0 stands for no project.
        aInterface[std::size_t(m_iIntNr)].lZUKProjID = 0;
        done(QDialog::Accepted);
        break;
    case 2:
        done(QDialog::Rejected);
        break;
    case 3:
        if (AuswMainWindow *main = fMainWindow()) {
            uShowHelpTopic(main->hHelp(), kHelpTopic);
        }
        break;
    default:
        break;
    }
}

void frmSelectZUK::closeEvent(QCloseEvent *event)
{
    // The close box works as button 2.
    QDialog::closeEvent(event);
}

// Escape, and the close box through QDialog::closeEvent, end here and leave lZUKProjID unchanged.
void frmSelectZUK::reject()
{
    done(QDialog::Rejected);
}
