// The filter dialog of the evaluation view: for each of the seven columns of
// the events whether the grid shows it, up to two criterion rows joined by
// AND or OR (for the time: a choice of periods), and a readable summary of
// the whole definition that is rebuilt after every change.
//
// What it guarantees:
//   * It opens on the view's condition and field list (sFilter, sFields) and
//     shows them through the rules of FilterConditions.h; nothing of those
//     rules is kept here.  A condition the rules do not recognise opens the
//     column at its defaults; the dialog always opens.
//   * Apply writes both texts anew from the controls (fCancel false);
//     Cancel, Esc and the window's close box leave them as they were
//     (fCancel true).
//   * The value lists of InterfaceNr, CodeCardID, User and Von are read once
//     per opening by DISTINCT queries ordered and merged by the kape_de
//     collation ("Meier" and "MEIER" give one entry), and fill both rows.  A
//     query that fails leaves its list as far as it got; no message.
//   * The operator reaction (value combo only under an operator, AND/OR only
//     with both rows set) and the date option reaction (pickers only for a
//     span) run on every selection, also those made in code while loading.
//   * The span's from date is never after its to date: a change that would
//     make it so is refused with message 50530/50531 and the picker returns
//     to the last accepted date.  A typed date is checked whole, once the
//     typing ends, by the same rule; a typed text that is no day is refused
//     with 5505.
//   * The summary (fSummaryText, lines ended by CR LF) is composed whole from
//     the controls after each change, typing included; never while loading.
//   * Dates show as the grid writes them, without the time (the program
//     language's form with a four-digit year, EvalText.h).
#pragma once

#include "Ausw/evaluations/FilterConditions.h"
#include "platform/db/Database.h"

#include <QDate>
#include <QDialog>
#include <QMap>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kape::ausw {
// The readable description of a condition `sWhere` on one line: the
// criteria as the filter dialog's summary writes them, joined by "; ".
// Empty for no condition; a condition the rules do not read stands as it is.
QString fFilterDescription(const QString &sWhere);
} // namespace kape::ausw

class frmDefFilter : public QDialog {
    Q_OBJECT
public:
    using FilterColumn = kape::ausw::FilterColumn;

    // Loads the dialog (wait form, lists, the texts) over `over`, the main
    // window.  `gdbEval`: the project's event database.
    frmDefFilter(kape::db::Database &gdbEval, const QString &sFilter, const QString &sFields,
                 QWidget *over = nullptr);

    // One column's controls (the date column has only fra and chkShow here).
    struct Column {
        QGroupBox *fra = nullptr;
        QCheckBox *chkShow = nullptr;
        QComboBox *cmbKriterium[2] = {};
        QComboBox *cmbText[2] = {};
        QRadioButton *optUndOder[2] = {};   // 0 AND, 1 OR
        QButtonGroup *grpUndOder = nullptr;
    };
    Column col[kape::ausw::kFilterColumns];
    Column &operator[](FilterColumn c) { return col[int(c)]; }

    QTabWidget *tabFilter = nullptr;
    QRadioButton *opt_DateTime[4] = {};   // none, last month, current month, span
    QDateEdit *dtp_DateTime[2] = {};      // from, to
    QLabel *lbl_DateTime[2] = {};
    QLabel *lbl = nullptr;
    QPlainTextEdit *txtFD = nullptr;
    QPushButton *cmd[3] = {};             // apply, cancel, help

    // Result: true unless the user applied.
    bool fCancel = true;
    // The working texts: the view's on loading, the new ones after apply.
    QString sWhere;
    QString sShowFields;
    QDate dDateFrom, dDateTo, dDateToEnd;

    // Adds the entries of a value list (INTNR, ZGART, ZKCODE, USER, FROM,
    // STATUS) to a combo and selects entry 0 when it added any.
    void uSetComboDataTexte(QComboBox *cmb, const QString &sType);

    // The controls as the condition rules read them.
    kape::ausw::FilterDialogState fState() const;
    // The summary as composed (CR LF line breaks).
    QString fSummaryText() const { return m_summary; }
    // Field prefix of a column's control names ("IntNr", "ZGArt", ...).
    static QString fPrefix(FilterColumn c);

    // How often a value list's query ran (tests).
    int fQueryCount(const QString &sType) const { return m_queries.value(sType); }

    // A date typed into a picker, once the typing ends (Enter, leaving the
    // picker, Apply): a text that is no real day is refused with message
    // 5505; a real day meets the order check of a picked date (50530).  A
    // refused date leaves the picker at its date before.  True when there
    // was nothing typed or the typed date was taken.
    bool fTypedDateOk(int index);

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumn(FilterColumn c, QWidget *page);
    void buildDateColumn(QWidget *page);
    void Form_Load(QWidget *over);
    void uSetKriteriumCombo(QComboBox *cmb, kape::ausw::FilterKind kind);
    void uInitCombos();
    void uInitDateTime();
    void uShowFilter();
    void uMakeFilter();
    void uSetFilterText();
    void cmb_Kriterium_Click(FilterColumn c, int index);
    void opt_DateTime_Click();
    void dtp_DateTime_Change(int index);
    void uSetPicker(int index, const QDate &d);
    void cmd_Click(int index);
    const QStringList &fValueList(const QString &sType);

    kape::db::Database &m_db;
    QString m_filter, m_fields;
    bool fLoading = false;
    bool m_checkingDate = false;
    bool m_typing[2] = {false, false};   // a picker's text is being typed
    bool m_settingPicker = false;
    QString m_summary;
    QMap<QString, QStringList> m_lists;
    QMap<QString, int> m_queries;
};
