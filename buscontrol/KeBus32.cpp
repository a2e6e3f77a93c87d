/*
 * Wraps a WatchedCore bus engine in a QObject whose properties and invokable methods mirror a
 * 34-member dispatch table. Callers reach each member either directly or late-bound by id through
 * dispatch(), which routes calls through Qt's meta-object system. Setters forward to the core or
 * its CommBlock, take the core's line mutex around telegram records, and mark the control
 * modified. The watch thread reports telegrams and line failures only through
 * KeBus32Private::post, which queues them and signals an eventfd; a socket notifier on the owner's
 * thread then runs deliver(), which emits TeleReceived or lineFailed. A generation counter bumped
 * by OpenPort and ClosePort drops reports from an earlier opening, and drainInput lets the owner
 * pump both paths synchronously before a stop.
 */
#include "buscontrol/KeBus32.h"

#include "buscontrol/core/WatchThread.h"
#include "platform/serial/PosixSerialLine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace kebus;

// Hand-over from the watch thread to the owner's thread. The watch thread
// notes what happened (a telegram, the line failed) in a small list and
// signals an event descriptor; a socket notifier on the owner's thread reads
// it and fires the signals there. The watch thread never touches a Qt object.
class KeBus32Private {
public:
    // The two kinds of report the watch thread can post; deliver() maps Telegram to
    // deliverTelegram and the other value to deliverLineFailure.
    enum What { Telegram, LineFailure };

    // Back pointer set by the KeBus32 constructor before the core exists, because prepareDelivery
    // and deliver reach the owner through it.
    KeBus32 *q = nullptr;
    // Created last in the KeBus32 constructor, after the callbacks that post into this object are
    // built, and closed by ~KeBus32 while this object is still whole.
    std::unique_ptr<WatchedCore> core;
    // Set by the persistent setters through markModified, read by isModified and reset by
    // clearModified; only the owner's thread touches it.
    bool modified = false;
    // Counts OpenPort and ClosePort calls: what was announced under an
    // earlier opening is not delivered after the port was closed.
    std::atomic<quint64> generation{0};

    // Guards posted, which the watch thread appends to in post() and the owner's thread empties in
    // deliver() and inspects in drainInput().
    std::mutex postMutex;
    // Each entry pairs a report with the generation current when it was posted, so deliver() can
    // tell reports from an earlier opening apart.
    std::vector<std::pair<What, quint64>> posted;   // guarded by postMutex
    // Created non-blocking by the first successful prepareDelivery and -1 until then; post() adds
    // one to its counter per report and deliver() reads it back to zero.
    int eventFd = -1;
    // Child of the control that calls deliver() on the owner's thread whenever eventFd becomes
    // readable; null until prepareDelivery succeeds.
    QSocketNotifier *notifier = nullptr;

    // Runs when ~KeBus32 destroys d, before QObject's destructor deletes children, so the notifier
    // is deleted here first and leaves the child list by itself.
    ~KeBus32Private()
    {
        delete notifier;
        if (eventFd >= 0)
            ::close(eventFd);
    }

    CommBlock &block() { return core->comm(); }
    // Locks the core's line mutex for the caller's scope; every direct access in this file to the
    // block's RxTele, TxTele, PCAdr and Baudrate is made under it.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(core->lineMutex()); }

    // On the owner's thread, inside OpenPort: is there an event loop to
    // deliver to? Makes the notifier the first time.
    bool prepareDelivery()
    {
        // Refuses when there is no application object, when the owner's thread has no event
        // dispatcher to run the notifier, or when called from another thread, since a notifier
        // made there would not serve the owner.
        if (!QCoreApplication::instance() || !q->thread()->eventDispatcher()
            || QThread::currentThread() != q->thread())
            return false;
        if (!notifier) {
            // Non-blocking so the read loop in deliver() ends with an error once the counter is
            // zero instead of hanging; close-on-exec keeps it out of child processes.
            eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (eventFd < 0)
                return false;
            notifier = new QSocketNotifier(eventFd, QSocketNotifier::Read, q);
            // The connection's context is q, so it is cut when the control is destroyed even
            // though the lambda captures this private object.
            QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { deliver(); });
        }
        return true;
    }

    // On the watch thread.
    void post(What what)
    {
        {
            // Only the list append is locked; the eventfd write happens after the lock is dropped,
            // so the owner never waits on the write.
            std::lock_guard l(postMutex);
            posted.emplace_back(what, generation.load());
        }
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            // Each write adds one to the eventfd counter; several reports before the owner reads
            // merge into one readiness, which is enough because deliver() takes the whole list.
            r = ::write(eventFd, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }

    // On the owner's thread.
    void deliver()
    {
        std::uint64_t count = 0;
        // Empties the counter so the notifier stops firing; with the descriptor non-blocking, the
        // loop ends once read fails on a zero counter.
        while (::read(eventFd, &count, sizeof count) > 0) {
        }
        std::vector<std::pair<What, quint64>> items;
        {
            std::lock_guard l(postMutex);
            // The swap takes every report at once and leaves an empty list, so the slots run
            // without the mutex held and the watch thread can keep posting meanwhile.
            items.swap(posted);
        }
        // A slot connected to TeleReceived or lineFailed may delete the control; once that has
        // happened, the guard turns every remaining report into a skip.
        QPointer<KeBus32> alive(q);
        for (const auto &[what, gen] : items) {
            // Example: a telegram posted at generation 3, then ClosePort bumps the generation to
            // 4; the entry's 3 no longer matches, so it is dropped.
            if (!alive || gen != generation.load())
                continue;
            if (what == Telegram)
                q->deliverTelegram();
            else
                q->deliverLineFailure();
        }
    }
};

