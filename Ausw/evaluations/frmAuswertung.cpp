/*
 * Shows one evaluation in a grid and carries out the toolbar's actions on it. The main window
 * first hands over a standard key or a user-defined number (uSetDataFilter). Form_Load then reads
 * the grid layout from the registry, opens UserDefEvals and runs the first query. Every change of
 * filter, fields or sort goes through uSetQuerySQLText, which checks the texts before the model
 * reads the database, then updates the current row, the visible columns and the caption. rs and
 * the grid's current cell follow each other, and the flags m_syncing and m_inSetColumns keep the
 * view's own moves and resizes from being taken as the user's. Saving and deleting change
 * UserDefEvals and the main window's tree nodes.
 */
#include "Ausw/evaluations/frmAuswertung.h"

#include "Ausw/Reports/ReportActions.h"
#include "Ausw/evaluations/EvalDialogs.h"
#include "Ausw/evaluations/EvalModal.h"
#include "Ausw/evaluations/EvalText.h"
#include "Ausw/evaluations/frmSaveFilter.h"
#include "Ausw/evaluations/frmDefFilter.h"
#include "Ausw/evaluations/frmSort.h"
#include "Ausw/shell/ShellRules.h"
#include "platform/db/SqlFunctions.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/Registry.h"
#include "shared/RegistryKeys.h"
#include "shared/frmWait.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>

using namespace kape::ausw;

namespace {

// Field names by grid column. The same names are the registry value names of the layout, and
// uSetVisibleColumns matches the field list against them exactly, case included.
constexpr const char *kFieldNames[EvalTableModel::kColumns] = {"InterfaceNr", "AccessMode", "CodeCardID", "User",
                                                               "Von",         "Date_Time",  "Status"};
// The column widths (twips) that setup writes: a column that still has it
// grows to fit its content; a width the user dragged is kept.
constexpr int kSetupWidths[EvalTableModel::kColumns] = {1100, 1800, 1800, 2500, 2500, 2600, 1800};
// Help contexts for standard and user-defined evaluations; Form_Load picks one by lUserDefEvalNr.
constexpr int kHelpStandard = 33;
constexpr int kHelpUserDefined = 34;
// Tree keys of user-defined evaluations are this prefix followed by the LowLevelNumber, e.g.
// EVAL_USR_12; fTagEvalNr reads the number back.
const QString kUserKeyPrefix = QStringLiteral("EVAL_USR_");

// One clock shared by every view. When set through uSetClock it gives the time both to rs and to
// translateEvaluation, so both see the same moment.
EvalClock &clockHook()
{
    static EvalClock c;
    return c;
}

// Twips to pixels, rounded: if kTwipsPerPixel were 15, 285 twips would give 19 pixels.
int px(int twips)
{
    return qRound(double(twips) / kTwipsPerPixel);
}

// A whole number of twips from a setting; false when it is none.
bool twipsValue(const QString &text, int minimum, int *out)
{
    // Rejects text that is not a whole number after trimming, and values under minimum. *out is
    // then left untouched, so the caller keeps its default.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < minimum)
        return false;
    *out = v;
    return true;
}

// The window's pointer shows the hourglass while this lives.
struct Hourglass {
    QWidget *w;
    explicit Hourglass(QWidget *widget) : w(widget) { w->setCursor(Qt::WaitCursor); }
    ~Hourglass() { w->unsetCursor(); }
};

// The wait form closes on every road out of a scope.
struct WaitForm {
    WaitForm(const QVariant &text = QVariant()) { uShowWait(true, text); }
    ~WaitForm() { uShowWait(false); }
};

QString textOf(const kape::db::RecordSet &r, const char *field)
{
    // A NULL field gives an empty string rather than the variant's text.
    const QVariant v = r.value(QString::fromLatin1(field));
    return v.isNull() ? QString() : v.toString();
}

} // namespace

