/*
 * An editable list of one kind of assignment (code, card, door or fingerprint) from the evaluation
 * database, shown in a four-column grid over rsZuordnungen. Between uBeginTrans and uEndTrans the
 * model buffers all edits: bTransActive marks that phase, and bDataChanged is set by typing and by
 * cell changes. Saving, deleting, a header click and unloading first commit an open editor, then
 * write or discard the buffer through uEndTrans. After a write they announce the changed
 * assignments and offer the rename of stored events through fOfferRename. uSetDGTyp must run
 * before Form_Load, so the kind's identification and description limit are known when the grid is
 * built and the rows are queried.
 */
#include "Ausw/databasis/frmShowDatengrundlage.h"

#include "Ausw/databasis/AssignmentChanges.h"
#include "Ausw/databasis/AssignmentGrid.h"
#include "Ausw/shell/ShellRules.h"
#include "platform/db/RecordSetModel.h"
#include "shared/Assignments.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

using namespace kape::ausw;

namespace {

// The assignment whose description alone was edited, when it is the only
// change held: the rewrite then needs to look at its events only.
std::optional<EventTextAssignment> fSoleDescriptionEdit(const kape::db::RecordSetModel &model)
{
    QVariantList key;
    QStringList edited;
    // The key columns are asked for in the order Identification, InterfaceNr, CodeCardDoor, which
    // is the order the struct is filled from below.
    if (!model.soleEdit({QStringLiteral("Identification"), QStringLiteral("InterfaceNr"),
                         QStringLiteral("CodeCardDoor")},
                        &key, &edited)
        || edited.size() != 1 || edited.first().compare(QLatin1String("Beschreibung"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return EventTextAssignment{key.at(0).toInt(), key.at(1).toInt(), key.at(2).toString()};
}

} // namespace

// The editor of the description column: at most the kind's number of
// characters can be typed; typing is reported as the cell being edited.
// The limit is on typing only: a longer description (the take-over copies
// the programming software's texts as they are) opens whole and, left as it
// is, is neither marked changed nor cut; typing into it can shorten it but
// never lengthen it while it is over the limit.
class DGDescriptionDelegate : public QStyledItemDelegate {
public:
    // The form is the delegate's parent, so the delegate lives as long as the form.
    explicit DGDescriptionDelegate(frmShowDatengrundlage *form) : QStyledItemDelegate(form), m_form(form) {}

    // Replaced by the kind's limit in fInitGrid; editors created after that use it.
    int limit = 25;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Only line-edit editors get the limit; any other editor is returned unchanged.
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // Set before the text: a maximum below the text's length would cut it.
            e->setMaxLength(std::max<int>(limit, int(index.data(Qt::EditRole).toString().size())));
            // Each keystroke resets the maximum to the larger of limit and the current length.
            // With limit 25, a 30-character text opens with maximum 30; deleting one character
            // makes the maximum 29, so it can no longer grow back to 30.
            QObject::connect(e, &QLineEdit::textEdited, m_form, [f = m_form, e, this](const QString &text) {
                e->setMaxLength(std::max<int>(limit, int(text.size())));
                // textEdited fires for typing only, not for setEditorData's text, so just opening
                // an editor never marks the data changed.
                f->grd_CellEditing();
            });
        }
        // The last editor created, kept for uCommitOpenEditor; the QPointer turns null if the
        // widget is destroyed some other way.
        m_editor = w;
        return w;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // Only the remembered editor is forgotten; destroying an older one leaves it set.
        if (m_editor == editor)
            m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setMaxLength(std::max<int>(limit, int(index.data(Qt::EditRole).toString().size())));
        QStyledItemDelegate::setEditorData(editor, index);
    }
    QWidget *openEditor() const { return m_editor; }

private:
    frmShowDatengrundlage *m_form;
    mutable QPointer<QWidget> m_editor;
};

namespace {

int px(int twipsValue)
{
    // Negative twips clamp to 0 before the division, so negative margins give 0 pixels.
    return std::max(0, twipsValue) / kTwipsPerPixel;
}

QString codeCardDoorVal()
{
    // The global value wins; only when it is empty is the field name passed to jetVal.
    return gsCodeCardDoorVal.isEmpty() ? kape::db::jetVal(QStringLiteral("CodeCardDoor")) : gsCodeCardDoorVal;
}

ShellToolbar *toolbar()
{
    // Null without a main window; every caller checks before using it.
    AuswMainWindow *m = fMainWindow();
    return m ? m->tbarSymb() : nullptr;
}

} // namespace

frmShowDatengrundlage::frmShowDatengrundlage(QWidget *parent)
    : AuswView(QStringLiteral("frmShowDatengrundlage"), parent)
{
    pan = new QFrame(this);
    pan->setObjectName(QStringLiteral("pan"));

    lbl = new QLabel(pan);
    lbl->setObjectName(QStringLiteral("lbl"));
    QFont f = lbl->font();
    f.setBold(true);
    lbl->setFont(f);

    grd = new QTableView(pan);
    grd->setObjectName(QStringLiteral("grd"));
    dat = new kape::db::RecordSetModel(this);
    dat->setObjectName(QStringLiteral("dat"));
    // The same three columns fSoleDescriptionEdit asks soleEdit for.
    dat->setKeyColumns({QStringLiteral("Identification"), QStringLiteral("InterfaceNr"), QStringLiteral("CodeCardDoor")});
    grd->setModel(dat);
    m_delegate = new DGDescriptionDelegate(this);
    grd->setItemDelegate(m_delegate);

    connect(grd->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { grd_HeadClick(c); });
    connect(dat, &kape::db::RecordSetModel::cellChanged, this, [this](int, int) { grd_CellEdited(); });
    // Keeps the record set's bookmark on the grid's current row.
    connect(grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (current.isValid())
                    rsZuordnungen.setBookmark(dat->bookmarkAt(current.row()));
            });
}

