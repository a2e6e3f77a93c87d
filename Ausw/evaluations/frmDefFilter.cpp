/*
 * A modal dialog that turns an evaluation's condition and field list into controls and back. The
 * constructor builds one tab per filter column (the date column gets options and two date pickers
 * instead of criterion rows) and then runs Form_Load, which reads the passed texts into a
 * FilterDialogState through kape::ausw::uShowFilter and sets the controls from it. Every control
 * change rebuilds the summary in txtFD (uSetFilterText). OK reads the controls back through fState
 * into sShowFields and sWhere, and fCancel tells the caller which way the dialog closed.
 * fFilterDescription gives a where text a one-line description in the same words.
 */
#include "Ausw/evaluations/frmDefFilter.h"

#include "Ausw/evaluations/EvalText.h"
#include "Ausw/evaluations/FilterValueLists.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/HTMLHelp.h"
#include "shared/Language.h"
#include "shared/MsgBox.h"
#include "shared/Paths.h"
#include "shared/frmWait.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kape::ausw;

namespace {

// The six columns with two criterion rows, each an operator combo and a value combo; Date_Time is
// absent because its Column has no combos, so loops over this array never touch them.
constexpr FilterColumn kCriterionColumns[] = {FilterColumn::InterfaceNr, FilterColumn::AccessMode,
                                              FilterColumn::CodeCardID,  FilterColumn::User,
                                              FilterColumn::Von,         FilterColumn::Status};

// The key under which a column's value list is fetched (uSetComboDataTexte) and looked up
// (fFilterDescription); only criterion columns reach it, and any other column gets an empty key.
const char *valueKey(FilterColumn c)
{
    switch (c) {
    case FilterColumn::InterfaceNr: return "INTNR";
    case FilterColumn::AccessMode: return "ZGART";
    case FilterColumn::CodeCardID: return "ZKCODE";
    case FilterColumn::User: return "USER";
    case FilterColumn::Von: return "FROM";
    case FilterColumn::Status: return "STATUS";
    default: return "";
    }
}

void setTag(QWidget *w, int nr)
{
    w->setProperty("tag", nr);
}

// The summary kept in m_summary uses CR LF line ends; only the copy shown in txtFD is turned to
// plain newlines.
QString crlf()
{
    return QStringLiteral("\r\n");
}

// The pickers and the summary show a day as the grid writes dates, without
// the time.
QString dayFormat()
{
    // Example: a format ending in " HH:mm:ss" loses exactly that suffix; a format without it is
    // kept whole.
    QString f = kape::ausw::fEvalDateFormat();
    const QString time = QStringLiteral(" HH:mm:ss");
    if (f.endsWith(time))
        f.chop(time.size());
    return f;
}

QString dayText(const QDate &d)
{
    return kape::ausw::fEvalLocale().toString(d, dayFormat());
}

// A date picker that keeps a typed day its month does not have (31.02.) as
// typed: the editor would make the month's last day of it on the way, and
// the user would get another day than the one typed.  The check at the end
// of the typing (fTypedDateOk) refuses it with a message.
class DatePicker : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // The base validator may rewrite the text (for example 31.02.2026 into another February day);
    // when it did and the typed day cannot exist, the typed text is put back and Intermediate
    // keeps the editor from accepting or fixing it.
    QValidator::State validate(QString &input, int &pos) const override
    {
        const QString typed = input;
        const QValidator::State state = QDateEdit::validate(input, pos);
        if (input != typed && hasImpossibleDay(typed)) {
            input = typed;
            return QValidator::Intermediate;
        }
        return state;
    }

private:
    // Day and month typed whole, and the month has no such day in any year
    // (a 29 February waits for its year, which the editor looks after).
    bool hasImpossibleDay(const QString &text) const
    {
        // The order in which day, month and year first appear in the display format; "dd.MM.yyyy"
        // gives d, M, y.
        QList<QChar> order;
        for (QChar c : displayFormat()) {
            if ((c == u'd' || c == u'M' || c == u'y') && !order.contains(c))
                order << c;
        }
        // Example: "31.02.2026" splits into "31", "02", "2026".
        const QStringList parts = text.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
        // A half-typed date, or a format without all three parts, is not judged here.
        if (order.size() != 3 || parts.size() != 3)
            return false;
        int day = 0, month = 0;
        // Only a two-digit day or month counts, so a single typed "3" does not yet mark the day
        // impossible.
        for (int k = 0; k < 3; ++k) {
            if (order[k] == u'd' && parts[k].size() == 2)
                day = parts[k].toInt();
            else if (order[k] == u'M' && parts[k].size() == 2)
                month = parts[k].toInt();
        }
        if (day < 1 || month < 1 || month > 12)
            return false;
        // The year 2000 is a leap year, so February allows 29: 30.02 and 31.02 are refused here,
        // while 29.02 is left to the year check. Example: month 04 has 30 days, so day 31 returns
        // true.
        return day > QDate(2000, month, 1).daysInMonth();
    }
};

} // namespace

