#include "Ausw/evaluations/frmAuswertung.h"

frmAuswertung::frmAuswertung(QWidget *parent)
    : AuswView(QStringLiteral("frmAuswertung"), parent)
{
}

void frmAuswertung::uSetDataFilter(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString) {
        sStdKey = v.toString();
        lUserDefEvalNr = 0;
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (ok && n >= INT32_MIN && n <= INT32_MAX) {
            sStdKey.clear();
            lUserDefEvalNr = qint32(n);
        }
    }
}

void frmAuswertung::Form_Load()
{
    if (AuswMainWindow *m = fMainWindow())
        Tag = m->treeView()->fSelectedKey();
}

bool frmAuswertung::uTbarSymb_EXPORT_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_PRINT_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_PRINT_PREVIEW_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_MOVE_FIRST_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_MOVE_LAST_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_SEARCH_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_SORT_AKT_ATOZ_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_SORT_AKT_ZTOA_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_SORT_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_FILTER_DEF_Pressed() { return true; }
bool frmAuswertung::uTbarSymb_FILTER_SAVE_Pressed(const QVariant &) { return true; }
bool frmAuswertung::uTbarSymb_FILTER_DELETE_Pressed() { return true; }