// ---- public operations -----------------------------------------------------------

void frmShowDatengrundlage::uSetDGTyp(const QString &sDatengrundlagenTyp)
{
    const DGKind *kind = fDGKind(sDatengrundlagenTyp);
    // An unknown kind changes nothing.
    if (!kind)
        return;
    // (1) The kind, before the load. (2) The main window loads the form
    // after this call, so Form_Load runs with the kind known; it also
    // disables DELETE for doors once the load has enabled it (4).
    iIdentification = kind->identification;
    m_limit = kind->descriptionLimit;
    Tag = sDatengrundlagenTyp;
    // (3)
    lbl->setText(fGetText(kind->heading));
    lbl->adjustSize();
    // (5)
    m_helpContext = kind->helpContext;
    uSetHelpContextID(this, m_helpContext);
}

bool frmShowDatengrundlage::uTbarSymb_MOVE_FIRST_Pressed()
{
    // Not loaded or no rows: nothing happens and the handler still reports success.
    if (!isLoaded() || dat->rowCount() == 0)
        return true;
    // The current column is kept, so only the row changes.
    const int col = grd->currentIndex().isValid() ? grd->currentIndex().column() : 0;
    grd->setCurrentIndex(dat->index(0, col));
    // Needed when the row does not change, since currentRowChanged then does not fire.
    uSyncCurrentRow();
    return true;
}

bool frmShowDatengrundlage::uTbarSymb_MOVE_LAST_Pressed()
{
    if (!isLoaded() || dat->rowCount() == 0)
        return true;
    const int col = grd->currentIndex().isValid() ? grd->currentIndex().column() : 0;
    grd->setCurrentIndex(dat->index(dat->rowCount() - 1, col));
    uSyncCurrentRow();
    return true;
}

bool frmShowDatengrundlage::uTbarSymb_SAVE_Pressed()
{
    // Nothing pending: nothing is written.
    if (!isLoaded() || !bDataChanged)
        return true;
    bool written = false;
    QString error;
    const bool ok = fCommitSequence(&written, &error);
    // Once the buffer is written a new buffered phase starts, even if the later rename step
    // failed; if writing failed, the buffer and flags stay for another SAVE.
    if (written)
        uBeginTrans();
    if (!ok) {
        // kErrDGRewrite when the write went in and a later step failed, kErrDGWrite when the write
        // itself failed.
        uSetCurrentError(written ? kErrDGRewrite : kErrDGWrite, error);
        return false;
    }
    return true;
}