namespace {

// True for QGuiApplication and QApplication alike; false without an application object or for a
// plain QCoreApplication.
bool guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The default beeper's body is silent without a GUI application. On the owner's thread it beeps at
// once; from any other thread it queues the beep to the application object's thread.
void defaultBeep(QObject *owner)
{
    if (!guiApplication())
        return;
    if (QThread::currentThread() == owner->thread())
        QApplication::beep();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); },
                                  Qt::QueuedConnection);
}

// Maps every byte to the character with the same code, so 0xE9 becomes U+00E9 and no byte is lost
// or rejected.
QString latin1(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// --- dispatch table ------------------------------------------------------------------

const QList<KeBus32::DispatchMember> &KeBus32::dispatchMembers()
{
    using K = MemberKind;
    // Built once on first call. For Property rows qtGetter names the Q_PROPERTY, and for
    // IndexedProperty and Method rows it names the invokable; qtSetter is non-empty only where a
    // write goes through an invokable.
    static const QList<DispatchMember> members{
        {DISPID_TestForInterface, "TestForInterface", K::Property, "BOOL", true, true, "", "TestForInterface", ""},
        {DISPID_UseEventNotification, "UseEventNotification", K::Property, "BOOL", true, true, "", "UseEventNotification", ""},
        {DISPID_CommPort, "CommPort", K::Property, "I2", true, true, "", "CommPort", ""},
        {DISPID_ReadyForReceive, "ReadyForReceive", K::Property, "BOOL", true, true, "", "ReadyForReceive", ""},
        {DISPID_ReceivedTeleLen, "ReceivedTeleLen", K::Property, "I2", true, false, "", "ReceivedTeleLen", ""},
        {DISPID_ReceivedTeleStatus, "ReceivedTeleStatus", K::Property, "I2", true, false, "", "ReceivedTeleStatus", ""},
        {DISPID_ReceivedTeleTimerTicks, "ReceivedTeleTimerTicks", K::Property, "I4", true, false, "", "ReceivedTeleTimerTicks", ""},
        {DISPID_ReceivedTeleTimeDate, "ReceivedTeleTimeDate", K::Property, "DATE", true, false, "", "ReceivedTeleTimeDate", ""},
        {DISPID_TeleAllBytes, "TeleAllBytes", K::Property, "BOOL", true, true, "", "TeleAllBytes", ""},
        {DISPID_TransmitTeleLen, "TransmitTeleLen", K::Property, "I2", true, true, "", "TransmitTeleLen", ""},
        {DISPID_TransmitTeleStatus, "TransmitTeleStatus", K::Property, "I2", true, false, "", "TransmitTeleStatus", ""},
        {DISPID_TransmitTeleTimeDate, "TransmitTeleTimeDate", K::Property, "DATE", true, false, "", "TransmitTeleTimeDate", ""},
        {DISPID_TransmitTeleTimerTicks, "TransmitTeleTimerTicks", K::Property, "I4", true, false, "", "TransmitTeleTimerTicks", ""},
        {DISPID_PCAdr, "PCAdr", K::Property, "I2", true, true, "", "PCAdr", ""},
        {DISPID_TransmitTeleArray, "TransmitTeleArray", K::Property, "VARIANT", false, true, "", "", "setTransmitTeleArray"},
        {DISPID_PCAnswerMode, "PCAnswerMode", K::Property, "BOOL", true, true, "", "PCAnswerMode", ""},
        {DISPID_Connected, "Connected", K::Property, "BOOL", true, false, "", "Connected", ""},
        {DISPID_OpenPort, "OpenPort", K::Method, "I2", false, false, "", "OpenPort", ""},
        {DISPID_ClosePort, "ClosePort", K::Method, "I2", false, false, "", "ClosePort", ""},
        {DISPID_TransmitTele, "TransmitTele", K::Method, "", false, false, "", "TransmitTele", ""},
        {DISPID_WaitForReceive, "WaitForReceive", K::Method, "", false, false, "DurationTicks", "WaitForReceive", ""},
        {DISPID_ChangeFilters, "ChangeFilters", K::Method, "", false, false, "FilterTyp,NewValue", "ChangeFilters", ""},
        {DISPID_ReceivedTeleBytes, "ReceivedTeleBytes", K::IndexedProperty, "I2", true, false, "BytePos", "ReceivedTeleBytes", ""},
        {DISPID_ShowFunctions, "ShowFunctions", K::IndexedProperty, "BOOL", true, true, "Adr", "ShowFunctions", "setShowFunctions"},
        {DISPID_ShowTargets, "ShowTargets", K::IndexedProperty, "BOOL", true, true, "Adr", "ShowTargets", "setShowTargets"},
        {DISPID_ShowTransmitters, "ShowTransmitters", K::IndexedProperty, "BOOL", true, true, "Adr", "ShowTransmitters", "setShowTransmitters"},
        {DISPID_TransmitTeleBytes, "TransmitTeleBytes", K::IndexedProperty, "I2", true, true, "BytePos", "TransmitTeleBytes", "setTransmitTeleBytes"},
        {DISPID_Baudrate, "Baudrate", K::Property, "I4", true, true, "", "Baudrate", ""},
        {DISPID_TransmitTeleString, "TransmitTeleString", K::Property, "BSTR", true, true, "", "TransmitTeleString", ""},
        {DISPID_ReceivedTeleString, "ReceivedTeleString", K::Property, "BSTR", true, false, "", "ReceivedTeleString", ""},
        {DISPID_QuittTO, "QuittTO", K::Property, "I2", true, true, "", "QuittTO", ""},
        {DISPID_QuittTOLong, "QuittTOLong", K::Property, "I2", true, true, "", "QuittTOLong", ""},
        {DISPID_TransmitAndReceive, "TransmitAndReceive", K::Method, "", false, false, "DurationTicks", "TransmitAndReceive", ""},
        {DISPID_AboutBox, "AboutBox", K::Method, "", false, false, "", "AboutBox", ""},
    };
    return members;
}

namespace {

// Invoke the method `name` with args converted to its parameter types.
bool invokeByName(QObject *object, const char *name, const QVariantList &args, QVariant *result)
{
    const QMetaObject *mo = object->metaObject();
    // Starts at methodOffset, so only methods declared by the control's own class are searched,
    // never those inherited from QObject.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // Only invokables count, not signals or slots, matched by name and argument count; the
        // first match decides, and a failed conversion there returns false without trying others.
        if (m.methodType() != QMetaMethod::Method || m.name() != name || m.parameterCount() != args.size())
            continue;
        QVariantList converted;
        for (int p = 0; p < m.parameterCount(); ++p) {
            QVariant v = args[p];
            // A QVariant parameter takes the argument unconverted; otherwise the argument is
            // converted in place, e.g. an int 5 becomes the qint16 that setShowTargets takes, and
            // a value that will not convert fails the call.
            if (v.metaType() != m.parameterMetaType(p) && m.parameterMetaType(p) != QMetaType::fromType<QVariant>()
                && !v.convert(m.parameterMetaType(p)))
                return false;
            converted << v;
        }
        // Builds the typed argument for parameter p, or an empty one beyond the list, so zero-,
        // one- and two-parameter methods share the invoke call below; no table member takes more
        // than two.
        auto arg = [&](int p) {
            if (p >= converted.size())
                return QGenericArgument();
            if (m.parameterMetaType(p) == QMetaType::fromType<QVariant>())
                return QGenericArgument("QVariant", &converted[p]);
            return QGenericArgument(m.parameterMetaType(p).name(), converted[p].constData());
        };
        QVariant ret;
        QGenericReturnArgument retArg;
        if (m.returnMetaType().isValid() && m.returnMetaType() != QMetaType::fromType<void>()) {
            // A default value of the return type gives invoke storage of the right type to write
            // the result into.
            ret = QVariant(m.returnMetaType());
            retArg = QGenericReturnArgument(m.returnMetaType().name(), ret.data());
        }
        // Direct connection: the method runs now on the calling thread, so the result is ready
        // when invoke returns.
        if (!m.invoke(object, Qt::DirectConnection, retArg, arg(0), arg(1)))
            return false;
        if (result)
            *result = ret;
        return true;
    }
    return false;
}

} // namespace

