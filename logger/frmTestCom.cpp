/*
 * Owns one bus control, built with default or caller-given options, and closes its port on
 * destruction if it is still connected.
 */
#include "logger/frmTestCom.h"

#include "buscontrol/KeBus32.h"
#include "platform/serial/SerialLine.h"

frmTestCom::frmTestCom(QWidget *parent) : QWidget(parent), m_vbuT(std::make_unique<KeBus32>())
{
    setObjectName(QStringLiteral("frmTestCom"));
}

frmTestCom::frmTestCom(KeBus32Options options, QWidget *parent)
    : QWidget(parent), m_vbuT(std::make_unique<KeBus32>(std::move(options)))
{
    setObjectName(QStringLiteral("frmTestCom"));
}

frmTestCom::~frmTestCom()
{
    if (m_vbuT->Connected())
        m_vbuT->ClosePort();
}
