// The dialogs of preview, printing and export behind one presenter, as
// message boxes are (platform/ui/MessagePresenter.h): the print dialog over
// the program's printer, the modal display of the preview and the export
// dialog, and the save-file dialog of the export dialog's Browse button.
// Tests install a presenter of their own, so nothing waits for a click.
//
// The presenter in use: the one installed with setReportDialogPresenter();
// else, in headless mode (KAPE_HEADLESS=1 or no widget application), one that
// cancels every dialog (nothing printed, nothing exported) and writes a line
// to the standard error stream; else the Qt dialogs.
#pragma once

#include <QString>

class QDialog;
class QPrinter;
class QWidget;

namespace kape::reports {

// What the save-file dialog is asked to show.
struct SaveFileRequest {
    QString title;
    QString filter;         // Qt filters joined by ";;"
    QString defaultSuffix;  // added to a name without an ending
    QString directory;      // start folder when no file name is given
    QString fileName;       // preset file (full path), or ""
};

class ReportDialogPresenter {
public:
    virtual ~ReportDialogPresenter();
    // The print dialog over `printer`, owned by `parent`: true when the user
    // confirmed (the printer then holds the choices), false on cancel.
    virtual bool askPrint(QPrinter &printer, QWidget *parent) = 0;
    // Shows a form modally; returns once it has closed.
    virtual void showModal(QDialog &form) = 0;
    // A save-mode file dialog that asks nothing itself (no replace
    // question): the chosen file, or "" when cancelled.
    virtual QString chooseSaveFile(QWidget *parent, const SaveFileRequest &request) = 0;
};

// Qt's own dialogs.
class QtReportDialogPresenter : public ReportDialogPresenter {
public:
    bool askPrint(QPrinter &printer, QWidget *parent) override;
    void showModal(QDialog &form) override;
    QString chooseSaveFile(QWidget *parent, const SaveFileRequest &request) override;
};

ReportDialogPresenter &reportDialogs();
// Installs a presenter (not owned); answers the previous one. nullptr: the
// default choice again.
ReportDialogPresenter *setReportDialogPresenter(ReportDialogPresenter *presenter);

class ScopedReportDialogPresenter {
public:
    explicit ScopedReportDialogPresenter(ReportDialogPresenter *p) : previous_(setReportDialogPresenter(p)) {}
    ~ScopedReportDialogPresenter() { setReportDialogPresenter(previous_); }
    ScopedReportDialogPresenter(const ScopedReportDialogPresenter &) = delete;
    ScopedReportDialogPresenter &operator=(const ScopedReportDialogPresenter &) = delete;

private:
    ReportDialogPresenter *previous_;
};

}  // namespace kape::reports
