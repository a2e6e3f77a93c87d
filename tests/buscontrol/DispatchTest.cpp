// The control's members against its table of dispatch ids: order, names,
// kinds, types, get and set, and the Qt binding of each.
#include "buscontrol/KeBus32.h"
#include "tests/buscontrol/ControlRig.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One row of the dispatch table: the id, the member name, its kind and dispatch type, whether get
// and set are allowed, and the parameter names joined by commas.
struct Expected {
    int id;
    std::string name;
    std::string kind;    // "property", "indexed", "method"
    std::string type;
    bool get;
    bool set;
    std::string params;
};

// The dispatch interface as the programs know it.
const std::vector<Expected> kTable = {
    {1, "TestForInterface", "property", "BOOL", true, true, ""},
    {2, "UseEventNotification", "property", "BOOL", true, true, ""},
    {3, "CommPort", "property", "I2", true, true, ""},
    {4, "ReadyForReceive", "property", "BOOL", true, true, ""},
    {5, "ReceivedTeleLen", "property", "I2", true, false, ""},
    {6, "ReceivedTeleStatus", "property", "I2", true, false, ""},
    {7, "ReceivedTeleTimerTicks", "property", "I4", true, false, ""},
    {8, "ReceivedTeleTimeDate", "property", "DATE", true, false, ""},
    {9, "TeleAllBytes", "property", "BOOL", true, true, ""},
    {10, "TransmitTeleLen", "property", "I2", true, true, ""},
    {11, "TransmitTeleStatus", "property", "I2", true, false, ""},
    {12, "TransmitTeleTimeDate", "property", "DATE", true, false, ""},
    {13, "TransmitTeleTimerTicks", "property", "I4", true, false, ""},
    {14, "PCAdr", "property", "I2", true, true, ""},
    {15, "TransmitTeleArray", "property", "VARIANT", false, true, ""},
    {16, "PCAnswerMode", "property", "BOOL", true, true, ""},
    {17, "Connected", "property", "BOOL", true, false, ""},
    {18, "OpenPort", "method", "I2", false, false, ""},
    {19, "ClosePort", "method", "I2", false, false, ""},
    {20, "TransmitTele", "method", "", false, false, ""},
    {21, "WaitForReceive", "method", "", false, false, "DurationTicks"},
    {22, "ChangeFilters", "method", "", false, false, "FilterTyp,NewValue"},
    {23, "ReceivedTeleBytes", "indexed", "I2", true, false, "BytePos"},
    {24, "ShowFunctions", "indexed", "BOOL", true, true, "Adr"},
    {25, "ShowTargets", "indexed", "BOOL", true, true, "Adr"},
    {26, "ShowTransmitters", "indexed", "BOOL", true, true, "Adr"},
    {27, "TransmitTeleBytes", "indexed", "I2", true, true, "BytePos"},
    {28, "Baudrate", "property", "I4", true, true, ""},
    {29, "TransmitTeleString", "property", "BSTR", true, true, ""},
    {30, "ReceivedTeleString", "property", "BSTR", true, false, ""},
    {31, "QuittTO", "property", "I2", true, true, ""},
    {32, "QuittTOLong", "property", "I2", true, true, ""},
    {33, "TransmitAndReceive", "method", "", false, false, "DurationTicks"},
    {-552, "AboutBox", "method", "", false, false, ""},
};

// Maps the control's member kind to the table's spelling. "?" comes only from a value outside the
// three cases, and it then fails the comparison.
std::string kindName(KeBus32::MemberKind k)
{
    switch (k) {
    case KeBus32::MemberKind::Property:
        return "property";
    case KeBus32::MemberKind::IndexedProperty:
        return "indexed";
    case KeBus32::MemberKind::Method:
        return "method";
    }
    return "?";
}

// Qt types a dispatch type may be bound to (statuses and results are
// unsigned 16-bit).
std::vector<QMetaType> qtTypes(const std::string &type)
{
    if (type == "BOOL")
        return {QMetaType::fromType<bool>()};
    // Results and statuses come back as quint16, such as OpenPort's 0 and the 0xF001 status in the
    // late-bound test, so either signedness passes.
    if (type == "I2")
        return {QMetaType::fromType<qint16>(), QMetaType::fromType<quint16>()};
    if (type == "I4")
        return {QMetaType::fromType<qint32>()};
    if (type == "DATE")
        return {QMetaType::fromType<double>()};
    if (type == "BSTR")
        return {QMetaType::fromType<QString>()};
    if (type == "VARIANT")
        return {QMetaType::fromType<QVariant>()};
    // An empty type, as for methods with no result, maps to void.
    return {QMetaType::fromType<void>()};
}

// Searches only methods declared by KeBus32 itself, since the loop starts at methodOffset.
// Signals, slots and constructors are skipped, and the first match by name and parameter count
// wins; -1 when there is none.
int findMethod(const QMetaObject &mo, const char *name, int params)
{
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.name() == name && m.parameterCount() == params && m.methodType() == QMetaMethod::Method)
            return i;
    }
    return -1;
}