frmAuswertung::frmAuswertung(QWidget *parent)
    : AuswView(QStringLiteral("frmAuswertung"), parent),
      rs(gdbEval, [] { return clockHook() ? clockHook()() : QDateTime::currentDateTime(); })
{
    setProperty("tag", 1300);
    setWindowFlags(Qt::Widget);
    pan = new QFrame(this);
    pan->setObjectName(QStringLiteral("pan"));
    pan->setFrameShape(QFrame::NoFrame);
    lbl = new QLabel(pan);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setProperty("tag", 1300);
    QFont bold = lbl->font();
    bold.setBold(true);
    lbl->setFont(bold);
    lbl->move(px(120), px(120));
    grd = new QTableView(pan);
    grd->setObjectName(QStringLiteral("grd"));
    grd->move(px(120), px(360));
    // The model reads rs directly, so rs must outlive the grid (see the destructor).
    dat = new EvalGridModel(rs, this);
    dat->setObjectName(QStringLiteral("dat"));
    grd->setModel(dat);
    grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grd->setSelectionBehavior(QAbstractItemView::SelectItems);
    grd->setWordWrap(false);
    grd->setAlternatingRowColors(true);
    QPalette pal = grd->palette();
    pal.setColor(QPalette::AlternateBase, QColor(0xE9, 0xE9, 0xE9));
    grd->setPalette(pal);
    QHeaderView *h = grd->horizontalHeader();
    h->setSectionsMovable(false);
    h->setSectionsClickable(true);
    h->setHighlightSections(true);
    h->setMinimumSectionSize(0);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QHeaderView *v = grd->verticalHeader();
    v->setSectionResizeMode(QHeaderView::Interactive);
    v->setMinimumSectionSize(1);
    v->setDefaultSectionSize(px(285));
    // The row height is also kept in twips, the unit of the stored layout.
    m_cellHeightTwips = 285;
    // A head pressed on a grid without rows chooses its column (with Shift:
    // the columns from the one chosen before), as a column selection does
    // when there are rows.
    connect(h, &QHeaderView::sectionPressed, this, [this](int logical) {
        // When there are rows, the header's own column selection applies. This handler only stands
        // in for it on an empty grid.
        if (dat->rowCount() > 0)
            return;
        // Shift extends from m_emptySelFirst, the first column of the last empty-grid choice.
        // Without an earlier choice, only the pressed column is taken.
        const bool extend = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) && m_emptySelFirst >= 0;
        uSetColSelection(extend ? m_emptySelFirst : logical, logical);
    });
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        // Resizes made by the view itself (m_inSetColumns) are not stored as user widths.
        if (!m_inSetColumns)
            grd_ColResize(logical);
    });
    connect(v, &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        // A size of zero or less is ignored, so no zero height is stored.
        if (m_inSetColumns || newSize <= 0)
            return;
        m_cellHeightTwips = newSize * kTwipsPerPixel;
        // One height for all rows.
        if (grd->verticalHeader()->defaultSectionSize() != newSize)
            grd->verticalHeader()->setDefaultSectionSize(newSize);
    });
    connect(grd->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur, const QModelIndex &) {
                // m_syncing marks the moves the view makes to follow rs. Only a user's move of the
                // current cell moves rs.
                if (!m_syncing && cur.isValid() && cur.row() != rs.position())
                    rs.moveTo(cur.row());
            });
    grd->installEventFilter(this);
    // Starting widths are the header's default sizes; fInitGrid replaces them with the stored
    // ones.
    for (int c = 0; c < EvalTableModel::kColumns; ++c)
        m_widthTwips[size_t(c)] = h->sectionSize(c) * kTwipsPerPixel;
}

frmAuswertung::~frmAuswertung()
{
    // The grid goes before the record set it reads.
    delete grd;
    grd = nullptr;
}

void frmAuswertung::uSetClock(EvalClock clock)
{
    clockHook() = std::move(clock);
}

// ---- set-up by the main window ---------------------------------------------------

void frmAuswertung::uSetDataFilter(const QVariant &v)
{
    // A string is a standard evaluation's tree key. It resets the number, sort and fields and sets
    // the matching standard filter; an unknown key leaves sFilter as it was.
    if (v.typeId() == QMetaType::QString) {
        const QString key = v.toString();
        lUserDefEvalNr = 0;
        sSort = QString::fromLatin1(std_filter::kStandardSort);
        sFields = QString::fromLatin1(std_filter::kAllFields);
        struct Std {
            const char *key;
            const char *filter;
        };
        static const Std stds[] = {
            {"EVAL_STD_ALL", std_filter::kAll},           {"EVAL_STD_LASTMONTH", std_filter::kLastMonth},
            {"EVAL_STD_AKTMONTH", std_filter::kCurrentMonth}, {"EVAL_STD_CODES", std_filter::kCodes},
            {"EVAL_STD_CARDS", std_filter::kCards},       {"EVAL_STD_FINGERS", std_filter::kFingers},
            {"EVAL_STD_FALSE", std_filter::kFalse},
        };
        for (const Std &s : stds) {
            if (key == QLatin1String(s.key))
                sFilter = QString::fromLatin1(s.filter);
        }
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (ok && n >= INT32_MIN && n <= INT32_MAX)
            lUserDefEvalNr = qint32(n);
    }
}

// ---- load and unload ------------------------------------------------------------------

void frmAuswertung::Form_Load()
{
    // Tag is taken from the tree before anything else needs it, and fInitGrid sets captions and
    // widths before the first query applies the visible columns.
    uShowWait(true);
    uSetFormTexts(this);
    fModified = false;
    if (AuswMainWindow *m = fMainWindow())
        Tag = m->treeView()->fSelectedKey();
    fInitGrid();
    // If UserDefEvals cannot be opened or the first query cannot run, the program ends after the
    // message.
    if (!fOpenEvalData()) {
        uShowWait(false);
        fMsgBox(QStringLiteral("50230"), vbCritical, QStringLiteral("50231"));
        uEndProgram(1);
    }
    iHelpContextID = lUserDefEvalNr != 0 ? kHelpUserDefined : kHelpStandard;
    setProperty("HelpContextID", iHelpContextID);
    // sBaseName is the stem of proposed names such as "<base> 3" in fGetFreeUserDefEvalNr.
    sBaseName = fGetText(1301);
    Form_Resize();
    uShowWait(false);
}