bool frmShowDatengrundlage::uTbarSymb_DELETE_Pressed()
{
    // Door rows are never deleted here (their button is hidden and disabled).
    if (!isLoaded() || iIdentification == IDENTIFICATION_DOOR)
        return true;
    // 1.
    if (fMsgBox(QStringLiteral("50270"), vbQuestion + vbYesNoCancel, QStringLiteral("50271")) != vbYes)
        return true;
    // 2. The current row and every row selected through the record selectors.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QList<kape::db::RecordSet::Bookmark> marks;
    // Committed first, so the open editor's text is in the buffer before rows are removed.
    uCommitOpenEditor();
    if (grd->currentIndex().isValid())
        marks << dat->bookmarkAt(grd->currentIndex().row());
    for (const QModelIndex &i : grd->selectionModel()->selectedRows()) {
        const auto b = dat->bookmarkAt(i.row());
        // The current row's bookmark comes first and each selected row is added once; bookmarks
        // equal to 0 are dropped, including the current row's.
        if (b != 0 && !marks.contains(b))
            marks << b;
    }
    marks.removeAll(0);
    const bool deleted = dat->deleteRows(marks);
    // The cursor is restored before the failure check, so it is restored on both paths.
    QApplication::restoreOverrideCursor();
    if (!deleted) {
        uSetCurrentError(kErrDGWrite, dat->lastError());
        return false;
    }
    // 3. The deletions and the edits pending go in together.
    const bool withEdits = dat->pendingEditCount() > 0;
    QString error;
    // On failure the buffer stays and bDataChanged is set again, so SAVE can write it later.
    if (!uEndTrans(false, &error)) {
        uSetCurrentError(kErrDGWrite, error);
        return false;
    }
    // 4.
    dat->refresh();
    if (dat->rowCount() > 0)
        grd->setCurrentIndex(dat->index(0, 0));
    uSyncCurrentRow();
    if (dat->rowCount() == 0) {
        if (ShellToolbar *t = toolbar())
            t->uSetEnabled(QStringLiteral("DELETE"), false);
    }
    // 5.
    uBeginTrans();
    // The logging program learns of the deletions (and of the edits that
    // went in with them).
    uPostAssignmentsChanged();
    // The rename is offered only when edits went in along with the deletions.
    if (withEdits && !fOfferRename(&error)) {
        uSetCurrentError(kErrDGRewrite, error);
        return false;
    }
    return true;
}

// ---- grid events --------------------------------------------------------------------

void frmShowDatengrundlage::grd_HeadClick(int colIndex)
{
    // Only the four grid columns 0 to 3 are handled.
    if (!isLoaded() || colIndex < 0 || colIndex > 3)
        return;
    // 1.
    if (bTransActive) {
        uCommitOpenEditor();
        if (bDataChanged) {
            if (fMsgBox(QStringLiteral("50280"), vbQuestion + vbYesNo, QStringLiteral("50281")) == vbYes) {
                bool written = false;
                QString error;
                // Yes writes the buffer; a failure before the write returns, while a failure after
                // it still reloads the list.
                if (!fCommitSequence(&written, &error)) {
                    uShowFailure(written ? kErrDGRewrite : kErrDGWrite, error, QStringLiteral("50230"), QStringLiteral("50231"));
                    if (!written)
                        return;   // the list and its changes stay as they are
                }
            } else {
                // No discards the buffered changes.
                uEndTrans(true);
            }
        } else if (!uEndTrans(false)) {
            return;
        }
    }
    // 2.
    kape::db::RecordSet rs =
        gdbEval.openRecordset(fZuordnungenQuery(sInterfaceFilter, colIndex, iIdentification, codeCardDoorVal()),
                              {iIdentification});
    if (!rs.isValid()) {
        // If the open fails, the old record set stays shown, but a new buffered phase still starts
        // below.
        uShowFailure(kErrDGOpen, gdbEval.lastError(), QStringLiteral("50230"), QStringLiteral("50231"));
    } else {
        // 3.
        rsZuordnungen = std::move(rs);
        dat->setRecordSet(rsZuordnungen);
        if (dat->rowCount() > 0)
            grd->setCurrentIndex(dat->index(0, colIndex));
        grd->viewport()->update();
    }
    // 4.
    uBeginTrans();
}

void frmShowDatengrundlage::grd_CellEdited()
{
    // Set by any change the model reports.
    bDataChanged = true;
}

void frmShowDatengrundlage::grd_CellEditing()
{
    // Set by typing in the description editor, before the model sees the change.
    bDataChanged = true;
}

// ---- load, unload, resize -------------------------------------------------------------