// Indexed by the column's int value, so the array's order has to follow FilterColumn's order; the
// names build the widgets' object names such as "tab_IntNr".
QString frmDefFilter::fPrefix(FilterColumn c)
{
    static const char *names[] = {"IntNr", "ZGArt", "ZKCode", "User", "From", "DateTime", "Status"};
    return QString::fromLatin1(names[int(c)]);
}

// Every control must exist before Form_Load at the end, which sets texts, fills the combos and
// loads the passed texts into them.
frmDefFilter::frmDefFilter(kape::db::Database &gdbEval, const QString &sFilter, const QString &sFields,
                           QWidget *over)
    : QDialog(over), m_db(gdbEval), m_filter(sFilter), m_fields(sFields)
{
    setObjectName(QStringLiteral("frmDefFilter"));
    setTag(this, 2200);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    tabFilter = new QTabWidget(this);
    tabFilter->setObjectName(QStringLiteral("tabFilter"));
    // Tab index equals the column's int value; Form_Load's setTabText(i, 2201 + i) and the loops
    // over col[] rely on that.
    for (int i = 0; i < kFilterColumns; ++i) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("tab_") + fPrefix(FilterColumn(i)));
        tabFilter->addTab(page, filterFieldName(FilterColumn(i)));
        if (FilterColumn(i) == FilterColumn::Date_Time)
            buildDateColumn(page);
        else
            buildColumn(FilterColumn(i), page);
    }

    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    setTag(lbl, 2215);
    txtFD = new QPlainTextEdit(this);
    txtFD->setObjectName(QStringLiteral("txtFD"));
    txtFD->setReadOnly(true);
    txtFD->setMinimumHeight(130);
    // The summary only displays; eventFilter hands its focus on.
    txtFD->installEventFilter(this);
    lbl->setBuddy(txtFD);

    // Text numbers of the three buttons: cmd[0] is OK, cmd[1] Cancel, cmd[2] Help in cmd_Click.
    const int tags[3] = {2212, 2213, 2214};
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < 3; ++i) {
        cmd[i] = new QPushButton(this);
        cmd[i]->setObjectName(QStringLiteral("cmd_%1").arg(i));
        // Only cmd[0] is the default button; the others never become default by taking the focus.
        cmd[i]->setAutoDefault(false);
        setTag(cmd[i], tags[i]);
        connect(cmd[i], &QPushButton::clicked, this, [this, i]() { cmd_Click(i); });
        buttons->addWidget(cmd[i]);
    }
    cmd[0]->setDefault(true);

    auto *top = new QVBoxLayout(this);
    top->addWidget(tabFilter);
    top->addWidget(lbl);
    top->addWidget(txtFD, 1);
    top->addLayout(buttons);

    // Ctrl+Tab and Ctrl+Shift+Tab change the page wherever the focus is (a
    // value list would take the key for its search otherwise).
    const auto turn = [this](int step) {
        // Wraps around both ways: with 7 tabs, stepping -1 from tab 0 gives (0 - 1 + 7) % 7 = 6.
        const int n = tabFilter->count();
        if (n > 1)
            tabFilter->setCurrentIndex((tabFilter->currentIndex() + step + n) % n);
    };
    for (const QKeySequence &k : {QKeySequence(Qt::CTRL | Qt::Key_Tab)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, [turn] { turn(1); });
    // Shift+Tab can arrive as Backtab or as Tab, so both sequences go back one page.
    for (const QKeySequence &k : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, [turn] { turn(-1); });

    uSetHelpContextID(this, 36);
    Form_Load(over);
}

