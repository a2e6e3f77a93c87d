// Showing the evaluation view's own dialogs (sort, name of a saved
// evaluation) modally, with a seam for tests: a driver installed with
// setModalDriver() is called instead of the dialog's event loop, with the
// dialog shown; it fills in the controls and presses buttons as a user would.
// A dialog still shown when the driver returns is closed by its close box.
#pragma once

#include <functional>

class QDialog;

namespace kape::ausw {

using ModalDriver = std::function<void(QDialog &)>;

// Installs a driver (empty: the real modal loop); answers the previous one.
ModalDriver setModalDriver(ModalDriver driver);
// Shows `dialog` modally and returns when it is hidden.
void uShowModal(QDialog &dialog);

} // namespace kape::ausw