void frmShowDatengrundlage::Form_Load()
{
    // 1.
    uSetFormTexts(this);
    // 2.
    bTransActive = false;
    bDataChanged = false;
    // 3.
    fInitGrid();
    // 4.
    grd->setAlternatingRowColors(true);
    QPalette pal = grd->palette();
    pal.setColor(QPalette::AlternateBase, QColor(0xE9, 0xE9, 0xE9));
    grd->setPalette(pal);
    // 5.
    if (!fOpenDatengrundlage()) {
        // Without its data the program ends with 1; no buffered phase starts and nothing below
        // runs.
        uEndProgram(1);
        return;
    }
    uBeginTrans();
    if (dat->rowCount() > 0)
        grd->setCurrentIndex(dat->index(0, 0));
    uSyncCurrentRow();
    // The toolbar buttons are enabled only when there are rows.
    uSetButtons(dat->rowCount() > 0);
    // Doors are never deleted here.
    if (iIdentification == IDENTIFICATION_DOOR) {
        if (ShellToolbar *t = toolbar())
            t->uSetEnabled(QStringLiteral("DELETE"), false);
    }
    // Lays out the panel, heading and grid for the current size.
    Form_Resize();
}

void frmShowDatengrundlage::Form_Unload()
{
    // A rewrite of the stored events still running ends after its range.
    uWaitForRenameRewrite();
    if (bTransActive) {
        uCommitOpenEditor();
        bool ok = true;
        bool written = true;
        QString error;
        if (bDataChanged) {
            if (fMsgBox(QStringLiteral("50280"), vbQuestion + vbYesNo, QStringLiteral("50281")) == vbYes)
                ok = fCommitSequence(&written, &error);
            else
                uEndTrans(true);
        } else {
            ok = uEndTrans(false, &error);
        }
        if (!ok)
            uShowFailure(written ? kErrDGRewrite : kErrDGWrite, error, QStringLiteral("50240"), QStringLiteral("50241"));
    }
    // Closing is never refused: what could not be written is given up.
    dat->discardChanges();
    bTransActive = false;
    bDataChanged = false;
    // An empty record set replaces the assignments, so the model holds no rows.
    fCloseDatengrundlage();
}

void frmShowDatengrundlage::Form_Resize()
{
    // The panel fills the form.
    pan->setGeometry(0, 0, width(), height());
    lbl->move(px(165), px(165));
    const int h = kTwipsPerPixel * height();
    const int w = kTwipsPerPixel * width();
    // The width and height in twips are reduced by the margins (165 left and right, 600 above, 190
    // below) and turned into pixels; px clamps to 0 when the form is smaller than its margins.
    grd->setGeometry(px(165), px(600), px(w - 330), px(h - 790));
}

// ---- private procedures ------------------------------------------------------------------

bool frmShowDatengrundlage::fOpenDatengrundlage()
{
    QString error;
    // Without the basic values the form gives up; Form_Load then ends the program.
    const std::optional<Basiswerte> b = fReadBasiswerte(gdbEval, &error);
    if (!b) {
        uShowFailure(kErrDGOpen, error, QStringLiteral("50230"), QStringLiteral("50231"));
        return false;
    }
    // The filter is kept for the header clicks, which rebuild the query with it.
    sInterfaceFilter = fInterfaceFilter(*b);
    kape::db::RecordSet rs =
        gdbEval.openRecordset(fZuordnungenQuery(sInterfaceFilter, 0, iIdentification, codeCardDoorVal()),
                              {iIdentification});
    if (!rs.isValid()) {
        uShowFailure(kErrDGOpen, gdbEval.lastError(), QStringLiteral("50230"), QStringLiteral("50231"));
        return false;
    }
    rsZuordnungen = std::move(rs);
    dat->setRecordSet(rsZuordnungen);
    return true;
}

bool frmShowDatengrundlage::fCloseDatengrundlage()
{
    rsZuordnungen = kape::db::RecordSet();
    dat->setRecordSet(rsZuordnungen);
    return true;
}