// A criterion page: a show check box, two rows of operator and value combos, and an and/or radio
// pair between the rows. Only Text columns get editable value combos, with NoInsert so typed text
// is not added to the list.
void frmDefFilter::buildColumn(FilterColumn c, QWidget *page)
{
    static const int showTags[] = {2220, 2221, 2222, 2223, 2224, 2225, 2226};
    const QString p = fPrefix(c);
    Column &k = col[int(c)];
    k.fra = new QGroupBox(page);
    k.fra->setObjectName(QStringLiteral("fra_") + p);
    setTag(k.fra, 2201 + int(c));
    k.chkShow = new QCheckBox(k.fra);
    k.chkShow->setObjectName(QStringLiteral("chk_%1_Show").arg(p));
    setTag(k.chkShow, showTags[int(c)]);
    const bool editable = filterKind(c) == FilterKind::Text;
    for (int i = 0; i < 2; ++i) {
        k.cmbKriterium[i] = new QComboBox(k.fra);
        k.cmbKriterium[i]->setObjectName(QStringLiteral("cmb_%1_Kriterium_%2").arg(p).arg(i));
        k.cmbKriterium[i]->setMinimumWidth(200);
        k.cmbText[i] = new QComboBox(k.fra);
        k.cmbText[i]->setObjectName(QStringLiteral("cmb_%1_Text_%2").arg(p).arg(i));
        k.cmbText[i]->setMinimumWidth(240);
        if (editable) {
            k.cmbText[i]->setEditable(true);
            k.cmbText[i]->setInsertPolicy(QComboBox::NoInsert);
        }
    }
    // The button group (ids 0 and 1) makes the pair exclusive per column; optUndOder[0] starts
    // checked, which fState reads as conj 0.
    k.grpUndOder = new QButtonGroup(this);
    auto *undOder = new QWidget(k.fra);
    auto *undOderLayout = new QHBoxLayout(undOder);
    undOderLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        k.optUndOder[i] = new QRadioButton(undOder);
        k.optUndOder[i]->setObjectName(QStringLiteral("opt_%1_UndOder_%2").arg(p).arg(i));
        setTag(k.optUndOder[i], 2210 + i);
        k.grpUndOder->addButton(k.optUndOder[i], i);
        undOderLayout->addWidget(k.optUndOder[i]);
    }
    undOderLayout->addStretch();
    k.optUndOder[0]->setChecked(true);

    auto *grid = new QGridLayout(k.fra);
    grid->addWidget(k.chkShow, 0, 0, 1, 2);
    grid->addWidget(k.cmbKriterium[0], 1, 0);
    grid->addWidget(k.cmbText[0], 1, 1);
    grid->addWidget(undOder, 2, 0, 1, 2);
    grid->addWidget(k.cmbKriterium[1], 3, 0);
    grid->addWidget(k.cmbText[1], 3, 1);
    grid->setRowStretch(4, 1);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(k.fra);

    connect(k.chkShow, &QCheckBox::toggled, this, [this]() { uSetFilterText(); });
    for (int i = 0; i < 2; ++i) {
        // A new operator also enables or disables the row's value combo and the and/or pair
        // (cmb_Kriterium_Click); this runs during loading too, only the summary waits.
        connect(k.cmbKriterium[i], &QComboBox::currentIndexChanged, this,
                [this, c, i]() { cmb_Kriterium_Click(c, i); });
        // Picking (Click) and, in the editable combos, typing (Change).
        connect(k.cmbText[i], &QComboBox::currentTextChanged, this, [this]() { uSetFilterText(); });
        // Both radios send toggled; only the one turning on rebuilds the summary, so one switch
        // rebuilds it once.
        connect(k.optUndOder[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                uSetFilterText();
        });
    }
}

// Four exclusive date options (index 0 to 3, as DateOption reads them); only option 3 enables the
// two pickers, whose accepted dates live in dDateFrom and dDateTo.
void frmDefFilter::buildDateColumn(QWidget *page)
{
    Column &k = col[int(FilterColumn::Date_Time)];
    k.fra = new QGroupBox(page);
    k.fra->setObjectName(QStringLiteral("fra_DateTime"));
    setTag(k.fra, 2206);
    k.chkShow = new QCheckBox(k.fra);
    k.chkShow->setObjectName(QStringLiteral("chk_DateTime_Show"));
    setTag(k.chkShow, 2225);
    auto *grid = new QGridLayout(k.fra);
    grid->addWidget(k.chkShow, 0, 0, 1, 3);
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        opt_DateTime[i] = new QRadioButton(k.fra);
        opt_DateTime[i]->setObjectName(QStringLiteral("opt_DateTime_%1").arg(i));
        setTag(opt_DateTime[i], 2230 + i);
        group->addButton(opt_DateTime[i], i);
        grid->addWidget(opt_DateTime[i], 1 + i, 0, 1, 3);
        connect(opt_DateTime[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                opt_DateTime_Click();
        });
    }
    for (int i = 0; i < 2; ++i) {
        lbl_DateTime[i] = new QLabel(k.fra);
        lbl_DateTime[i]->setObjectName(QStringLiteral("lbl_DateTime_%1").arg(i));
        setTag(lbl_DateTime[i], 2234 + i);
        dtp_DateTime[i] = new DatePicker(k.fra);
        dtp_DateTime[i]->setObjectName(QStringLiteral("dtp_DateTime_%1").arg(i));
        dtp_DateTime[i]->setCalendarPopup(true);
        dtp_DateTime[i]->setDisplayFormat(dayFormat());
        // A typed date counts once it is complete (Enter or leaving the
        // field), and goes through the checks a picked one does.
        dtp_DateTime[i]->setKeyboardTracking(false);
        dtp_DateTime[i]->installEventFilter(this);
        lbl_DateTime[i]->setBuddy(dtp_DateTime[i]);
        grid->addWidget(lbl_DateTime[i], 5 + i, 1);
        grid->addWidget(dtp_DateTime[i], 5 + i, 2);
        connect(dtp_DateTime[i], &QDateEdit::dateChanged, this, [this, i]() {
            // uSetPicker raises this flag, so a date the dialog sets itself is neither checked
            // again nor passed back through dtp_DateTime_Change.
            if (m_settingPicker)
                return;
            // While the user types, the editor takes each finished part
            // (the day before the month is typed): the date counts once the
            // typing is done (fTypedDateOk).  A change from elsewhere (the
            // calendar) is a pick.
            if (m_typing[i]) {
                if (dtp_DateTime[i]->hasFocus())
                    return;
                // The focus is elsewhere (the calendar popup), so the typing is over and the
                // change counts as a pick.
                m_typing[i] = false;
            }
            dtp_DateTime_Change(i);
        });
    }
    grid->setColumnMinimumWidth(0, 24);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(7, 1);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(k.fra);
    connect(k.chkShow, &QCheckBox::toggled, this, [this]() { uSetFilterText(); });
}