QVariant KeBus32::dispatch(DispatchId id, DispatchAccess access, const QVariantList &args, bool *ok)
{
    // Cleared first, so every early return reports failure.
    if (ok)
        *ok = false;
    const DispatchMember *member = nullptr;
    // Ids are looked up rather than used as an index, because AboutBox's id is -552.
    for (const DispatchMember &m : dispatchMembers()) {
        if (m.id == id)
            member = &m;
    }
    if (!member)
        return {};
    QVariant result;
    bool done = false;
    const QMetaObject *mo = metaObject();
    switch (member->kind) {
    case MemberKind::Property:
        // A property Get takes no argument; done then needs a valid read, which fails when no
        // Q_PROPERTY exists under qtGetter.
        if (access == DispatchAccess::Get && member->readable && args.isEmpty()) {
            result = mo->property(mo->indexOfProperty(member->qtGetter)).read(this);
            done = result.isValid();
        } else if (access == DispatchAccess::Put && member->writable && args.size() == 1) {
            // A non-empty setter name routes the write through an invokable, as for
            // TransmitTeleArray, which has no Q_PROPERTY to write.
            if (*member->qtSetter)
                done = invokeByName(this, member->qtSetter, args, nullptr);
            else
                done = mo->property(mo->indexOfProperty(member->qtGetter)).write(this, args[0]);
        }
        break;
    case MemberKind::IndexedProperty:
        // Get passes the one index argument, Put the index and then the value: {5, true} calls
        // setShowTargets(5, true).
        if (access == DispatchAccess::Get && member->readable && args.size() == 1)
            done = invokeByName(this, member->qtGetter, args, &result);
        else if (access == DispatchAccess::Put && member->writable && args.size() == 2)
            done = invokeByName(this, member->qtSetter, args, nullptr);
        break;
    case MemberKind::Method:
        // Methods ignore readable and writable; invokeByName checks the argument count against the
        // method's parameters.
        if (access == DispatchAccess::Call)
            done = invokeByName(this, member->qtGetter, args, &result);
        break;
    }
    if (ok)
        *ok = done;
    // A refused or failed access yields an invalid QVariant even if a read produced something.
    return done ? result : QVariant();
}