bool frmShowDatengrundlage::fInitGrid()
{
    const DGKind *kind = nullptr;
    // kind stays null when no key's identification matches; columns 1 and 2 then use captions 3411
    // and 3414.
    for (const char *key : {"ZUORD_CODE", "ZUORD_CARD", "ZUORD_DOOR", "ZUORD_FINGER"}) {
        const DGKind *k = fDGKind(QString::fromLatin1(key));
        if (k->identification == iIdentification)
            kind = k;
    }
    // The four columns: bound field, caption, width, read-only state.
    QStringList fields;
    for (const DGColumn &c : kDGColumns)
        fields << QString::fromLatin1(c.field);
    // The model's columns are bound to the fields in kDGColumns order.
    dat->setColumnFields(fields);
    for (int c = 0; c < int(kDGColumns.size()); ++c) {
        const DGColumn &col = kDGColumns[size_t(c)];
        qint32 caption = col.caption;
        if (c == 1)
            caption = kind ? kind->codeCardDoorCaption : 3411;
        else if (c == 2)
            caption = kind ? kind->descriptionCaption : 3414;
        dat->setHeaderText(c, fGetText(caption));
        grd->setColumnWidth(c, px(col.widthTwips));
        // Columns not marked editable are read-only.
        dat->setColumnReadOnly(c, !col.editable);
    }
    // DatenHerkunft shows its texts.
    QList<QPair<QVariant, QString>> origin;
    for (int v = 0; v <= 3; ++v)
        origin.append({QVariant(v), fGetText(kDatenHerkunftText0 + v)});
    dat->setValueTexts(3, origin);
    m_delegate->limit = m_limit;

    // Grid settings: no rows added or deleted through the grid itself;
    // descriptions edited in place; column headers and record selectors;
    // whole rows, several at a time, selected through the record selectors;
    // fixed column order, row heights the user can change.
    grd->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                         | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grd->setSelectionBehavior(QAbstractItemView::SelectItems);
    grd->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grd->horizontalHeader()->setVisible(true);
    grd->horizontalHeader()->setSectionsMovable(false);
    grd->horizontalHeader()->setSectionsClickable(true);
    grd->verticalHeader()->setVisible(true);
    grd->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grd->verticalHeader()->setDefaultSectionSize(19);
    grd->setWordWrap(false);
    grd->viewport()->update();
    return true;
}

void frmShowDatengrundlage::uBeginTrans()
{
    // Changes are held in the model until writeChanges or discardChanges.
    dat->setBuffered(true);
    bTransActive = true;
}

bool frmShowDatengrundlage::uEndTrans(bool fRollback, QString *error)
{
    // (1) An editor still open goes into the buffer first.
    if (dat->rowCount() > 0)
        uCommitOpenEditor();
    // (2)
    if (fRollback) {
        dat->discardChanges();
    } else if (!dat->writeChanges(gdbEval)) {
        if (error)
            *error = dat->lastError();
        bDataChanged = true;   // a later SAVE writes the buffer
        return false;
    }
    // (3)
    bTransActive = false;
    bDataChanged = false;
    return true;
}

bool frmShowDatengrundlage::fCommitSequence(bool *written, QString *error)
{
    // Taken before the write, while the edit is still in the buffer.
    const std::optional<EventTextAssignment> renamed = fSoleDescriptionEdit(*dat);
    // 1.
    *written = uEndTrans(false, error);
    if (!*written)
        return false;
    // 2.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // 3., 4.
    uPostAssignmentsChanged();
    // The write has already succeeded, so the result is that of the rename offer.
    return fOfferRename(error, renamed);
}

void frmShowDatengrundlage::uCommitOpenEditor()
{
    QWidget *editor = m_delegate->openEditor();
    // With no open editor there is nothing to commit.
    if (!editor)
        return;
    // The text goes into the model before the editor closes; closing first would lose the typed
    // text.
    emit m_delegate->commitData(editor);
    emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void frmShowDatengrundlage::uShowFailure(qint32 number, const QString &error, const QString &messages,
                                          const QString &title)
{
    // The error is set only while the message is shown, then cleared.
    uSetCurrentError(number, error);
    fMsgBox(messages, vbCritical + vbOKOnly, title, QVariant(), QVariant(), true);
    uClearCurrentError();
}

void frmShowDatengrundlage::uSyncCurrentRow()
{
    const QModelIndex i = grd->currentIndex();
    // Without a current cell the bookmark stays where it was.
    if (i.isValid())
        rsZuordnungen.setBookmark(dat->bookmarkAt(i.row()));
}

void frmShowDatengrundlage::uSetButtons(bool hasRows)
{
    ShellToolbar *t = toolbar();
    if (!t)
        return;
    // All four buttons share one enabled state.
    for (const char *key : {"DELETE", "SAVE", "MOVE_LAST", "MOVE_FIRST"})
        t->uSetEnabled(QString::fromLatin1(key), hasRows);
}
