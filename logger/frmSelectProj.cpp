/*
 * Shows the caller's projects record set in a grid and keeps that record set's current row in step
 * with the grid's current row, so the record that is current when OK closes the dialog is the
 * choice. The constructor builds the grid and three buttons, sets the texts and places the dialog.
 * uSetDataSources then binds the record set, orders the columns and connects the row tracking.
 * iRet records how the dialog closed.
 */
#include "logger/frmSelectProj.h"

#include "logger/ConfigDialogHost.h"
#include "logger/RecordGrid.h"
#include "platform/db/RecordSetModel.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {
// One grid column: the record set field it shows, the text number of its header and its width in
// twips.
struct Column {
    const char *field;
    int textNr;
    int widthTwips;
};
constexpr Column kColumns[] = {
    {"ProjektNr", 1550, 1400},       {"ProjektName", 1551, 2500}, {"Straße", 1552, 2500},
    {"PLZ", 1553, 1000},             {"Ort", 1554, 2500},         {"Ansprechpartner", 1555, 2500},
    {"Telefon", 1556, 2500},
};
// Twips are divided by this to get pixels, so a width of 1400 twips gives a 93-pixel column
// (integer division).
constexpr int kTwips = 15;
}  // namespace

frmSelectProj::frmSelectProj(QWidget *konf) : QDialog(konf)
{
    setObjectName(QStringLiteral("frmSelectProj"));
    setProperty("tag", 1500);
    setModal(true);

    m_grd = new QTableView(this);
    m_grd->setObjectName(QStringLiteral("grd"));
    m_model = setUpRecordGrid(m_grd, this);

    static const int tags[3] = {1501, 1502, 1503};
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        m_cmd[i] = new QPushButton(this);
        m_cmd[i]->setObjectName(QStringLiteral("cmd%1").arg(i));
        m_cmd[i]->setProperty("tag", tags[i]);
        m_cmd[i]->setAutoDefault(false);
        buttons->addWidget(m_cmd[i]);
        connect(m_cmd[i], &QPushButton::clicked, this, [this, i] { cmd_Click(i); });
    }
    // No button is autoDefault and OK is the default, so Enter accepts the dialog wherever the
    // focus is.
    m_cmd[0]->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grd, 1);
    layout->addLayout(buttons);
    resize(1040, 340);

    // Loading, in order: texts, columns, place over the configuration
    // dialog, help.
    uSetFormTexts(this);
    // Before a record set is bound, the headers are set by position 0 to 6; uSetDataSources sets
    // them again by field index.
    uSetGridColumns();
    uPlace(konf);
    if (!configDialogHost().helpAvailable())
        m_cmd[2]->setEnabled(false);
}

frmSelectProj::~frmSelectProj() = default;

void frmSelectProj::uSetGridColumns()
{
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        m_model->setHeaderText(c, fGetText(kColumns[c].textNr));
    m_model->refresh();
}

void frmSelectProj::uPlace(QWidget *konf)
{
    if (!konf)
        return;
    // Centred horizontally over the configuration dialog, 800 twips below its
    // vertical centre; not clamped to the screen.
    const QRect k = konf->frameGeometry();
    // Example: a parent frame at y 50 that is 400 high and a dialog 340 high give (750 + 3000 -
    // 2550 + 800) / 15 = 133.3, rounded to 133.
    const double left = k.x() * double(kTwips) + k.width() * double(kTwips) / 2 - width() * double(kTwips) / 2;
    const double top = k.y() * double(kTwips) + k.height() * double(kTwips) / 2 - height() * double(kTwips) / 2 + 800;
    move(int(std::lround(left / kTwips)), int(std::lround(top / kTwips)));
}

void frmSelectProj::uSetDataSources(kape::db::RecordSet *rsOrg, MoveTo moveTo)
{
    rs = rsOrg;
    m_moveTo = std::move(moveTo);
    // Without a record set the grid stays empty and no row tracking is connected.
    if (!rs)
        return;
    m_model->setRecordSet(*rs);
    uSetGridColumns();
    // The columns in the record set's order of the table above.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grd->setColumnHidden(c, true);
    // Every column is hidden first, so only fields of the table that the record set has are shown.
    // A field the record set lacks is skipped without leaving a gap in the visual order.
    int visual = 0;
    for (const Column &col : kColumns) {
        const int idx = rs->fieldIndex(QString::fromUtf8(col.field));
        if (idx < 0)
            continue;
        m_model->setHeaderText(idx, fGetText(col.textNr));
        m_grd->setColumnHidden(idx, false);
        m_grd->setColumnWidth(idx, col.widthTwips / kTwips);
        m_grd->horizontalHeader()->moveSection(m_grd->horizontalHeader()->visualIndex(idx), visual++);
    }
    // m_syncing keeps onRowChanged from moving the caller's record set while the grid is set to
    // that record set's own row. A bookmark not found in the model leaves no current row.
    m_syncing = true;
    const int row = m_model->rowOfBookmark(rs->bookmark());
    if (row >= 0)
        m_grd->setCurrentIndex(m_model->index(row, rs->fieldIndex(QStringLiteral("ProjektNr"))));
    m_syncing = false;
    connect(m_grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { onRowChanged(); });
}

void frmSelectProj::onRowChanged()
{
    // Each later row change moves the caller's record set to that row's bookmark, through MoveTo
    // when one is given.
    if (m_syncing || !rs)
        return;
    const QModelIndex cur = m_grd->currentIndex();
    if (!cur.isValid())
        return;
    const auto bm = m_model->bookmarkAt(cur.row());
    if (m_moveTo)
        m_moveTo(bm);
    else
        rs->setBookmark(bm);
}

void frmSelectProj::cmd_Click(int index)
{
    switch (index) {
    case 0:
        // iRet is set before done(), so it is already final when exec returns.
        iRet = 0;
        hide();
        done(QDialog::Accepted);
        break;
    case 1:
        iRet = 1;
        hide();
        done(QDialog::Rejected);
        break;
    case 2:
        configDialogHost().showHelpTopic(19);
        break;
    default:
        break;
    }
}

void frmSelectProj::closeEvent(QCloseEvent *event)
{
    // Closing through the window frame also counts as Cancel.
    iRet = 1;
    QDialog::closeEvent(event);
}

void frmSelectProj::reject()
{
    // Esc counts as Cancel too, so every way out except OK leaves iRet at 1.
    iRet = 1;
    QDialog::reject();
}

void frmSelectProj::keyPressEvent(QKeyEvent *event)
{
    // F1 is always consumed, even while help is disabled.
    if (event->key() == Qt::Key_F1) {
        if (m_cmd[2]->isEnabled())
            cmd_Click(2);
        return;
    }
    QDialog::keyPressEvent(event);
}