// --- construction ------------------------------------------------------------------------

KeBus32::KeBus32(QObject *parent)
    : KeBus32(KeBus32Options{}, parent)
{
}

KeBus32::KeBus32(KeBus32Options options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<KeBus32Private>())
{
    // Set before the core is created, since hasOwner and the post callbacks reach the control
    // through d->q.
    d->q = this;

    CoreOptions core;
    core.clock = options.clock;
    core.deviceResolver = std::move(options.deviceResolver);
    if (options.beeper) {
        core.beeper = std::move(options.beeper);
    } else {
        // The default ignores the frequency and duration the core passes.
        core.beeper = [this](int, int) { defaultBeep(this); };
    }
    if (options.trace) {
        // The core traces in bytes; each byte is widened as Latin-1 before it reaches the caller's
        // QString trace.
        core.trace = [trace = std::move(options.trace)](std::string_view text) {
            trace(QString::fromLatin1(text.data(), qsizetype(text.size())));
        };
    }

    WatchCallbacks callbacks;
    // Runs on the watch thread and only appends to d's list and signals the eventfd.
    callbacks.telegram = [this] { d->post(KeBus32Private::Telegram); };
    callbacks.lineFailed = [this] { d->post(KeBus32Private::LineFailure); };
    // Only a control that will receive on its watch thread needs an event
    // loop to deliver to.
    callbacks.hasOwner = [this] { return !d->block().UseEventNotification.load() || d->prepareDelivery(); };

    // Without a line in the options, the POSIX serial line is used.
    auto line = options.line ? std::move(options.line) : kape::serial::createPosixSerialLine();
    // Made last, so every callback the core may run already finds d and d->q in place.
    d->core = std::make_unique<WatchedCore>(std::move(line), std::move(core), std::move(callbacks));
}

KeBus32::~KeBus32()
{
    // Close (and join the watch thread) before the members go away.
    if (d->core->Connected())
        d->core->ClosePort();
}