bool frmAuswertung::fOpenEvalData()
{
    // Every later save, delete and name lookup needs this table; if it cannot be opened, the load
    // fails.
    rsUserDefEvals = gdbEval.openTable(QStringLiteral("UserDefEvals"), QStringLiteral("LowLevelNumber"));
    if (!rsUserDefEvals.isValid())
        return false;
    // A user-defined evaluation's texts are read before the one query.
    if (lUserDefEvalNr != 0)
        uLoadUserDefEval();
    return fRunQuery();
}

bool frmAuswertung::fRunQuery()
{
    if (uSetQuerySQLText())
        return true;
    // An empty reason means the texts passed the check and the database failed, so there is no
    // fallback.
    if (m_lastRefusal.reason.isEmpty())
        return false;
    // A text the grammar refuses (a stored evaluation, or a leftover of a
    // failed action): said once, then all events in the standard order.
    uShowRefusedStoredText(m_lastRefusal);
    sFilter.clear();
    sSort = QString::fromLatin1(std_filter::kStandardSort);
    return uSetQuerySQLText();
}

void frmAuswertung::uShowRefusedStoredText(const EvalRefusal &refusal)
{
    // The filter is checked alone. If it passes, the sort text must be what was refused, and that
    // text is shown.
    const bool filterAtFault = !checkFilterText(sFilter).reason.isEmpty();
    const kape::msgbox::Composed c =
        kape::msgbox::compose(QStringLiteral("50395"), vbExclamation, QStringLiteral("50396"));
    kape::ui::MessageRequest r;
    r.text = c.text + QStringLiteral("\r\n\r\n") + (filterAtFault ? sFilter : sSort) + QStringLiteral("\r\n")
             + refusal.describe();
    r.title = c.title;
    r.style = c.style;
    r.helpFile = c.helpFile;
    r.helpContext = c.helpContext;
    kape::ui::showMessage(r);
}

bool frmAuswertung::Form_QueryUnload(bool mayKeep)
{
    if (!fModified)
        return true;
    const int answer = fMsgBox(QStringLiteral("50470, 50471"), vbQuestion + vbYesNoCancel, QStringLiteral("50472"));
    // Cancel goes back to the changed evaluation where the user may stay;
    // at the program's own ends it counts as No.
    if (answer == vbCancel && mayKeep)
        return false;
    // Yes saves with change false, so the tree's selection is left as it is.
    if (answer == vbYes)
        uTbarSymb_FILTER_SAVE_Pressed(false);
    // This is cleared on Yes and No alike, also when the save dialog was cancelled, so the view
    // may close.
    fModified = false;
    return true;
}

void frmAuswertung::Form_Unload()
{
    // The layout is written before the data is closed.
    uSaveGridLayout();
    if (!fCloseEvalData())
        fMsgBox(QStringLiteral("50240"), vbCritical, QStringLiteral("50241"));
}

bool frmAuswertung::fCloseEvalData()
{
    rs.close();
    dat->runChanged();
    rsUserDefEvals = kape::db::RecordSet();
    return true;
}

void frmAuswertung::Form_Resize()
{
    pan->setGeometry(0, 0, width(), height());
    // Margins in twips: 120 on the left, 210 on the right (330 - 120), 360 on top and 430 below
    // (790 - 360). Sizes never go below zero on a small window.
    grd->setGeometry(px(120), px(360), std::max(0, width() - px(330)), std::max(0, height() - px(790)));
    lbl->adjustSize();
}

// ---- the query --------------------------------------------------------------------------

bool frmAuswertung::uSetQuerySQLText()
{
    // The hourglass is restored on each return below.
    Hourglass hourglass(this);
    // Read and check before anything reaches the database: a refused text
    // leaves rs and the grid on the last run.
    const EvalQuery check = translateEvaluation(sFilter, sSort, clockHook() ? clockHook()() : QDateTime::currentDateTime());
    m_lastRefusal = check.ok ? EvalRefusal() : check.refusal;
    if (!check.ok)
        return false;
    // This counts every run that passed the check, whether the database then succeeds or not.
    ++iQueryRuns;
    // A failing database leaves rs, and the grid, on the last good run.
    if (!dat->open(sFilter, sSort))
        return false;
    // An empty result has no current row, and uShowCurrentRow then does nothing.
    if (rs.recordCount() > 0)
        rs.moveFirst();
    uShowCurrentRow();
    // Columns are applied again after each run, since the filter dialog may have changed sFields.
    uSetVisibleColumns();
    uShowCaption();
    return true;
}

void frmAuswertung::uShowCaption()
{
    // An active filter stays in sight: its description follows the caption.
    const QString description = fFilterDescription(sFilter);
    QString text = fGetText(1300);
    if (!description.isEmpty())
        text += QStringLiteral("  –  ") + description;
    lbl->setText(text);
    lbl->adjustSize();
}

void frmAuswertung::uSetVisibleColumns()
{
    // All columns start hidden, and each trimmed name in sFields shows the column of that exact
    // field name. Unknown or repeated names change nothing; e.g. "User, Von" shows columns 3 and
    // 4.
    m_visible.fill(false);
    for (const QString &part : sFields.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        for (int c = 0; c < EvalTableModel::kColumns; ++c) {
            if (name == QLatin1String(kFieldNames[c]))
                m_visible[size_t(c)] = true;
        }
    }
    m_inSetColumns = true;
    // Only shown columns are resized to their stored widths; hidden ones keep theirs in
    // m_widthTwips.
    for (int c = 0; c < EvalTableModel::kColumns; ++c) {
        grd->setColumnHidden(c, !m_visible[size_t(c)]);
        if (m_visible[size_t(c)])
            grd->horizontalHeader()->resizeSection(c, px(m_widthTwips[size_t(c)]));
    }
    m_inSetColumns = false;
}

