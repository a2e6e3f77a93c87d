// Stand-in for the configuration dialog until the real one is built: a small
// window that names the page asked for and lists the four interfaces.
#include "logger/ConfigDialogHook.h"

#include "logger/frmProto.h"
#include "logger/modProto.h"
#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdio>

namespace {
QPointer<QDialog> g_dialog;

QString describe(int page)
{
    QStringList lines;
    lines << fGetText(2200);
    if (page == CONFIG_PAGE_STARTSTOP || page == CONFIG_PAGE_PROJECTS)
        lines << fGetText(2201 + page);
    for (int n = 1; n <= 4; ++n) {
        const tProtoInterface &p = aProtoInterface[std::size_t(n)];
        QString line = QStringLiteral("%1: ProjektID %2, COM%3%4")
                           .arg(n)
                           .arg(p.lProjektID)
                           .arg(p.iComPort)
                           .arg(p.bStarted ? QStringLiteral(" *") : QString());
        if (frmProto *f = frmProto::instance())
            line = f->statusLine(n - 1)->text() + QStringLiteral(" (") + line + QLatin1Char(')');
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

void uShowConfigDialog(int page, bool focusProjectNumber)
{
    Q_UNUSED(focusProjectNumber);
    if (kape::ui::isHeadless()) {
        std::fprintf(stderr, "%s: configuration dialog (page %d)\n", qUtf8Printable(kProgramTitle), page);
        std::fflush(stderr);
        return;
    }
    if (!g_dialog) {
        g_dialog = new QDialog;
        g_dialog->setObjectName(QStringLiteral("frmProtoKonf"));
        g_dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(g_dialog);
        auto *label = new QLabel(g_dialog);
        label->setObjectName(QStringLiteral("lblStandIn"));
        layout->addWidget(label);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, g_dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, g_dialog, &QDialog::close);
        layout->addWidget(buttons);
        g_dialog->setWindowTitle(fGetText(2200));
    }
    if (auto *label = g_dialog->findChild<QLabel *>(QStringLiteral("lblStandIn")))
        label->setText(describe(page));
    g_dialog->show();
    if (g_dialog->isEnabled()) {
        g_dialog->raise();
        g_dialog->activateWindow();
    }
}

bool fIsConfigDialogOpen()
{
    return !g_dialog.isNull();
}

void uCloseConfigDialog()
{
    if (g_dialog)
        g_dialog->close();
}