// ---- load ---------------------------------------------------------------------

void frmDefFilter::Form_Load(QWidget *over)
{
    // fLoading stops uSetFilterText while the combos are filled and the stored texts are loaded,
    // which fire many change signals; the summary is built once afterwards.
    uShowWait(true);
    uSetFormTexts(this);
    for (int i = 0; i < kFilterColumns; ++i)
        tabFilter->setTabText(i, fGetText(2201 + i));
    fLoading = true;
    // Wide enough for every tab.
    tabFilter->setMinimumWidth(tabFilter->tabBar()->sizeHint().width() + 12);
    adjustSize();
    // Centred over the given widget only when there is one.
    if (over)
        uCenterForm(this, over);
    tabFilter->setCurrentIndex(0);
    uInitCombos();
    uInitDateTime();
    // The passed texts are the starting point; only uMakeFilter on OK overwrites them.
    sWhere = m_filter;
    sShowFields = m_fields;
    uShowFilter();
    fLoading = false;
    uSetFilterText();
    if (!fHelpAvailable())
        cmd[2]->setEnabled(false);
    uShowWait(false);
}

// Entry 0 is empty and means no condition, so a combo's index is the operator number: op n shows
// text first + n - 1, as fFilterDescription's opText reads it. Number columns get 6 operators,
// Text columns 8, Values columns 2, the date kind none.
void frmDefFilter::uSetKriteriumCombo(QComboBox *cmb, FilterKind kind)
{
    cmb->addItem(QString());
    switch (kind) {
    case FilterKind::Number:
        for (int n = 2270; n <= 2275; ++n)
            cmb->addItem(fGetText(n));
        break;
    case FilterKind::Text:
        for (int n = 2280; n <= 2287; ++n)
            cmb->addItem(fGetText(n));
        break;
    case FilterKind::Values:
        cmb->addItem(fGetText(2290));
        cmb->addItem(fGetText(2291));
        break;
    case FilterKind::Date: break;
    }
    cmb->setCurrentIndex(0);
}

// One read per list key and opening, counted in m_queries; both rows of a column share the cached
// list.
const QStringList &frmDefFilter::fValueList(const QString &sType)
{
    auto it = m_lists.find(sType);
    if (it != m_lists.end())
        return *it;
    // Read once per opening; every error is ignored (the list keeps what was
    // read).
    ++m_queries[sType];
    return m_lists[sType] = readValueList(m_db, sType);
}

// Value combos get no empty entry, so for Values columns the index is the position in the fixed
// list, which fFilterDescription looks up. An unknown key or an empty list leaves the combo as it
// is.
void frmDefFilter::uSetComboDataTexte(QComboBox *cmb, const QString &sType)
{
    if (!cmb)
        return;
    QStringList entries;
    if (isDatabaseValueList(sType))
        entries = fValueList(sType);
    else if (sType == QLatin1String("ZGART") || sType == QLatin1String("STATUS"))
        entries = fixedValueList(sType);
    else
        return;
    if (entries.isEmpty())
        return;
    cmb->addItems(entries);
    cmb->setCurrentIndex(0);
}