void frmAuswertung::uShowCurrentRow(int column)
{
    if (!rs.hasCurrent())
        return;
    // The current column is kept unless a visible column is asked for. A hidden or out-of-range
    // column falls back to it, and with no current cell the column is 0.
    int col = grd->currentIndex().isValid() ? grd->currentIndex().column() : 0;
    if (column >= 0 && column < EvalTableModel::kColumns && !grd->isColumnHidden(column))
        col = column;
    const QModelIndex idx = dat->index(rs.position(), col);
    // NoUpdate moves the current cell without selecting it, so a column selection made for sorting
    // stays.
    m_syncing = true;
    grd->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    grd->scrollTo(idx);
    m_syncing = false;
}

// ---- the grid and its stored layout ------------------------------------------------------------

bool frmAuswertung::fGridSetupQuestion()
{
    // Only Yes goes on with the default size; No or Cancel ends the program.
    if (fMsgBox(QStringLiteral("50250, 50251"), vbQuestion + vbYesNoCancel, QStringLiteral("50252")) == vbYes)
        return true;
    uShowWait(false);
    uEndProgram(1);
}

bool frmAuswertung::fInitGrid()
{
    // Cell tips: the model gives each cell's whole text as its tip.
    m_inSetColumns = true;
    int height = 0;
    // CellHeight must be a whole number of at least 1 twip; column widths may be 0.
    if (twipsValue(fGetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QStringLiteral("CellHeight")), 1, &height)) {
        m_cellHeightTwips = height;
        grd->verticalHeader()->setDefaultSectionSize(std::max(1, px(height)));
    } else {
        m_inSetColumns = false;
        fGridSetupQuestion();
        m_inSetColumns = true;
        // Without a stored height, the header's default section size is taken and converted to
        // twips.
        m_cellHeightTwips = grd->verticalHeader()->defaultSectionSize() * kTwipsPerPixel;
    }
    QStringList captions;
    const int captionNrs[EvalTableModel::kColumns] = {1310, 1311, 1315, 1316, 1317, 1318, 1319};
    for (int c = 0; c < EvalTableModel::kColumns; ++c) {
        grd->setColumnHidden(c, false);
        captions << fGetText(captionNrs[c]);
        int width = 0;
        if (twipsValue(fGetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QString::fromLatin1(kFieldNames[c])), 0,
                       &width)) {
            m_widthTwips[size_t(c)] = width;
            grd->horizontalHeader()->resizeSection(c, px(width));
        } else {
            m_inSetColumns = false;
            fGridSetupQuestion();
            m_inSetColumns = true;
            m_widthTwips[size_t(c)] = grd->horizontalHeader()->sectionSize(c) * kTwipsPerPixel;
        }
        m_visible[size_t(c)] = true;
    }
    // Value texts by code: AccessMode 0, 1, 2, 4 and Status 1, 2, 4, 8. These are the same codes
    // that valueCodes gives the filter.
    dat->uSetTexts(captions,
                   {{0, fGetText(1312)}, {1, fGetText(1313)}, {2, fGetText(1314)}, {4, fGetText(1324)}},
                   {{1, fGetText(1320)}, {2, fGetText(1321)}, {4, fGetText(1322)}, {8, fGetText(1323)}});
    // Default widths fit the column's caption and its widest usual content in
    // the program's language: a card's twenty digits, the value texts, a date.
    const QFontMetrics cells(grd->font());
    const QFontMetrics heads(grd->horizontalHeader()->font());
    // Padding is both header margins plus 8 pixels.
    const int pad = 2 * grd->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grd) + 8;
    const QStringList contents[EvalTableModel::kColumns] = {
        {QStringLiteral("4")},
        {fGetText(1312), fGetText(1313), fGetText(1314), fGetText(1324)},
        {QStringLiteral("00000000000000000000")},
        {},
        {},
        {fEvalDateText(QStringLiteral("2028-12-28 20:58:58"))},
        {fGetText(1320), fGetText(1321), fGetText(1322), fGetText(1323)},
    };
    // Only a column still at its setup width grows, and it never shrinks. E.g. a 60 px caption
    // with a pad of 14 needs 60 + 14 + 16 = 90 px, while a 100 px cell text needs 114, which wins
    // if it is wider than the section.
    for (int c = 0; c < EvalTableModel::kColumns; ++c) {
        if (m_widthTwips[size_t(c)] != kSetupWidths[c])
            continue;
        int need = heads.horizontalAdvance(captions[c]) + pad + 16;  // room for the sort mark
        for (const QString &t : contents[c])
            need = std::max(need, cells.horizontalAdvance(t) + pad);
        if (need > grd->horizontalHeader()->sectionSize(c)) {
            grd->horizontalHeader()->resizeSection(c, need);
            m_widthTwips[size_t(c)] = need * kTwipsPerPixel;
        }
    }
    m_inSetColumns = false;
    grd->viewport()->update();
    return true;
}