void KeBus32::markModified()
{
    d->modified = true;
}

void KeBus32::deliverTelegram()
{
    // Traced on the owner's thread just before the signal, once per emission.
    d->core->trace("FireTeleReceived\n");
    emit TeleReceived();
}

void KeBus32::deliverLineFailure()
{
    emit lineFailed();
}

// --- 1..4 -----------------------------------------------------------------------------------

bool KeBus32::TestForInterface() const
{
    return d->core->TestForInterface;
}

void KeBus32::setTestForInterface(bool on)
{
    d->core->TestForInterface = on;
    markModified();
}

bool KeBus32::UseEventNotification() const
{
    return d->core->UseEventNotification;
}

void KeBus32::setUseEventNotification(bool on)
{
    // wake() follows this change, as it does ReadyForReceive, PCAdr, OpenPort, the transmit and
    // receive calls and loadProperties, but not TeleAllBytes or the filter setters.
    d->core->setUseEventNotification(on);
    d->core->wake();
    markModified();
}

qint16 KeBus32::CommPort() const
{
    return d->core->CommPort;
}

void KeBus32::setCommPort(qint16 port)
{
    d->core->setCommPort(port);
    markModified();
}

bool KeBus32::ReadyForReceive() const
{
    // An atomic of the block, so it is read and written without the line mutex.
    return d->block().ReadyForReceive.load();
}

void KeBus32::setReadyForReceive(bool ready)
{
    // Setting it true is how the receiver releases the held telegram.
    d->block().ReadyForReceive = ready;
    d->core->wake();
    markModified();
}

// --- 5..8 the received telegram ----------------------------------------------------------

qint16 KeBus32::ReceivedTeleLen() const
{
    // The line mutex is held for every read of the received telegram's fields.
    auto lock = d->lock();
    return d->block().RxTele.Len;
}

quint16 KeBus32::ReceivedTeleStatus() const
{
    auto lock = d->lock();
    return d->block().RxTele.Status;
}

qint32 KeBus32::ReceivedTeleTimerTicks() const
{
    auto lock = d->lock();
    // Narrowed to the 32-bit I4 type of the dispatch interface.
    return static_cast<qint32>(d->block().RxTele.TimerTicks);
}

double KeBus32::ReceivedTeleTimeDate() const
{
    auto lock = d->lock();
    return d->block().RxTele.TimeDate;
}

// --- 9..13 ----------------------------------------------------------------------------------

bool KeBus32::TeleAllBytes() const
{
    return d->block().TeleAllBytes.load();
}

void KeBus32::setTeleAllBytes(bool on)
{
    d->block().TeleAllBytes = on;
    markModified();
}

qint16 KeBus32::TransmitTeleLen() const
{
    auto lock = d->lock();
    return d->block().TxTele.Len;
}

void KeBus32::setTransmitTeleLen(qint16 len)
{
    // Out-of-range lengths (0 and below, 1024 and above) are dropped, but the control is still
    // marked modified.
    if (len >= 1 && len <= 1023) {
        auto lock = d->lock();
        d->block().TxTele.Len = len;
    }
    markModified();
}

quint16 KeBus32::TransmitTeleStatus() const
{
    auto lock = d->lock();
    return d->block().TxTele.Status;
}

double KeBus32::TransmitTeleTimeDate() const
{
    auto lock = d->lock();
    return d->block().TxTele.TimeDate;
}

qint32 KeBus32::TransmitTeleTimerTicks() const
{
    auto lock = d->lock();
    return static_cast<qint32>(d->block().TxTele.TimerTicks);
}

// --- 14..17 ---------------------------------------------------------------------------------

qint16 KeBus32::PCAdr() const
{
    auto lock = d->lock();
    return d->block().PCAdr;
}

void KeBus32::setPCAdr(qint16 adr)
{
    d->core->setPCAdr(adr);
    d->core->wake();
    markModified();
}

void KeBus32::setTransmitTeleArray(const QVariant &array)
{
    // Only a one-dimensional array of 16-bit integers counts; lists of
    // variants, of 32-bit integers or of lists are something else.
    if (array.metaType() == QMetaType::fromType<QList<qint16>>())
        setTransmitTeleArray(array.value<QList<qint16>>());
    else
        markModified();
}