// Operator combos are filled first, then the value lists.
void frmDefFilter::uInitCombos()
{
    for (FilterColumn c : kCriterionColumns) {
        for (int i = 0; i < 2; ++i)
            uSetKriteriumCombo(col[int(c)].cmbKriterium[i], filterKind(c));
    }
    for (FilterColumn c : kCriterionColumns) {
        for (int i = 0; i < 2; ++i)
            uSetComboDataTexte(col[int(c)].cmbText[i], QLatin1String(valueKey(c)));
    }
}

void frmDefFilter::uSetPicker(int index, const QDate &d)
{
    m_settingPicker = true;
    dtp_DateTime[index]->setDate(d);
    m_settingPicker = false;
}

// Both pickers start at today; dDateToEnd is kept one day after dDateTo wherever dDateTo is
// accepted (To 10.03 gives 11.03).
void frmDefFilter::uInitDateTime()
{
    opt_DateTime[0]->setChecked(true);
    opt_DateTime_Click();
    lbl_DateTime[0]->setEnabled(false);
    lbl_DateTime[1]->setEnabled(false);
    const QDate today = QDate::currentDate();
    dDateFrom = today;
    uSetPicker(0, dDateFrom);
    dDateTo = today;
    dDateToEnd = today.addDays(1);
    uSetPicker(1, dDateTo);
}

// Starts from the controls' current state (fState), so the parser writes the stored texts over
// today's dates and the value lists read at load, and the result is written back into the
// controls.
void frmDefFilter::uShowFilter()
{
    FilterDialogState st = fState();
    kape::ausw::uShowFilter(st, sShowFields, sWhere);
    for (int i = 0; i < kFilterColumns; ++i)
        col[i].chkShow->setChecked(st.col[i].show);
    auto apply = [&](FilterColumn c) {
        Column &k = col[int(c)];
        const FilterColumnState &s = st[c];
        if (filterKind(c) == FilterKind::Number) {
            // A stored number that no event has now joins the list.
            QStringList items;
            for (int j = 0; j < k.cmbText[0]->count(); ++j)
                items << k.cmbText[0]->itemText(j);
            // The parsed list may hold a stored number the database list lacks; both combos are
            // then refilled and keep their current text where the new list has it.
            if (items != s.valueList) {
                for (QComboBox *cmb : k.cmbText) {
                    const QString keep = cmb->currentText();
                    cmb->clear();
                    cmb->addItems(s.valueList);
                    // indexOf gives -1 for a text not in the new list, and index -1 leaves the
                    // combo with no selection.
                    cmb->setCurrentIndex(int(s.valueList.indexOf(keep)));
                }
            }
        }
        for (int i = 0; i < 2; ++i) {
            const FilterRowState &r = s.rows[i];
            // Setting the operator fires cmb_Kriterium_Click, which enables the value combo for op
            // greater than 0.
            k.cmbKriterium[i]->setCurrentIndex(r.op);
            switch (filterKind(c)) {
            case FilterKind::Number:
                // findText gives -1 for a value the list lacks, leaving no selection.
                if (r.op > 0 && !r.value.isEmpty())
                    k.cmbText[i]->setCurrentIndex(k.cmbText[i]->findText(r.value));
                break;
            case FilterKind::Text:
                k.cmbText[i]->setEditText(r.op > 0 ? r.value : QString());
                break;
            case FilterKind::Values:
                if (r.valueIndex >= 0)
                    k.cmbText[i]->setCurrentIndex(r.valueIndex);
                break;
            case FilterKind::Date: break;
            }
        }
        // conj 1 checks the second radio; any other value the first.
        k.optUndOder[s.conj == 1 ? 1 : 0]->setChecked(true);
    };
    for (FilterColumn c : {FilterColumn::InterfaceNr, FilterColumn::AccessMode, FilterColumn::CodeCardID,
                           FilterColumn::User, FilterColumn::Von})
        apply(c);
    // The pickers take the stored dates only for a span; otherwise they keep today from
    // uInitDateTime.
    opt_DateTime[int(st.dateOption)]->setChecked(true);
    if (st.dateOption == DateOption::Span) {
        dDateFrom = st.dateFrom;
        uSetPicker(0, dDateFrom);
        dDateTo = st.dateTo;
        dDateToEnd = dDateTo.addDays(1);
        uSetPicker(1, dDateTo);
    }
    apply(FilterColumn::Status);
}

// ---- the state and the texts ------------------------------------------------------