void frmAuswertung::uSaveGridLayout()
{
    // Every column's width is saved, hidden ones too, so a column hidden by the field list keeps
    // its width.
    fSetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QStringLiteral("CellHeight"), qint32(m_cellHeightTwips));
    for (int c = 0; c < EvalTableModel::kColumns; ++c)
        fSetRegValue(HKEY_LOCAL_MACHINE, kGridLayoutKey, QString::fromLatin1(kFieldNames[c]),
                     qint32(m_widthTwips[size_t(c)]));
}

int frmAuswertung::fCellHeightTwips() const
{
    return m_cellHeightTwips;
}

int frmAuswertung::fColWidthTwips(int col) const
{
    // Out-of-range columns give 0.
    return col >= 0 && col < EvalTableModel::kColumns ? m_widthTwips[size_t(col)] : 0;
}

void frmAuswertung::grd_ColResize(int colIndex)
{
    if (colIndex < 0 || colIndex >= EvalTableModel::kColumns)
        return;
    QHeaderView *h = grd->horizontalHeader();
    // Columns hidden by the field list are not recorded, even when the header reports a resize.
    const bool shownByFields = m_visible[size_t(colIndex)];
    if (!shownByFields)
        return;
    if (h->isSectionHidden(colIndex) || h->sectionSize(colIndex) == 0) {
        // Dragged to no width: a narrow column stays.
        m_inSetColumns = true;
        h->showSection(colIndex);
        // The new width is the 1-pixel section in twips plus 30. With 15 twips per pixel that is
        // 45 twips, or 3 pixels.
        h->resizeSection(colIndex, px(1));
        const int width = h->sectionSize(colIndex) * kTwipsPerPixel + 30;
        h->resizeSection(colIndex, px(width));
        m_widthTwips[size_t(colIndex)] = width;
        m_inSetColumns = false;
        // The current cell moves onto the reopened column in the same row, if there are rows.
        const int row = grd->currentIndex().isValid() ? grd->currentIndex().row() : 0;
        if (dat->rowCount() > 0) {
            m_syncing = true;
            grd->selectionModel()->setCurrentIndex(dat->index(row, colIndex), QItemSelectionModel::NoUpdate);
            m_syncing = false;
        }
        return;
    }
    // Any other resize by the user is stored in twips.
    m_widthTwips[size_t(colIndex)] = h->sectionSize(colIndex) * kTwipsPerPixel;
}

int frmAuswertung::fSelStartCol() const
{
    // A column counts as selected only when one selection range spans every row, from 0 to
    // rowCount - 1, and the leftmost such range wins. With no rows, the columns chosen through the
    // header are used; -1 means none.
    int first = -1;
    const int rows = dat->rowCount();
    if (rows <= 0)
        return m_emptySelFirst;
    for (const QItemSelectionRange &r : grd->selectionModel()->selection()) {
        if (r.top() == 0 && r.bottom() == rows - 1 && (first < 0 || r.left() < first))
            first = r.left();
    }
    return first;
}

int frmAuswertung::fSelEndCol() const
{
    int last = -1;
    const int rows = dat->rowCount();
    if (rows <= 0)
        return m_emptySelLast;
    for (const QItemSelectionRange &r : grd->selectionModel()->selection()) {
        // The same rule as fSelStartCol, taking the rightmost edge of full-height ranges.
        if (r.top() == 0 && r.bottom() == rows - 1 && r.right() > last)
            last = r.right();
    }
    return last;
}

void frmAuswertung::uSetColSelection(int first, int last)
{
    grd->selectionModel()->clearSelection();
    m_emptySelFirst = m_emptySelLast = -1;
    // A negative first only clears. Without rows the pair is stored in order, e.g. (4, 2) gives
    // columns 2 to 4, for fSelStartCol and fSelEndCol to read.
    if (first < 0)
        return;
    if (dat->rowCount() == 0) {
        m_emptySelFirst = std::min(first, last);
        m_emptySelLast = std::max(first, last);
        return;
    }
    // With rows, the block from row 0 to the last row covers columns first to last.
    grd->selectionModel()->select(QItemSelection(dat->index(0, first), dat->index(dat->rowCount() - 1, last)),
                                  QItemSelectionModel::Select);
}

void frmAuswertung::uClearColSelection()
{
    grd->selectionModel()->clearSelection();
    m_emptySelFirst = m_emptySelLast = -1;
}

// ---- actions ----------------------------------------------------------------------------------

bool frmAuswertung::uTbarSymb_MOVE_FIRST_Pressed()
{
    // With no records there is nothing to move, and the action still counts as handled.
    if (rs.recordCount() == 0)
        return true;
    rs.moveFirst();
    uShowCurrentRow();
    return true;
}

bool frmAuswertung::uTbarSymb_MOVE_LAST_Pressed()
{
    if (rs.recordCount() == 0)
        return true;
    rs.moveLast();
    uShowCurrentRow();
    return true;
}

bool frmAuswertung::uTbarSymb_PRINT_PREVIEW_Pressed()
{
    ReportError error;
    return fShowReport(rs, sFields, &error);
}

