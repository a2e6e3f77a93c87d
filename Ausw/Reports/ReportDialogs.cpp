/*
 * Implements the Qt and headless report dialog presenters and chooses which one is in use.
 * reportDialogs() checks a single installed pointer first, then headless mode, then falls back to
 * the Qt dialogs. setReportDialogPresenter swaps that pointer and returns the old one, and
 * ScopedReportDialogPresenter relies on that to restore it.
 */
#include "Ausw/Reports/ReportDialogs.h"

#include "platform/ui/MessagePresenter.h"

#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <cstdio>

namespace kape::reports {

ReportDialogPresenter::~ReportDialogPresenter() = default;

bool QtReportDialogPresenter::askPrint(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtReportDialogPresenter::showModal(QDialog &form)
{
    form.exec();
}

QString QtReportDialogPresenter::chooseSaveFile(QWidget *parent, const SaveFileRequest &request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks no replace question, so an existing file comes back like any other chosen
    // path.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The filter string is split at ";;" and empty pieces are dropped, so "A (*.a);;" gives
    // exactly one filter.
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    dialog.setDefaultSuffix(request.defaultSuffix);
    // A preset file wins; the directory is used only when no file name is given.
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    else
        dialog.setDirectory(request.directory);
    // A cancel, or an acceptance with nothing selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

namespace {

// Cancels every dialog; a line on stderr says what was asked.
class HeadlessReportDialogPresenter : public ReportDialogPresenter {
public:
    bool askPrint(QPrinter &, QWidget *) override
    {
        std::fputs("KAPE_HEADLESS: print dialog cancelled\n", stderr);
        return false;
    }
    void showModal(QDialog &form) override
    {
        std::fprintf(stderr, "KAPE_HEADLESS: %s closed\n", qPrintable(form.objectName()));
        // The form is closed with a rejected result, so the caller sees a cancel.
        form.reject();
    }
    QString chooseSaveFile(QWidget *, const SaveFileRequest &) override
    {
        std::fputs("KAPE_HEADLESS: file dialog cancelled\n", stderr);
        return {};
    }
};

ReportDialogPresenter *g_installed = nullptr;

}  // namespace

ReportDialogPresenter &reportDialogs()
{
    // Both defaults are function statics, built on the first call and kept for the program's
    // lifetime; an installed presenter is not owned here.
    static QtReportDialogPresenter qt;
    static HeadlessReportDialogPresenter headless;
    if (g_installed)
        return *g_installed;
    if (kape::ui::isHeadless())
        return headless;
    return qt;
}

ReportDialogPresenter *setReportDialogPresenter(ReportDialogPresenter *presenter)
{
    ReportDialogPresenter *old = g_installed;
    g_installed = presenter;
    return old;
}

}  // namespace kape::reports
