// The program's data basis services: the programming software's project
// database (read into memory through the Access reader), the controller
// read-out, the take-over and the project selection.
#include "Ausw/databasis/ZUKServices.h"

#include "Ausw/databasis/ZUKDatenpfad.h"
#include "Ausw/databasis/ZUKTakeOver.h"
#include "Ausw/databasis/frmAktZUKGrundlage.h"
#include "Ausw/databasis/frmProgressReadQX.h"
#include "Ausw/databasis/frmSelectZUK.h"
#include "Ausw/shell/AuswShell.h"
#include "shared/MsgBox.h"

namespace kape::ausw {

namespace {

// Error number shown with message 50230.
constexpr qint32 kErrZUKOpen = 3005;

QWidget *mainForm()
{
    // Without a main window the forms get no parent.
    AuswMainWindow *main = fMainWindow();
    return main ? main->form() : nullptr;
}

void showWithError(const char *list, int style, const char *title, qint32 number, const QString &reason)
{
    // The error number and reason are set as the current error only while message 50230 is shown,
    // and are cleared after it.
    uSetCurrentError(number, reason);
    fMsgBox(QString::fromLatin1(list), style, QString::fromLatin1(title), QVariant(), QVariant(), true);
    uClearCurrentError();
}

void release(ZUKDatabase &z)
{
    // The record sets are emptied before the database is closed and freed; this is safe on a
    // ZUKDatabase that was never opened.
    z.rsZUKKunden = db::RecordSet();
    z.rsZUKProjekte = db::RecordSet();
    if (z.dbZUK)
        z.dbZUK->close();
    z.dbZUK.reset();
}

class ProgramZUKServices : public ZUKServices {
public:
    bool fOpenZUKDB(ZUKDatabase &z) override
    {
        // Drops whatever an earlier open left, so every open starts from nothing.
        release(z);
        const QString folder = fGetZUKDatenpfad();
        // No data folder: false without message 50230.
        if (folder.isEmpty())
            return false;
        // Each failure after this point frees the partial state and shows 50230 with error 3005
        // and the reason.
        auto fail = [&z](const QString &reason) {
            release(z);
            showWithError("50230", vbCritical + vbOKOnly, "50231", kErrZUKOpen, reason);
            return false;
        };
        z.dbZUK = std::make_unique<db::Database>();
        // The project tables are copied into this in-memory database, so the Access file is not
        // held open.
        if (!z.dbZUK->open(QStringLiteral(":memory:")))
            return fail(z.dbZUK->lastError());
        QString error;
        if (!fLoadZUKProjects(folder, *z.dbZUK, &error))
            return fail(error);
        z.rsZUKKunden = z.dbZUK->openRecordset(kZUKKundenSql);
        if (!z.rsZUKKunden.isValid())
            return fail(z.rsZUKKunden.lastError());
        // No customers: the database is closed and the result is false, with no message.
        if (z.rsZUKKunden.recordCount() == 0) {
            release(z);
            return false;
        }
        z.rsZUKKunden.moveFirst();
        z.rsZUKProjekte = z.dbZUK->openRecordset(kZUKProjekteSql);
        if (!z.rsZUKProjekte.isValid())
            return fail(z.rsZUKProjekte.lastError());
        // The project list may be empty; it is positioned only when it has rows.
        if (z.rsZUKProjekte.recordCount() > 0)
            z.rsZUKProjekte.moveFirst();
        return true;
    }

    bool fCloseZUKDB(ZUKDatabase &z) override
    {
        // The database is a copy in memory: closing it cannot fail, so the
        // retry after message 50240 has nothing to do here.
        release(z);
        return true;
    }

    bool fReadQX(qint16 iINr) override
    {
        frmProgressReadQX form(mainForm());
        form.uStartReadQX(iINr);
        // The form runs the read-out modally inside uStartReadQX, so the flag is final when it is
        // read here.
        return form.fReadQXOK;
    }

    void uAktZUKGrundlage(qint32 lProjID, qint16 iINr) override
    {
        frmAktZUKGrundlage form(mainForm());
        form.uAktZUKGrundlage(lProjID, iINr);
    }

    void uSetZUKDataSources(ZUKDatabase &z, qint32 lKndId, qint32 lProjID, qint16 iINr) override
    {
        // Without an open database the selection form is not shown, and the choice stays
        // unchanged.
        if (!z.dbZUK || !z.dbZUK->isOpen())
            return;
        frmSelectZUK form(mainForm());
        form.uSetZUKDataSources(*z.dbZUK, lKndId, lProjID, iINr);
    }
};

} // namespace

std::unique_ptr<ZUKServices> fMakeProgramZUKServices()
{
    return std::make_unique<ProgramZUKServices>();
}

} // namespace kape::ausw