bool frmAuswertung::uTbarSymb_PRINT_Pressed()
{
    ReportError error;
    return fPrintReport(rs, sFields, &error);
}

bool frmAuswertung::uTbarSymb_EXPORT_Pressed()
{
    ReportError error;
    // A failed export is reported, but the action still counts as handled.
    if (!fExportReport(rs, sFields, &error, this))
        uExportFailed(error);
    return true;
}

void frmAuswertung::uExportFailed(const ReportError &error)
{
    if (error.number == 20545)   // the user cancelled the export
        return;
    // The error is made current for the message and cleared after it.
    uSetCurrentError(error.number, error.description);
    fMsgBox(QStringLiteral("50400"), vbCritical, QStringLiteral("50401"), QVariant(), QVariant(), true);
    uClearCurrentError();
}

bool frmAuswertung::uTbarSymb_SEARCH_Pressed()
{
    // Search moves rs. The callbacks bring the grid's current cell to rs's row, and the second one
    // also to the column found.
    uShowSearch(rs, [this]() { uShowCurrentRow(); }, [this](int column) { uShowCurrentRow(column); });
    return true;
}

bool frmAuswertung::uTbarSymb_FILTER_DEF_Pressed()
{
    return uApplyDefFilter(fShowDefFilter(gdbEval, sFilter, sFields));
}

bool frmAuswertung::uApplyDefFilter(const DefFilterAnswer &answer)
{
    // Cancel keeps filter, fields and grid as they were.
    if (answer.fCancel) {
        QCoreApplication::processEvents();
        return true;
    }
    // The new texts replace the old ones before the query. If the query is refused or fails, they
    // stay set while the grid keeps the last run.
    sFilter = answer.sFilter;
    sFields = answer.sFields;
    QCoreApplication::processEvents();
    bool ok = false;
    {
        // The wait form closes at the end of this block, before the last processEvents.
        WaitForm wait;
        ok = uSetQuerySQLText();
        if (ok)
            fModified = true;
    }
    QCoreApplication::processEvents();
    return ok;
}

void frmAuswertung::Form_KeyDown(int keyCode, int shift)
{
    // Only key 65 (A) with shift 6, i.e. Ctrl (2) plus Alt (4) as keyPressEvent builds it.
    if (keyCode != 65 || shift != 6)
        return;
    // The wait form and hourglass show even when rs is closed; both go away on return, the
    // hourglass first.
    WaitForm wait(fGetText(1330));
    Hourglass hourglass(this);
    if (!rs.isOpen())
        return;
    // The model reads again without translateEvaluation checking the texts a second time.
    dat->requery();
    uShowCurrentRow();
}

void frmAuswertung::keyPressEvent(QKeyEvent *event)
{
    // Shift bits: Shift is 1, Ctrl is 2 and Alt is 4.
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier)
        shift |= 1;
    if (event->modifiers() & Qt::ControlModifier)
        shift |= 2;
    if (event->modifiers() & Qt::AltModifier)
        shift |= 4;
    if (event->key() == Qt::Key_A && shift == 6) {
        Form_KeyDown(65, shift);
        return;
    }
    if (event->key() == Qt::Key_F1 && shift == 0) {
        uShowHelp();
        return;
    }
    AuswView::keyPressEvent(event);
}

bool frmAuswertung::eventFilter(QObject *watched, QEvent *event)
{
    // The view sees key presses before its grid does.
    if (watched == grd && event->type() == QEvent::KeyPress) {
        // Only Shift, Ctrl and Alt are compared; other modifiers are masked off.
        auto *k = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers m = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (k->key() == Qt::Key_A && m == (Qt::ControlModifier | Qt::AltModifier)) {
            Form_KeyDown(65, 6);
            return true;
        }
        if (k->key() == Qt::Key_F1 && m == Qt::NoModifier) {
            uShowHelp();
            return true;
        }
    }
    return AuswView::eventFilter(watched, event);
}

void frmAuswertung::uShowHelp()
{
    AuswMainWindow *m = fMainWindow();
    if (!m)
        return;
    uShowHelpTopic(m->hHelp(), iHelpContextID);
}

// ---- sorting ------------------------------------------------------------------------------------

bool frmAuswertung::uTbarSymb_SORT_AKT_ATOZ_Pressed()
{
    return fQuickSort(QStringLiteral(" ASC"));
}

bool frmAuswertung::uTbarSymb_SORT_AKT_ZTOA_Pressed()
{
    return fQuickSort(QStringLiteral(" DESC"));
}

