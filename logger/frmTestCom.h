// The hidden probe form of the port scan: it holds one bus interface control
// that tries each port in turn. It is never shown.
#pragma once

#include <QWidget>

#include <memory>

class KeBus32;
struct KeBus32Options;

class frmTestCom : public QWidget {
    Q_OBJECT
public:
    explicit frmTestCom(QWidget *parent = nullptr);
    explicit frmTestCom(KeBus32Options options, QWidget *parent = nullptr);
    ~frmTestCom() override;

    KeBus32 &vbuT() { return *m_vbuT; }

private:
    std::unique_ptr<KeBus32> m_vbuT;
};
