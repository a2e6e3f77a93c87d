// No text is cut, in any of the six languages: every label of the main window
// with an evaluation open (the tree's title, the view's heading, the status
// bar's panels) shows its whole text, and the controller read-out window is
// wide enough for each title and each step text it shows.
#include "tests/ausw_view/ViewTestEnv.h"

#include "Ausw/Reports/frmSelectExport.h"
#include "Ausw/databasis/frmProgressReadQX.h"
#include "Ausw/databasis/frmSelectZUK.h"
#include "Ausw/evaluations/frmSaveFilter.h"
#include "Ausw/evaluations/frmSort.h"
#include "Ausw/shell/frmDatensicherung.h"
#include "Ausw/shell/frmLogin.h"
#include "Ausw/shell/frmSetPasswort.h"
#include "Ausw/shell/frmSettings.h"
#include "shared/frmAbout.h"

#include <QFontMetrics>
#include <QLabel>

using namespace viewtest;

namespace {

// An icon and the window's buttons take at least 120 pixels of a title bar,
// which draws the title bold.
constexpr int kTitleBarButtons = 120;

int titleNeed(const QWidget &window, const QString &title)
{
    QFont bold = window.font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarButtons;
}

// "where: 'text' needs n of m pixels" for each visible one-line label whose
// text is wider than the room it has.
QStringList cutLabels(const QString &where, const QWidget &top, int *checked = nullptr)
{
    QStringList out;
    for (const QLabel *l : top.findChildren<QLabel *>()) {
        if (!l->isVisibleTo(&top) || l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText
            || l->text().contains(QLatin1Char('\n')))
            continue;
        if (checked)
            ++*checked;
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        const int room = l->contentsRect().width() - 2 * l->margin() - (l->indent() > 0 ? l->indent() : 0);
        if (need > room)
            out << QStringLiteral("%1: %2 '%3' needs %4 of %5 pixels")
                       .arg(where, l->objectName(), l->text())
                       .arg(need)
                       .arg(room);
    }
    return out;
}

}  // namespace

TEST(LabelsFit, MainWindowWithAnEvaluationAndTheReadOutWindowInEveryLanguage)
{
    QStringList faults;
    for (int language = 1; language <= 6; ++language) {
        const QString lang = QStringLiteral("language %1").arg(language);
        {
            ViewShell sh(language);
            sh.add({1, 2, "01020304101100001515", "Meier", "PAD 1 Tür 1", "2025-01-14 07:05:09", 1});
            sh.start();
            sh.click(QStringLiteral("EVAL_STD_ALL"));
            ASSERT_TRUE(sh.view());
            sh.w->show();
            QCoreApplication::processEvents();
            // The view's heading and the tree's title are among those checked.
            EXPECT_TRUE(sh.view()->lbl->isVisibleTo(sh.w.get()) && !sh.view()->lbl->text().isEmpty());
            EXPECT_TRUE(sh.w->lblTTitel->isVisibleTo(sh.w.get()) && !sh.w->lblTTitel->text().isEmpty());
            faults << cutLabels(lang + QStringLiteral(" main window"), *sh.w);
            if (sh.w->width() < titleNeed(*sh.w, sh.w->windowTitle()))
                faults << lang + QStringLiteral(": main window title '%1' is cut").arg(sh.w->windowTitle());
        }
        {
            ausw::AuswEnv env(language);
            frmProgressReadQX form;
            form.show();
            QCoreApplication::processEvents();
            QStringList titles{fGetText(2600)};
            for (int i = 1; i <= 4; ++i)
                titles << fGetText(2609 + i);
            for (const QString &title : titles) {
                if (form.width() < titleNeed(form, title))
                    faults << lang + QStringLiteral(": read-out title '%1' needs %2 of %3 pixels")
                                         .arg(title)
                                         .arg(titleNeed(form, title))
                                         .arg(form.width());
            }
            for (int nr = 2601; nr <= 2605; ++nr) {
                form.lbl->setText(fGetText(nr));
                faults << cutLabels(lang + QStringLiteral(" read-out"), form);
            }
            form.hide();
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The labels of the forms, as they open, in every language.
TEST(LabelsFit, FormsInEveryLanguage)
{
    QStringList faults;
    int checked = 0;
    for (int language = 1; language <= 6; ++language) {
        const QString lang = QStringLiteral("language %1 ").arg(language);
        ViewShell sh(language);
        sh.start();
        auto check = [&](QWidget &form) {
            form.show();
            QCoreApplication::processEvents();
            faults << cutLabels(lang + form.objectName(), form, &checked);
            form.hide();
        };
        { frmSelectExport f; check(f); }
        { frmSaveFilter f; check(f); }
        { frmSort f; check(f); }
        { frmLogin f; check(f); }
        { frmSetPasswort f(sh.w.get()); check(f); }
        { frmSettings f(sh.w.get()); check(f); }
        { frmDatensicherung f(frmDatensicherung::Mode::Backup, sh.w.get()); check(f); }
        { frmDatensicherung f(frmDatensicherung::Mode::Restore, sh.w.get()); check(f); }
        { frmSelectZUK f; check(f); }
        { frmAbout f; check(f); }
    }
    EXPECT_GT(checked, 6 * 10);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