void KeBus32::setTransmitTeleArray(const QList<qint16> &array)
{
    // A list longer than kTeleSlots leaves the transmit telegram unchanged. Example: {0x10, 0x20,
    // 0x30} fills slots 0..2, sets Len to 3 and rebuilds the string; an empty list sets Len to 0.
    if (array.size() <= kTeleSlots) {   // upper bound at most 1023
        auto lock = d->lock();
        TeleRecord &tx = d->block().TxTele;
        for (qsizetype i = 0; i < array.size(); ++i)
            tx.Bytes[std::size_t(i)] = array[i];
        tx.Len = static_cast<std::int16_t>(array.size());
        // Rebuilt while the lock is still held, so the string and the slots change together.
        d->core->rebuildTransmitString();
    }
    markModified();
}

bool KeBus32::PCAnswerMode() const
{
    auto lock = d->lock();
    return d->core->PCAnswerMode();
}

void KeBus32::setPCAnswerMode(bool on)
{
    d->core->setPCAnswerMode(on);
    markModified();
}

bool KeBus32::Connected() const
{
    return d->core->Connected();
}

// --- 18..22 methods ----------------------------------------------------------------------

quint16 KeBus32::OpenPort()
{
    // Bumped before opening, so deliver() drops anything still queued from the previous opening.
    ++d->generation;
    const quint16 result = d->core->OpenPort();
    // Only a successful open clears the failed-line flag; a failed open leaves LineFailed as it
    // was.
    if (result == KeBus32Status::OPEN_OK)
        d->core->clearLineFailed();
    d->core->wake();
    return result;
}

int KeBus32::drainInput(int boundMs)
{
    // Returns 0 at once when the port is closed, the watch thread is not running, or no notifier
    // was ever made, as with event notification off.
    if (!d->core->Connected() || !d->core->threadRunning() || !d->notifier)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, boundMs));
    // Bytes written to the line just before may reach the input queue a
    // moment later (a driver's or an adapter's buffer): the queue counts as
    // dry once it has stayed empty this long.
    constexpr auto kQuiet = std::chrono::milliseconds(20);
    QPointer<KeBus32> alive(this);
    int left = 0;
    bool idle = false;
    std::chrono::steady_clock::time_point idleSince{};
    for (;;) {
        // Emits every report queued so far, on this thread, before deciding anything.
        d->deliver(); // what was announced goes to the receiver now
        // A slot may have deleted the control during deliver(); nothing of it may be touched then.
        if (!alive)
            return 0;
        bool announced = false;
        {
            std::lock_guard l(d->postMutex);
            // Reports posted since deliver() are still waiting; while any are, receiving here
            // would overtake them.
            announced = !d->posted.empty();
        }
        // Nothing held or announced: receive here rather than wait for the
        // watch thread, so that a busy machine's thread switches do not eat
        // the bound.
        if (!announced && std::chrono::steady_clock::now() < deadline && d->core->receiveNow()) {
            idle = false;
            deliverTelegram();
            continue;
        }
        // A true receiveIdle counts as a quiet look and fills left; two quiet looks at least
        // kQuiet apart end the drain. Example: quiet at 0 ms starts the clock, and quiet again at
        // 21 ms returns 0; any busy look in between restarts it.
        if (!announced && d->core->receiveIdle(&left)) {
            const auto now = std::chrono::steady_clock::now();
            if (!idle) {
                idle = true;
                idleSince = now;
            } else if (now - idleSince >= kQuiet) {
                return 0;
            }
        } else {
            idle = false;
        }
        // A watch thread that has ended posts nothing more, so there is nothing left to wait for.
        if (!d->core->threadRunning())
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Woken by the next announcement, else look again shortly.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Waits at most 2 ms or the time left; poll does not consume the counter, so the next
        // deliver() still reads it.
        pollfd p{d->eventFd, POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(rest, 2)));
    }
    // Final count once the bound has run out or the thread has ended; a negative count is reported
    // as 0.
    d->core->receiveIdle(&left, true);
    return std::max(0, left);
}

quint16 KeBus32::ClosePort()
{
    const quint16 result = d->core->ClosePort();
    // The watch thread has ended: nothing it announced is delivered now.
    ++d->generation;
    return result;
}

void KeBus32::TransmitTele()
{
    d->core->TransmitTele();
    d->core->wake();
}

void KeBus32::WaitForReceive(qint32 DurationTicks)
{
    d->core->WaitForReceive(DurationTicks);
    d->core->wake();
}

void KeBus32::ChangeFilters(qint16 FilterTyp, qint16 NewValue)
{
    d->core->ChangeFilters(FilterTyp, NewValue);
}

// --- 23..27 properties with a parameter -----------------------------------------------

