// Until the read-out and the programming-software forms exist: no project
// database opens, no read-out succeeds, nothing is taken over or chosen.
#include "Ausw/databasis/ZUKServices.h"

namespace kape::ausw {

namespace {
class PendingZUKServices : public ZUKServices {
public:
    bool fOpenZUKDB(ZUKDatabase &) override { return false; }
    bool fCloseZUKDB(ZUKDatabase &) override { return true; }
    bool fReadQX(qint16) override { return false; }
    void uAktZUKGrundlage(qint32, qint16) override {}
    void uSetZUKDataSources(ZUKDatabase &, qint32, qint32, qint16) override {}
};
} // namespace

std::unique_ptr<ZUKServices> fMakeProgramZUKServices()
{
    return std::make_unique<PendingZUKServices>();
}

} // namespace kape::ausw