bool frmAuswertung::fQuickSort(const QString &direction)
{
    int first = fSelStartCol();
    int last = fSelEndCol();
    // With no full column selected, a message asks for one when the grid lacks focus. Inside the
    // grid, its current column (or 0) is used alone.
    if (first < 0) {
        if (focusWidget() != grd) {
            fMsgBox(QStringLiteral("50450"), vbInformation, QStringLiteral("50451"));
            return true;
        }
        grd->setFocus();
        first = last = grd->currentIndex().isValid() ? grd->currentIndex().column() : 0;
    }
    // At most three adjacent columns, i.e. 0 to 2 apart. E.g. columns 1 to 3 with " ASC" give
    // "AccessMode ASC, CodeCardID ASC, User ASC, " followed by the standard sort.
    if (last - first >= 3) {
        fMsgBox(QStringLiteral("50460"), vbInformation, QStringLiteral("50461"));
        uClearColSelection();
        return true;
    }
    QStringList keys;
    for (int c = first; c <= last; ++c)
        keys << QLatin1String(kFieldNames[c]) + direction;
    sSort = keys.join(QStringLiteral(", ")) + QStringLiteral(", ") + QLatin1String(std_filter::kStandardSort);
    // A refused or failed sort keeps the selection and fModified, but sSort keeps the new text.
    if (!uSetQuerySQLText())
        return false;
    fModified = true;
    uClearColSelection();
    return true;
}

bool frmAuswertung::uTbarSymb_SORT_Pressed()
{
    QString result;
    {
        // The dialog lives in a block so it is destroyed before the query runs.
        frmSort dlg(fMainWindow() ? fMainWindow()->form() : this);
        dlg.sSortOrder = sSort;
        uShowModal(dlg);
        if (dlg.fCancel)
            return true;
        result = dlg.sSortOrder;
    }
    // The dialog's answer, empty or not, is always followed by the standard sort.
    sSort = result;
    if (!sSort.isEmpty())
        sSort += QStringLiteral(", ");
    sSort += QLatin1String(std_filter::kStandardSort);
    if (!uSetQuerySQLText())
        return false;
    fModified = true;
    return true;
}

// ---- user-defined evaluations ----------------------------------------------------------------------

qint32 frmAuswertung::fTagEvalNr() const
{
    // Tag is the tree key. A key without the prefix, or with no number after it, gives 0.
    if (!Tag.startsWith(kUserKeyPrefix))
        return 0;
    bool ok = false;
    const qint32 n = Tag.mid(kUserKeyPrefix.size()).toInt(&ok);
    return ok ? n : 0;
}

bool frmAuswertung::fFindUserDefEvalByNr(qint32 nr)
{
    if (!rsUserDefEvals.isValid())
        return false;
    // On success rsUserDefEvals stands on the row found, which textOf then reads.
    return rsUserDefEvals.findFirst(QStringLiteral("LowLevelNumber"), nr);
}

bool frmAuswertung::fFindUserDefEvalByName(const QString &name)
{
    if (!rsUserDefEvals.isValid())
        return false;
    return rsUserDefEvals.findFirst([&name](const kape::db::RecordSet &r) {
        // Names are compared with compareGerman, and 0 means equal under that comparison.
        return kape::db::compareGerman(textOf(r, "UserDefEvalName"), name) == 0;
    });
}

void frmAuswertung::uLoadUserDefEval()
{
    // m_proposalNr remembers the row whose name the save dialog proposes.
    if (fFindUserDefEvalByNr(lUserDefEvalNr)) {
        sSort = textOf(rsUserDefEvals, "Sort");
        sFields = textOf(rsUserDefEvals, "Fields");
        sFilter = textOf(rsUserDefEvals, "Filter");
        m_proposalNr = lUserDefEvalNr;
        return;
    }
    // The number has no row. The view falls back to all fields, no filter and date order, and
    // deleting is disabled.
    fMsgBox(QStringLiteral("50390, 50391"), vbInformation, QStringLiteral("50392"));
    if (AuswMainWindow *m = fMainWindow())
        m->tbarSymb()->uSetEnabled(QStringLiteral("FILTER_DELETE"), false);
    sSort = QStringLiteral("DATE_TIME ASC");
    sFields = QString::fromLatin1(std_filter::kAllFields);
    sFilter.clear();
    m_proposalNr = 0;
}

int frmAuswertung::fGetFreeUserDefEvalNr(const kape::db::RecordSet &rsDefs) const
{
    if (!rsDefs.isValid())
        return 1;
    kape::db::RecordSet c = rsDefs.clone();
    const QString prefix = sBaseName + QLatin1Char(' ');
    // If no name starts with "<base> ", 1 is returned at once. Otherwise it is the first n from 1
    // to 1000 whose "<base> n" is not taken; e.g. with "<base> 1" and "<base> 3" taken, 2. If all
    // 1000 are taken, the result is 0.
    const bool any = c.findFirst([&prefix](const kape::db::RecordSet &r) {
        const QString name = textOf(r, "UserDefEvalName");
        return name.size() >= prefix.size() && kape::db::compareGerman(name.left(prefix.size()), prefix) == 0;
    });
    if (!any)
        return 1;
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = prefix + QString::number(n);
        const bool taken = c.findFirst([&candidate](const kape::db::RecordSet &r) {
            return kape::db::compareGerman(textOf(r, "UserDefEvalName"), candidate) == 0;
        });
        if (!taken)
            return n;
    }
    return 0;
}