qint16 KeBus32::ReceivedTeleBytes(qint16 BytePos) const
{
    auto lock = d->lock();
    const TeleRecord &rx = d->block().RxTele;
    // Slot Len itself is readable, one past the telegram's bytes; with Len -1, as after OpenPort,
    // every index gives -1.
    if (BytePos < 0 || BytePos > rx.Len || BytePos >= kTeleSlots)
        return -1;
    return rx.Bytes[std::size_t(BytePos)];
}

bool KeBus32::ShowFunctions(qint16 Adr) const
{
    // A nonzero entry reads as true.
    return d->core->filterEntry(FILTER_BASE_FUNCTION, Adr) != 0;
}

void KeBus32::setShowFunctions(qint16 Adr, bool show)
{
    // Stores 1 for shown and 0 for hidden; ChangeFilters, unlike these setters, does not mark the
    // control modified.
    d->core->setFilterEntry(FILTER_BASE_FUNCTION, Adr, show ? 1 : 0);
    markModified();
}

bool KeBus32::ShowTargets(qint16 Adr) const
{
    return d->core->filterEntry(FILTER_BASE_TARGET, Adr) != 0;
}

void KeBus32::setShowTargets(qint16 Adr, bool show)
{
    d->core->setFilterEntry(FILTER_BASE_TARGET, Adr, show ? 1 : 0);
    markModified();
}

bool KeBus32::ShowTransmitters(qint16 Adr) const
{
    return d->core->filterEntry(FILTER_BASE_TRANSMITTER, Adr) != 0;
}

void KeBus32::setShowTransmitters(qint16 Adr, bool show)
{
    d->core->setFilterEntry(FILTER_BASE_TRANSMITTER, Adr, show ? 1 : 0);
    markModified();
}

qint16 KeBus32::TransmitTeleBytes(qint16 BytePos) const
{
    // Checked before the lock is taken, so an out-of-range index needs no locking.
    if (BytePos < 0 || BytePos > 1023)
        return -1;
    auto lock = d->lock();
    return d->block().TxTele.Bytes[std::size_t(BytePos)];
}

void KeBus32::setTransmitTeleBytes(qint16 BytePos, qint16 value)
{
    if (BytePos >= 0 && BytePos <= 1023) {
        auto lock = d->lock();
        // Keeps only the low 8 bits, so 0x1234 is stored as 0x34; the length is left unchanged.
        d->block().TxTele.Bytes[std::size_t(BytePos)] = static_cast<std::int16_t>(value & 0xFF);
        d->core->rebuildTransmitString();
    }
    markModified();
}

// --- 28..33 ----------------------------------------------------------------------------------

qint32 KeBus32::Baudrate() const
{
    auto lock = d->lock();
    return d->block().Baudrate;
}

void KeBus32::setBaudrate(qint32 baud)
{
    d->core->setBaudrate(baud);
    markModified();
}

QString KeBus32::TransmitTeleString() const
{
    return latin1(d->core->TransmitTeleString);
}

void KeBus32::setTransmitTeleString(const QString &text)
{
    // One byte per character in Latin-1 (characters beyond it become '?'),
    // at most 1024.
    const QByteArray bytes = text.left(kTeleSlots).toLatin1();
    {
        auto lock = d->lock();
        TeleRecord &tx = d->block().TxTele;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            tx.Bytes[std::size_t(i)] = static_cast<std::uint8_t>(bytes[i]);
        tx.Len = static_cast<std::int16_t>(bytes.size());
        // Set from the same bytes rather than rebuilt, still under the lock.
        d->core->TransmitTeleString.assign(bytes.constData(), std::size_t(bytes.size()));
    }
    markModified();
}

QString KeBus32::ReceivedTeleString() const
{
    auto lock = d->lock();
    const TeleRecord &rx = d->block().RxTele;
    QString text;
    // A length of -1 or 0 gives an empty string; kTeleSlots bounds the loop as well.
    for (int i = 0; i < rx.Len && i < kTeleSlots; ++i)
        text.append(QChar(char16_t(rx.Bytes[std::size_t(i)] & 0xFF)));
    return text;
}

qint16 KeBus32::QuittTO() const
{
    return d->core->QuittTO;
}

void KeBus32::setQuittTO(qint16 ms)
{
    d->core->setQuittTO(ms);
    markModified();
}

qint16 KeBus32::QuittTOLong() const
{
    return d->core->QuittTOLong;
}

void KeBus32::setQuittTOLong(qint16 ms)
{
    d->core->setQuittTOLong(ms);
    markModified();
}

void KeBus32::TransmitAndReceive(qint32 DurationTicks)
{
    d->core->TransmitAndReceive(DurationTicks);
    d->core->wake();
}

