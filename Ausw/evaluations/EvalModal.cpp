/*
 * Keeps one process-wide driver; uShowModal runs the dialog's own modal loop when none is
 * installed, and otherwise shows the dialog and calls the driver.
 */
#include "Ausw/evaluations/EvalModal.h"

#include <QDialog>

namespace kape::ausw {

namespace {
ModalDriver &driver()
{
    static ModalDriver d;
    return d;
}
} // namespace

ModalDriver setModalDriver(ModalDriver d)
{
    ModalDriver old = std::move(driver());
    driver() = std::move(d);
    return old;
}

void uShowModal(QDialog &dialog)
{
    if (!driver()) {
        dialog.exec();
        return;
    }
    dialog.show();
    // The driver is copied before the call, so a driver that installs another one does not destroy
    // the function while it is still running.
    ModalDriver d = driver();
    d(dialog);
    if (dialog.isVisible())
        dialog.close();
}

} // namespace kape::ausw