int countParams(const std::string &params)
{
    if (params.empty())
        return 0;
    // Commas plus one: "FilterTyp,NewValue" gives 2. The empty string gives 0 rather than 1.
    return int(std::count(params.begin(), params.end(), ',')) + 1;
}

} // namespace

TEST(Dispatch, MembersFollowTheTable)
{
    const auto &members = KeBus32::dispatchMembers();
    // The sizes are checked first, so the index loop below cannot read past either list.
    ASSERT_EQ(members.size(), qsizetype(kTable.size()));
    const QMetaObject &mo = KeBus32::staticMetaObject;
    const QMetaEnum ids = QMetaEnum::fromType<KeBus32::DispatchId>();
    ASSERT_EQ(ids.keyCount(), int(kTable.size()));

    // Row i of the table, of dispatchMembers and of the DispatchId enum must all describe the same
    // member, so order counts as well as content.
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const Expected &e = kTable[i];
        const auto &m = members[qsizetype(i)];
        SCOPED_TRACE(e.name);
        // The enum of dispatch ids, in the same order.
        EXPECT_EQ(std::string(ids.key(int(i))), "DISPID_" + e.name);
        // The enum values are the dispatch ids themselves, including -552 for AboutBox.
        EXPECT_EQ(ids.value(int(i)), e.id);
        EXPECT_EQ(int(m.id), e.id);
        EXPECT_EQ(std::string(m.name), e.name);
        EXPECT_EQ(kindName(m.kind), e.kind);
        EXPECT_EQ(std::string(m.type), e.type);
        EXPECT_EQ(m.readable, e.get);
        EXPECT_EQ(m.writable, e.set);
        EXPECT_EQ(std::string(m.parameters), e.params);

        const auto types = qtTypes(e.type);
        // A readable property must be a Q_PROPERTY whose writability matches the table and whose
        // type is one that qtTypes allows.
        if (e.kind == "property" && e.get) {
            // A Q_PROPERTY of the member's name, type, get and set.
            const int p = mo.indexOfProperty(e.name.c_str());
            ASSERT_GE(p, 0);
            const QMetaProperty prop = mo.property(p);
            EXPECT_TRUE(prop.isReadable());
            EXPECT_EQ(prop.isWritable(), e.set);
            EXPECT_NE(std::find(types.begin(), types.end(), prop.metaType()), types.end())
                << prop.metaType().name();
            EXPECT_EQ(std::string(m.qtGetter), e.name);
        } else if (e.kind == "property") {
            // Write-only: no readable property; an invokable setter instead.
            EXPECT_LT(mo.indexOfProperty(e.name.c_str()), 0);
            const int s = findMethod(mo, m.qtSetter, 1);
            ASSERT_GE(s, 0) << m.qtSetter;
            EXPECT_EQ(mo.method(s).parameterMetaType(0), QMetaType::fromType<QVariant>());
        } else {
            // Methods and properties with a parameter: invokables.
            const int params = countParams(e.params);
            // The getter invokable carries the member's name and as many parameters as the table
            // lists; indexed members have one, the index.
            const int g = findMethod(mo, m.qtGetter, params);
            ASSERT_GE(g, 0) << m.qtGetter;
            const QMetaMethod getter = mo.method(g);
            EXPECT_EQ(std::string(getter.name().constData()), e.name);
            EXPECT_NE(std::find(types.begin(), types.end(), getter.returnMetaType()), types.end())
                << getter.returnMetaType().name();
            if (e.kind == "indexed") {
                EXPECT_EQ(getter.parameterMetaType(0), QMetaType::fromType<qint16>());
                // A settable indexed member has a two-argument setter named "set" plus the member
                // name; a read-only one has an empty setter name.
                if (e.set) {
                    const int s = findMethod(mo, m.qtSetter, 2);
                    ASSERT_GE(s, 0) << m.qtSetter;
                    EXPECT_EQ(std::string(m.qtSetter), "set" + e.name);
                } else {
                    EXPECT_EQ(std::string(m.qtSetter), "");
                }
            }
            // Parameter names as the programs know them.
            const QList<QByteArray> names = getter.parameterNames();
            QByteArray joined = names.join(',');
            // For indexed members only the first parameter name, the index, is compared with the
            // table.
            if (e.kind == "indexed")
                joined = names.value(0);
            EXPECT_EQ(joined.toStdString(), e.params);
        }
    }
}