// --- about box ---------------------------------------------------------------------------------

QWidget *KeBus32::createAboutDialog(QWidget *parent) const
{
    auto *dialog = new QDialog(parent);
    // The object names let callers find the dialog and its labels with findChild.
    dialog->setObjectName(QStringLiteral("KeBus32AboutBox"));
    dialog->setWindowTitle(QStringLiteral("KeBus32"));
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *name = new QLabel(QStringLiteral("KeBus32 Control"), dialog);
    name->setObjectName(QStringLiteral("name"));
    auto *version = new QLabel(QStringLiteral("Version 2.20"), dialog);
    version->setObjectName(QStringLiteral("version"));
    auto *module = new QLabel(QStringLiteral("KeBus32 ActiveX-Steuerelement-Modul"), dialog);
    module->setObjectName(QStringLiteral("description"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(module);
    layout->addWidget(buttons);
    return dialog;
}

void KeBus32::AboutBox()
{
    // Widgets need a QApplication; a console or GUI-only application gets no dialog and no output.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;   // no widgets without a widget application
    // With KAPE_HEADLESS=1 the version line goes to standard error instead, so nothing blocks.
    if (qEnvironmentVariable("KAPE_HEADLESS") == QLatin1String("1")) {
        std::fprintf(stderr, "KeBus32 Control, Version 2.20\n");
        return;
    }
    QWidget *parentWidget = qobject_cast<QWidget *>(parent());
    // The cast holds because createAboutDialog makes a QDialog.
    auto *dialog = static_cast<QDialog *>(createAboutDialog(parentWidget));
    // exec() blocks in a nested event loop until OK is pressed; the dialog is deleted right after
    // instead of being left to its parent.
    dialog->exec();
    delete dialog;
}

// --- beyond the dispatch interface ------------------------------------------------------

bool KeBus32::LineFailed() const
{
    return d->core->lineFailed();
}

QString KeBus32::lastOpenDevice() const
{
    return QString::fromStdString(d->core->lastOpenDevice());
}

int KeBus32::lastOpenError() const
{
    return d->core->lastOpenError();
}

int KeBus32::lineError() const
{
    return d->core->line().lastErrorNumber();
}

qint16 KeBus32::interfaceKind() const
{
    return d->block().InterfaceKind.load();
}

bool KeBus32::watchThreadRunning() const
{
    return d->core->threadRunning();
}

bool KeBus32::isModified() const
{
    return d->modified;
}

void KeBus32::clearModified()
{
    d->modified = false;
}

QVariantMap KeBus32::saveProperties() const
{
    return {
        {QStringLiteral("UseEventNotification"), d->core->UseEventNotification},
        {QStringLiteral("TestForInterface"), d->core->TestForInterface},
    };
}

void KeBus32::loadProperties(const QVariantMap &values)
{
    // Missing keys fall back to false and true; the fields are set directly, so nothing is marked
    // modified.
    d->core->UseEventNotification = values.value(QStringLiteral("UseEventNotification"), false).toBool();
    d->core->TestForInterface = values.value(QStringLiteral("TestForInterface"), true).toBool();
    d->core->loadedUseEventNotification();
    d->core->wake();
}

QDateTime KeBus32::dateTimeFromAutomation(double date)
{
    // NaN or infinity gives an invalid QDateTime.
    if (!std::isfinite(date))
        return {};
    // floor keeps the fraction in 0..1 for the time of day. Example: 2.25 gives day 2, which is 1
    // January 1900, and 21600000 ms, which is 06:00.
    const double days = std::floor(date);
    qint64 ms = qint64(std::llround((date - days) * 86400000.0));
    QDate day = QDate(1899, 12, 30).addDays(qint64(days));
    // Rounding can reach a full day: 0.9999999999 rounds to 86400000 ms, which becomes midnight of
    // the next day rather than an invalid time.
    if (ms >= 86400000) {
        ms -= 86400000;
        day = day.addDays(1);
    }
    // A QDateTime built from a date and a time alone is in local time.
    return QDateTime(day, QTime(0, 0).addMSecs(int(ms)));
}

double KeBus32::automationFromDateTime(const QDateTime &dateTime)
{
    // Converted to local time first, since the date counts local days. Example: 1 January 1900 at
    // 06:00 local gives 2 + 21600000 / 86400000 = 2.25.
    const QDateTime local = dateTime.toLocalTime();
    const double days = double(QDate(1899, 12, 30).daysTo(local.date()));
    return days + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
}
