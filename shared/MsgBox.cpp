#include "shared/MsgBox.h"

#include "platform/ui/MessagePresenter.h"
#include "shared/Language.h"

#include <QMetaType>

namespace {

KapeError g_error;
QString g_helpFile;

const QString kCrLf = QStringLiteral("\r\n");

// A message item: a number is that text, anything else the part behind its
// first "%" (the whole item without one).
QString itemText(const QString &item)
{
    qint32 nr = 0;
    if (kape::lang::isNumericText(item)) {
        if (kape::lang::toWholeNumber(item, &nr))
            return fGetText(nr);
        return {};  // a number out of range: no such text
    }
    const qsizetype percent = item.indexOf(u'%');
    return percent < 0 ? item : item.mid(percent + 1);
}

// A value that reads as a number: a numeric type, or a text that reads as a
// number. Booleans do not count.
bool variantToWhole(const QVariant &v, qint32 *out)
{
    if (!v.isValid() || v.isNull())
        return false;
    if (v.metaType().id() == QMetaType::Bool)
        return false;
    return kape::lang::toWholeNumber(v.toString(), out);
}

}  // namespace

QString fReasonText(const QString &reason)
{
    return fGetText(6200) + kCrLf + reason;
}

QString fReasonItems(const QString &reason)
{
    return QStringLiteral("6200, %") + reason;
}

void uSetCurrentError(qint32 number, const QString &description)
{
    g_error.number = number;
    g_error.description = description;
}

void uClearCurrentError()
{
    g_error = KapeError();
}

KapeError fCurrentError()
{
    return g_error;
}

void uSetAppHelpFile(const QString &helpFile)
{
    g_helpFile = helpFile;
}

QString fAppHelpFile()
{
    return g_helpFile;
}

namespace kape::msgbox {

Composed compose(const QString &messageList, const QVariant &buttons, const QVariant &title,
                 const QVariant &helpFile, const QVariant &helpContext,
                 const QVariant &showErrorDetails)
{
    // 1. The error being handled, before any text is looked up.
    const KapeError err = g_error;

    Composed c;
    // 2. The message lines.
    const QStringList items = messageList.split(u',');
    QStringList lines;
    for (const QString &item : items)
        lines << itemText(item);
    c.text = lines.join(kCrLf);

    // 3. Buttons.
    qint32 style = 0;
    if (!variantToWhole(buttons, &style))
        style = 0;
    c.style = quint32(style);

    // 4. Title.
    if (title.isValid()) {
        QStringList titleLines;
        for (const QString &item : title.toString().split(u','))
            titleLines << itemText(item);
        c.title = titleLines.join(kCrLf);
    } else {
        c.title = kDefaultTitle;
    }

    // 5. Help file and context.
    c.helpFile = helpFile.isValid() ? helpFile.toString() : g_helpFile;
    qint32 context = 0;
    if (helpContext.isValid() && variantToWhole(helpContext, &context))
        c.helpContext = context;

    // 6. The Help button is added when both were given (never in the logging
    //    program); a caller that asks for it in its buttons keeps it.
    if (helpFile.isValid() && helpContext.isValid() && !kape::lang::isLoggingProgram())
        c.style |= kape::ui::MB_HELP;

    // 7. Error details: only for a Boolean true, introduced as a reason.
    if (showErrorDetails.isValid() && showErrorDetails.metaType().id() == QMetaType::Bool
        && showErrorDetails.toBool()) {
        c.text += kCrLf + kCrLf + fReasonText(QString::number(err.number) + QStringLiteral(", ") + err.description);
    }
    return c;
}

}  // namespace kape::msgbox

int fMsgBox(const QString &messageList, const QVariant &buttons, const QVariant &title,
            const QVariant &helpFile, const QVariant &helpContext, const QVariant &showErrorDetails)
{
    const kape::msgbox::Composed c =
        kape::msgbox::compose(messageList, buttons, title, helpFile, helpContext, showErrorDetails);
    kape::ui::MessageRequest r;
    r.text = c.text;
    r.title = c.title;
    r.style = c.style;
    r.helpFile = c.helpFile;
    r.helpContext = c.helpContext;
    return kape::ui::showMessage(r);
}