FilterDialogState frmDefFilter::fState() const
{
    // An unset operator combo (index -1) counts as op 0, no condition. Values columns carry the
    // selected index, the others the combo text; Number columns also carry their item list so a
    // stored number survives another round through uShowFilter.
    FilterDialogState st;
    for (int i = 0; i < kFilterColumns; ++i)
        st.col[i].show = col[i].chkShow->isChecked();
    for (FilterColumn c : kCriterionColumns) {
        const Column &k = col[int(c)];
        FilterColumnState &s = st[c];
        for (int i = 0; i < 2; ++i) {
            s.rows[i].op = std::max(0, k.cmbKriterium[i]->currentIndex());
            if (filterKind(c) == FilterKind::Values)
                s.rows[i].valueIndex = k.cmbText[i]->currentIndex();
            else
                s.rows[i].value = k.cmbText[i]->currentText();
        }
        s.conj = k.optUndOder[1]->isChecked() ? 1 : 0;
        if (filterKind(c) == FilterKind::Number) {
            for (int j = 0; j < k.cmbText[0]->count(); ++j)
                s.valueList << k.cmbText[0]->itemText(j);
        }
    }
    st.dateOption = DateOption::None;
    // The first checked option wins; with none checked the state stays None.
    for (int i = 0; i < 4; ++i) {
        if (opt_DateTime[i]->isChecked()) {
            st.dateOption = DateOption(i);
            break;
        }
    }
    // The accepted dates, not the pickers' texts, so a date still being typed is left out;
    // cmd_Click checks it before uMakeFilter.
    st.dateFrom = dDateFrom;
    st.dateTo = dDateTo;
    return st;
}

void frmDefFilter::uMakeFilter()
{
    // Fields and condition come from one snapshot of the controls.
    const FilterDialogState st = fState();
    sShowFields = fGetShowFields(st);
    sWhere = fGetWhereText(st);
}

QString kape::ausw::fFilterDescription(const QString &sWhere)
{
    if (sWhere.trimmed().isEmpty())
        return QString();
    FilterDialogState st;
    // The where text is parsed into a fresh default state; rows with op 0 or less are skipped
    // below. Example: a Number column with op 3 and value 5 in row 0 only gives its label (2252
    // onward), text 2272 and "5".
    uShowFilter(st, QString(), sWhere);
    static const int labels[] = {2252, 2253, 2254, 2255, 2256, 2257, 2258};
    QStringList parts;
    for (FilterColumn c : kCriterionColumns) {
        const FilterColumnState &s = st[c];
        const FilterKind kind = filterKind(c);
        const bool textColumn = kind == FilterKind::Text;
        auto opText = [&](int op) {
            // Op numbers start at 1, so op 3 of a Number column is text 2272, the same entry
            // uSetKriteriumCombo put at index 3.
            const int first = kind == FilterKind::Number ? 2270 : kind == FilterKind::Text ? 2280 : 2290;
            return fGetText(first + op - 1);
        };
        auto value = [&](const FilterRowState &r) {
            if (kind == FilterKind::Values) {
                const QStringList list = fixedValueList(QString::fromLatin1(valueKey(c)));
                // An index outside the fixed list gives an empty value.
                return r.valueIndex >= 0 && r.valueIndex < list.size() ? list.at(r.valueIndex) : QString();
            }
            return r.value.isEmpty() && textColumn ? QStringLiteral("\"\"") : r.value;
        };
        QString t;
        for (int i = 0; i < 2; ++i) {
            const FilterRowState &r = s.rows[i];
            if (r.op <= 0)
                continue;
            if (t.isEmpty())
                t = fGetText(labels[int(c)]) + QLatin1Char(' ');
            else
                t += QLatin1Char(' ') + fGetText(s.conj == 1 ? 2261 : 2260) + QLatin1Char(' ');
            t += opText(r.op) + QLatin1Char(' ') + value(r);
        }
        if (!t.isEmpty())
            parts << t.trimmed();
    }
    switch (st.dateOption) {
    case DateOption::None: break;
    case DateOption::LastMonth:
    case DateOption::CurrentMonth:
        // The month options use text 2230 + option, the same numbers the date radios carry as
        // tags, and 2233 is the span radio's.
        parts << fGetText(2257) + QLatin1Char(' ') + fGetText(2230 + int(st.dateOption));
        break;
    case DateOption::Span:
        parts << fGetText(2257) + QLatin1Char(' ') + fGetText(2233) + QLatin1Char(' ') + fGetText(2262)
                     + QLatin1Char(' ') + dayText(st.dateFrom) + QLatin1Char(' ') + fGetText(2263)
                     + QLatin1Char(' ') + dayText(st.dateTo);
        break;
    }
    // A condition the rules do not read is shown as it stands.
    if (parts.isEmpty())
        return sWhere.simplified();
    return parts.join(QStringLiteral("; "));
}