TEST(Dispatch, ClassInformation)
{
    const QMetaObject &mo = KeBus32::staticMetaObject;
    // Gives an empty string for a missing entry, so the comparison fails instead of indexing with
    // -1.
    auto info = [&](const char *name) {
        const int i = mo.indexOfClassInfo(name);
        return i < 0 ? std::string() : std::string(mo.classInfo(i).value());
    };
    EXPECT_EQ(info("ProgID"), "KEBUS32.KeBus32Ctrl.1");
    EXPECT_EQ(info("Version"), "2.20");
    EXPECT_EQ(info("TypeLibrary"), "KEBUS32Lib");
    EXPECT_EQ(std::string(mo.className()), "KeBus32");
    // The event and the line-failure signal.
    EXPECT_GE(mo.indexOfSignal("TeleReceived()"), 0);
    EXPECT_GE(mo.indexOfSignal("lineFailed()"), 0);
    // LineFailed is not in the dispatch table, but it is a read-only Qt property with a notify
    // signal.
    const int lf = mo.indexOfProperty("LineFailed");
    ASSERT_GE(lf, 0);
    EXPECT_FALSE(mo.property(lf).isWritable());
    EXPECT_TRUE(mo.property(lf).hasNotifySignal());
}

TEST(Dispatch, LateBoundAccessByIdReachesTheMember)
{
    using A = KeBus32::DispatchAccess;
    // A real control over the fake line, so calls by id reach the same setters and getters as
    // direct calls.
    kape::test::ControlRig rig(kape::test::PeerProfile::PassiveConverter);
    KeBus32 &c = *rig.control;
    struct Step {
        KeBus32::DispatchId id;
        A access;
        QVariantList args;
        bool ok;
        QVariant result;   // compared when valid
    };
    const QList<qint16> array{0x40, 0x13, 0xF0};
    // The steps run in order on one control and build on each other. For example, the array put
    // sets the length read next, and CommPort returns to 2 before OpenPort runs.
    const std::vector<Step> steps = {
        {KeBus32::DISPID_CommPort, A::Put, {5}, true, {}},
        {KeBus32::DISPID_CommPort, A::Get, {}, true, QVariant::fromValue(qint16(5))},
        {KeBus32::DISPID_CommPort, A::Call, {}, false, {}},
        {KeBus32::DISPID_ReceivedTeleLen, A::Get, {}, true, QVariant::fromValue(qint16(0))},
        {KeBus32::DISPID_ReceivedTeleLen, A::Put, {3}, false, {}},
        {KeBus32::DISPID_Connected, A::Put, {true}, false, {}},
        {KeBus32::DISPID_TransmitTeleArray, A::Get, {}, false, {}},
        {KeBus32::DISPID_TransmitTeleArray, A::Put, {QVariant::fromValue(array)}, true, {}},
        {KeBus32::DISPID_TransmitTeleLen, A::Get, {}, true, QVariant::fromValue(qint16(3))},
        {KeBus32::DISPID_TransmitTeleString, A::Get, {}, true, QString::fromLatin1("\x40\x13\xF0")},
        {KeBus32::DISPID_TransmitTeleBytes, A::Put, {3, 0x1FF}, true, {}},
        {KeBus32::DISPID_TransmitTeleBytes, A::Get, {3}, true, QVariant::fromValue(qint16(255))},
        {KeBus32::DISPID_TransmitTeleBytes, A::Get, {}, false, {}},
        {KeBus32::DISPID_ShowTargets, A::Put, {7, false}, true, {}},
        {KeBus32::DISPID_ShowTargets, A::Get, {7}, true, false},
        {KeBus32::DISPID_ShowTargets, A::Get, {8}, true, true},
        {KeBus32::DISPID_ChangeFilters, A::Call, {2, 0}, true, {}},
        {KeBus32::DISPID_ShowFunctions, A::Get, {0x13}, true, false},
        {KeBus32::DISPID_ReceivedTeleBytes, A::Put, {0, 1}, false, {}},
        {KeBus32::DISPID_CommPort, A::Put, {2}, true, {}},
        {KeBus32::DISPID_OpenPort, A::Call, {}, true, QVariant::fromValue(quint16(0))},
        {KeBus32::DISPID_Connected, A::Get, {}, true, true},
        {KeBus32::DISPID_WaitForReceive, A::Call, {40}, true, {}},
        {KeBus32::DISPID_ReceivedTeleStatus, A::Get, {}, true, QVariant::fromValue(quint16(0xF001))},
        {KeBus32::DISPID_WaitForReceive, A::Call, {}, false, {}},
        {KeBus32::DISPID_ClosePort, A::Call, {}, true, QVariant::fromValue(quint16(0))},
        {KeBus32::DISPID_AboutBox, A::Call, {}, true, {}},
        {KeBus32::DispatchId(99), A::Get, {}, false, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        // Starts at the opposite of the expected value, so a dispatch that never writes ok fails
        // the check.
        bool ok = !s.ok;
        const QVariant r = c.dispatch(s.id, s.access, s.args, &ok);
        EXPECT_EQ(ok, s.ok) << "step " << i;
        // An invalid QVariant in the step means its result is not compared.
        if (s.result.isValid()) {
            EXPECT_EQ(r, s.result) << "step " << i << " " << r.toString().toStdString();
        }
    }
    // After all steps CommPort is back at 2 and slot 1 still holds 0x13 from the array put, so the
    // failed steps and the byte write at index 3 left both alone.
    EXPECT_EQ(c.CommPort(), 2);
    EXPECT_EQ(c.TransmitTeleBytes(1), 0x13);
}