bool frmAuswertung::uTbarSymb_FILTER_SAVE_Pressed(const QVariant &vChange)
{
    // No argument counts as change: the new or overwritten node is then selected in the tree.
    const bool change = !vChange.isValid() || vChange.toBool();
    AuswMainWindow *main = fMainWindow();
    QWidget *owner = main ? main->form() : this;
    // The name proposed: the shown (or last saved) evaluation's, else the
    // default name.
    QString proposal;
    // The stored name is proposed only for a user-defined view with a known row; otherwise the
    // next free default name.
    if (lUserDefEvalNr != 0 && m_proposalNr != 0 && fFindUserDefEvalByNr(m_proposalNr))
        proposal = textOf(rsUserDefEvals, "UserDefEvalName");
    else
        proposal = sBaseName + QLatin1Char(' ') + QString::number(fGetFreeUserDefEvalNr(rsUserDefEvals));
    QPoint pos;
    bool again = false;
    for (;;) {
        QString name;
        {
            frmSaveFilter dlg(owner);
            dlg.txt->setText(proposal);
            dlg.txt->selectAll();
            // After a refused overwrite, the dialog reopens at its last position, set up again by
            // Form_Load, with the name just typed.
            if (again) {
                dlg.Form_Load();
                dlg.move(pos);
            }
            uShowModal(dlg);
            if (dlg.fCancel)
                return true;
            name = dlg.txt->text();
            pos = dlg.pos();
        }
        // fModified is cleared once a name is given, before the row is written, so a failure below
        // leaves it cleared.
        fModified = false;
        // The table is read again before the name lookup.
        if (!rsUserDefEvals.isValid() || !rsUserDefEvals.requery())
            return false;
        // Empty texts are stored as emptyText() rather than as an empty string.
        const QVariantMap texts{{QStringLiteral("Filter"), sFilter.isEmpty() ? QVariant(emptyText()) : QVariant(sFilter)},
                                {QStringLiteral("Sort"), sSort.isEmpty() ? QVariant(emptyText()) : QVariant(sSort)},
                                {QStringLiteral("Fields"), sFields.isEmpty() ? QVariant(emptyText()) : QVariant(sFields)}};
        if (!fFindUserDefEvalByName(name)) {
            // A new name: a new evaluation and its node.
            QVariantMap row = texts;
            row.insert(QStringLiteral("UserDefEvalName"), name);
            const std::optional<qint64> nr = gdbEval.insertRow(QStringLiteral("UserDefEvals"), row);
            if (!nr)
                return false;
            rsUserDefEvals.requery();
            // The new row becomes current and is the proposal for later saves.
            fFindUserDefEvalByNr(qint32(*nr));
            m_proposalNr = qint32(*nr);
            // Without a main window there is no tree node to add.
            if (!main)
                return true;
            const QString key = kUserKeyPrefix + QString::number(*nr);
            main->treeView()->fAddNode(QStringLiteral("EVAL_USR"), key, name, 3, 3, 3, QVariant::fromValue(qint32(*nr)));
            if (change) {
                main->treeView()->fSelectNode(key);
                main->uAktForTreeViewClick();
            }
            return true;
        }
        const qint32 found = rsUserDefEvals.value(QStringLiteral("LowLevelNumber")).toInt();
        // The name belongs to the evaluation the view shows (by its tree key), so its row is
        // overwritten without asking.
        if (found == fTagEvalNr() && found != 0) {
            // The shown evaluation's own row.
            if (gdbEval.updateRows(QStringLiteral("UserDefEvals"), texts, {{QStringLiteral("LowLevelNumber"), found}}) < 0)
                return false;
            rsUserDefEvals.requery();
            fFindUserDefEvalByNr(found);
            m_proposalNr = found;
            return true;
        }
        // Another evaluation's name.
        if (fMsgBox(QStringLiteral("50420, 50421"), vbQuestion + vbYesNoCancel, QStringLiteral("50422")) == vbYes) {
            if (gdbEval.updateRows(QStringLiteral("UserDefEvals"), texts, {{QStringLiteral("LowLevelNumber"), found}}) < 0)
                return false;
            rsUserDefEvals.requery();
            fFindUserDefEvalByNr(found);
            m_proposalNr = found;
            if (change && main) {
                const QString key = kUserKeyPrefix + QString::number(found);
                main->treeView()->fSelectNode(key);
                Tag = key;
            }
            return true;
        }
        // No or Cancel: the dialog opens again with the name entered.
        proposal = name;
        again = true;
    }
}

bool frmAuswertung::uTbarSymb_FILTER_DELETE_Pressed()
{
    const qint32 nr = fTagEvalNr();
    // Only the evaluation the view shows, and only when its row is there.
    if (nr == 0 || !fFindUserDefEvalByNr(nr))
        return true;
    if (fMsgBox(QStringLiteral("50410"), vbQuestion + vbYesNoCancel, QStringLiteral("50411")) != vbYes)
        return true;
    // A result below 0 means failure, and the tree is left unchanged.
    if (gdbEval.deleteRows(QStringLiteral("UserDefEvals"), {{QStringLiteral("LowLevelNumber"), nr}}) < 0)
        return false;
    rsUserDefEvals.requery();
    m_proposalNr = 0;
    AuswMainWindow *main = fMainWindow();
    if (!main)
        return true;
    // The key is copied first. The standard node is selected before the deleted node is removed,
    // then the main window acts on the new selection.
    const QString key = Tag;
    main->treeView()->fSelectNode(QStringLiteral("EVAL_STD_ALL"));
    main->treeView()->fRemoveNodeByKey(key);
    main->uAktForTreeViewClick();
    return true;
}
