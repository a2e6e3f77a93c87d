// What the data basis page of an interface uses of the read-out and the
// programming software: opening and closing that software's project
// database, the controller read-out, the project selection and the take-over.
// The program's implementation sits with those forms; tests set their own.
#pragma once

#include "platform/db/Database.h"

#include <QWidget>

#include <memory>

namespace kape::ausw {

// The programming software's project database as the page holds it from its
// load to its unload: the database (a read-only copy) with its customers and
// projects.
struct ZUKDatabase {
    std::unique_ptr<db::Database> dbZUK;
    db::RecordSet rsZUKKunden;
    db::RecordSet rsZUKProjekte;
};

class ZUKServices {
public:
    virtual ~ZUKServices() = default;

    // Opens dbZUK and its two record sets (rsZUKProjekte on its first row).
    // False, with its own messages, when there is no project database or it
    // cannot be read; `z` is then closed.
    virtual bool fOpenZUKDB(ZUKDatabase &z) = 0;
    // Closes the two record sets and the database.
    virtual bool fCloseZUKDB(ZUKDatabase &z) = 0;

    // frmProgressReadQX: reads interface iINr's controller (modal). True
    // when it succeeded (fReadQXOK): the assignments and the read-out date of
    // aInterface(iINr) are then updated.
    virtual bool fReadQX(qint16 iINr) = 0;

    // frmAktZUKGrundlage: takes project lProjID over into interface iINr's
    // assignments (modal; 0 does nothing). Reports no outcome.
    virtual void uAktZUKGrundlage(qint32 lProjID, qint16 iINr) = 0;

    // frmSelectZUK: lets the user choose interface iINr's project (modal),
    // starting on customer lKndId and project lProjID. Leaves the choice in
    // aInterface(iINr).lZUKProjID (0: no project); a cancel changes nothing.
    virtual void uSetZUKDataSources(ZUKDatabase &z, qint32 lKndId, qint32 lProjID, qint16 iINr) = 0;
};

// The services in use: those set with uSetZUKServices, else the program's.
ZUKServices &fZUKServices();
void uSetZUKServices(ZUKServices *services);

// The program's own services.
std::unique_ptr<ZUKServices> fMakeProgramZUKServices();

} // namespace kape::ausw
