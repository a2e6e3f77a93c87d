#include "platform/help/HelpViewer.h"

#include "platform/help/HelpCollection.h"
#include "platform/help/HelpWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace kape::help {

QString contextIdentifier(qint32 contextId)
{
    return QStringLiteral("kape.context.%1").arg(contextId);
}

namespace {

#ifdef KAPE_HAVE_QTHELP
// The built-in viewer: one help window per process, opened on the help file
// of the latest request.
class HelpWindowViewer final : public HelpViewer {
public:
    ~HelpWindowViewer() override
    {
        // After the application object is gone no widget may be touched.
        if (QCoreApplication::instance())
            closeAll();
    }

    bool showContext(const HelpRequest &request, qint32 contextId) override
    {
        HelpWindow *w = windowFor(request);
        if (!w)
            return false;
        w->showContext(contextId);
        return true;
    }

    bool showPage(const HelpRequest &request, const QString &page) override
    {
        HelpWindow *w = windowFor(request);
        if (!w)
            return false;
        w->showPage(page);
        return true;
    }

    bool showPane(const HelpRequest &request, HelpPane pane) override
    {
        HelpWindow *w = windowFor(request);
        if (!w)
            return false;
        w->showPane(pane);
        return true;
    }

    void closeAll() override
    {
        if (m_window) {
            m_window->close();
            delete m_window.data();
        }
    }

    void setTexts(const HelpWindowTexts &texts) override
    {
        m_texts = texts;
        if (m_window)
            m_window->setTexts(texts);
    }

private:
    HelpWindow *windowFor(const HelpRequest &request)
    {
        const QString file = QFileInfo(request.helpFile).absoluteFilePath();
        // With an owner the help window stays above it. Otherwise it belongs
        // to the desktop -- except while a modal dialog runs, which would block
        // it: then it belongs to that dialog, so it can be read and used.
        QWidget *parent = request.owner ? request.owner : QApplication::activeModalWidget();
        if (m_window && (m_window->helpFile() != file || m_window->parentWidget() != parent))
            closeAll();
        if (!m_window) {
            auto *w = new HelpWindow(parent);
            // Closed by the user, the window goes; the next request opens a new one.
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->setTexts(m_texts);
            if (!w->openFile(file)) {
                delete w;
                return nullptr;
            }
            m_window = w;
        }
        return m_window;
    }

    QPointer<HelpWindow> m_window;
    HelpWindowTexts m_texts;
};
#else
class HelpWindowViewer final : public HelpViewer {
public:
    bool showContext(const HelpRequest &, qint32) override { return false; }
    bool showPage(const HelpRequest &, const QString &) override { return false; }
    bool showPane(const HelpRequest &, HelpPane) override { return false; }
    void closeAll() override {}
};
#endif

std::unique_ptr<HelpViewer> &viewerSlot()
{
    static std::unique_ptr<HelpViewer> slot;
    return slot;
}

} // namespace

std::unique_ptr<HelpViewer> createHelpWindowViewer()
{
    return std::make_unique<HelpWindowViewer>();
}

HelpViewer &helpViewer()
{
    auto &slot = viewerSlot();
    if (!slot)
        slot = createHelpWindowViewer();
    return *slot;
}

void setHelpViewer(std::unique_ptr<HelpViewer> viewer)
{
    viewerSlot() = std::move(viewer);
}

} // namespace kape::help