void frmDefFilter::uSetFilterText()
{
    // Suppressed while Form_Load fills the controls; it runs once at the end.
    if (fLoading)
        return;
    QStringList names;
    for (int i = 0; i < kFilterColumns; ++i) {
        if (col[i].chkShow->isChecked())
            names << fGetText(2201 + i);
    }
    // Header, the names of the shown columns, a blank line and the condition heading, then one
    // line per column that has a condition.
    QString t = fGetText(2250) + crlf() + names.join(QStringLiteral(", ")) + crlf() + crlf() + fGetText(2251)
        + crlf();
    static const int labels[] = {2252, 2253, 2254, 2255, 2256, 2257, 2258};
    for (int i = 0; i < kFilterColumns; ++i) {
        const FilterColumn c = FilterColumn(i);
        // The date column is handled first because its Column has no criterion combos to read.
        if (c == FilterColumn::Date_Time) {
            if (opt_DateTime[0]->isChecked())
                continue;
            if (opt_DateTime[1]->isChecked() || opt_DateTime[2]->isChecked()) {
                const int k = opt_DateTime[1]->isChecked() ? 1 : 2;
                t += fGetText(2257) + QLatin1Char(' ') + opt_DateTime[k]->text() + crlf();
            } else if (opt_DateTime[3]->isChecked()) {
                // The span line reads the pickers' dates as they show now, not the accepted
                // members.
                t += fGetText(2257) + QLatin1Char(' ') + opt_DateTime[3]->text() + QLatin1Char(' ')
                    + fGetText(2262) + QLatin1Char(' ') + dayText(dtp_DateTime[0]->date()) + QLatin1Char(' ')
                    + fGetText(2263) + QLatin1Char(' ') + dayText(dtp_DateTime[1]->date()) + crlf();
            }
            continue;
        }
        const Column &k = col[i];
        const QString label = fGetText(labels[i]);
        // A row counts when its operator combo is enabled and shows an operator; the empty entry 0
        // means no condition.
        auto active = [&](int r) { return k.cmbKriterium[r]->isEnabled() && !k.cmbKriterium[r]->currentText().isEmpty(); };
        // An empty text value is a condition too: it shows as empty quotes.
        const bool textColumn = c == FilterColumn::CodeCardID || c == FilterColumn::User || c == FilterColumn::Von;
        auto value = [&](int r) {
            const QString v = k.cmbText[r]->currentText();
            return v.isEmpty() && textColumn ? QStringLiteral("\"\"") : v;
        };
        // Example: only row 0 set gives "label op value" and a line end; only row 1 set gives the
        // label before row 1; both give "label op0 v0 and/or op1 v1" on one line.
        bool open = false;
        if (active(0)) {
            t += label + QLatin1Char(' ') + k.cmbKriterium[0]->currentText() + QLatin1Char(' ') + value(0);
            open = true;
        }
        if (active(1)) {
            if (open)
                t += QLatin1Char(' ') + fGetText(k.optUndOder[0]->isChecked() ? 2260 : 2261) + QLatin1Char(' ');
            else
                t += label + QLatin1Char(' ');
            t += k.cmbKriterium[1]->currentText() + QLatin1Char(' ') + value(1) + crlf();
            open = false;
        }
        if (open)
            t += crlf();
    }
    // m_summary keeps CR LF; the shown copy drops the last line end so the box has no empty last
    // line.
    m_summary = t;
    QString shown = t;
    shown.replace(crlf(), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    txtFD->setPlainText(shown);
}

// ---- reactions ------------------------------------------------------------------

void frmDefFilter::cmb_Kriterium_Click(FilterColumn c, int index)
{
    // Index is always 0 or 1 from the connections. An operator in this row enables its value
    // combo, and the and/or pair only when the other row has one too; clearing either row disables
    // the pair and this row's value combo.
    if (index == 0 || index == 1) {
        Column &k = col[int(c)];
        const int other = 1 - index;
        if (!k.cmbKriterium[index]->currentText().isEmpty()) {
            if (!k.cmbKriterium[other]->currentText().isEmpty()) {
                k.optUndOder[0]->setEnabled(true);
                k.optUndOder[1]->setEnabled(true);
            }
            k.cmbText[index]->setEnabled(true);
        } else {
            k.optUndOder[0]->setEnabled(false);
            k.optUndOder[1]->setEnabled(false);
            k.cmbText[index]->setEnabled(false);
        }
    }
    uSetFilterText();
}

void frmDefFilter::opt_DateTime_Click()
{
    // Pickers and their labels are usable only for the span option (3).
    const bool e = opt_DateTime[3]->isChecked();
    lbl_DateTime[0]->setEnabled(e);
    lbl_DateTime[1]->setEnabled(e);
    dtp_DateTime[0]->setEnabled(e);
    dtp_DateTime[1]->setEnabled(e);
    uSetFilterText();
}

void frmDefFilter::dtp_DateTime_Change(int index)
{
    // A From after To, or a To before From, is refused with 50530/50531 and the picker goes back
    // to the last accepted date; equal dates pass. Example: To 10.03 and From picked as 12.03 is
    // refused, From stays.
    if (index == 0) {
        const QDate d = dtp_DateTime[0]->date();
        if (d > dDateTo) {
            fMsgBox(QStringLiteral("50530"), vbExclamation + vbOKOnly, QStringLiteral("50531"));
            uSetPicker(0, dDateFrom);
        } else {
            dDateFrom = d;
        }
    } else if (index == 1) {
        const QDate d = dtp_DateTime[1]->date();
        if (d < dDateFrom) {
            fMsgBox(QStringLiteral("50530"), vbExclamation + vbOKOnly, QStringLiteral("50531"));
            uSetPicker(1, dDateTo);
        } else {
            dDateTo = d;
            dDateToEnd = d.addDays(1);
        }
    }
    uSetFilterText();
}

bool frmDefFilter::fTypedDateOk(int index)
{
    // Nothing typed since the last check: nothing to judge.
    if (!m_typing[index])
        return true;
    m_typing[index] = false;
    QDateEdit *d = dtp_DateTime[index];
    // The text is parsed in the picker's own format; an impossible day kept by DatePicker fails
    // here.
    const QDate typed = QDate::fromString(d->text().trimmed(), dayFormat());
    if (!typed.isValid()) {
        // No such day (31.02.2026) or no date at all: said, and the date
        // before it stays; the editor never turns it into another day.
        fMsgBox(QStringLiteral("5505"), vbExclamation + vbOKOnly, QStringLiteral("50531"));
        uSetPicker(index, index == 0 ? dDateFrom : dDateTo);
        uSetFilterText();
        return false;
    }
    // The whole date meets the check a picked one does (the order of the
    // two dates; a day after today is taken as a picked one is).
    uSetPicker(index, typed);
    dtp_DateTime_Change(index);
    return (index == 0 ? dDateFrom : dDateTo) == typed;
}

bool frmDefFilter::eventFilter(QObject *watched, QEvent *event)
{
    for (int i = 0; i < 2; ++i) {
        if (watched != dtp_DateTime[i])
            continue;
        const bool key = event->type() == QEvent::KeyPress;
        const auto *k = key ? static_cast<QKeyEvent *>(event) : nullptr;
        const bool enter = key && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter);
        // Printable keys, Backspace, Delete, paste and cut mark the picker as being typed in.
        if (key && !enter
            && ((!k->text().isEmpty() && k->text().at(0).isPrint()) || k->key() == Qt::Key_Backspace
                || k->key() == Qt::Key_Delete || k->matches(QKeySequence::Paste)
                || k->matches(QKeySequence::Cut)))
            m_typing[i] = true;
        // The calendar taking the focus ends no typing.
        const bool left = event->type() == QEvent::FocusOut
                          && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
        // m_checkingDate stops a second check while the first one's message box takes the focus
        // and sends another FocusOut; a refused date eats the Enter or focus-out event.
        if ((enter || left) && !m_checkingDate) {
            m_checkingDate = true;
            const bool ok = fTypedDateOk(i);
            m_checkingDate = false;
            if (!ok)
                return true;
        }
    }
    // The summary only displays: the focus goes on, with Tab and Shift+Tab
    // to the next or previous control, otherwise to the tabs.
    if (watched == txtFD && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            focusNextPrevChild(reason == Qt::TabFocusReason);
        else
            tabFilter->setFocus();
    }
    // Other events take the dialog's usual way.
    return QDialog::eventFilter(watched, event);
}

void frmDefFilter::cmd_Click(int index)
{
    switch (index) {
    case 0:
        // A date still being typed (the button reached by its shortcut) is
        // checked first, never dropped.
        for (int i = 0; i < 2; ++i) {
            // A refused typed date keeps the dialog open with no filter made.
            if (m_typing[i] && !m_checkingDate) {
                m_checkingDate = true;
                const bool ok = fTypedDateOk(i);
                m_checkingDate = false;
                if (!ok)
                    return;
            }
        }
        uMakeFilter();
        // accept() does not pass through reject(), so fCancel stays false only on this path.
        fCancel = false;
        accept();
        break;
    case 1:
        reject();
        break;
    case 2: {
        // The help goes through the main window's help handle when there is a main window.
        if (AuswMainWindow *m = fMainWindow())
            uShowHelpTopic(m->hHelp(), 36);
        else
            uShowHelpTopic(36);
        break;
    }
    default: break;
    }
}

// Every closing that is not OK (Cancel button, Esc, close box) comes here and sets fCancel, so the
// caller leaves the evaluation as it was.
void frmDefFilter::reject()
{
    // Cancel, Esc and the close box: the evaluation stays as it was.
    fCancel = true;
    QDialog::reject();
}
