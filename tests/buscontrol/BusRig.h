// A bus control core over the fake line, with beeps and traces recorded.
#pragma once

#include "buscontrol/core/KeBusCore.h"
#include "tests/support/FakeSerialLine.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kape::test {

using Bytes = std::vector<std::uint8_t>;

struct BusRig {
    FakeClock clock;
    std::vector<std::pair<int, int>> beeps;
    std::vector<std::string> traces;
    std::vector<int> resolved;        // COM numbers asked for
    FakeSerialLine *line = nullptr;   // owned by core
    // Last, so that it goes first: its destructor may still beep and trace.
    std::unique_ptr<kebus::KeBusCore> core;

    explicit BusRig(PeerProfile profile, std::int64_t startMs = 1'000'000)
        : clock(startMs)
    {
        auto fake = std::make_unique<FakeSerialLine>(clock, profile);
        line = fake.get();
        kebus::CoreOptions options;
        options.clock = &clock;
        options.deviceResolver = [this](int n) {
            resolved.push_back(n);
            return n == 99 ? std::string() : "/dev/fakeCOM" + std::to_string(n);
        };
        options.beeper = [this](int hz, int ms) { beeps.emplace_back(hz, ms); };
        options.dateNow = [this] { return dateAt(clock.peek()); };
        options.trace = [this](std::string_view t) { traces.emplace_back(t); };
        core = std::make_unique<kebus::KeBusCore>(std::move(fake), std::move(options));
    }

    // The automation date the rig reports for a virtual time.
    static double dateAt(std::int64_t ms) { return 46000.0 + double(ms) / 86400000.0; }

    kebus::CommBlock &comm() { return core->comm(); }
    kebus::TeleRecord &rx() { return core->comm().RxTele; }
    kebus::TeleRecord &tx() { return core->comm().TxTele; }

    Bytes rxBody() const
    {
        Bytes out;
        const auto &r = core->comm().RxTele;
        for (int i = 0; i < r.Len; ++i)
            out.push_back(std::uint8_t(r.Bytes[std::size_t(i)]));
        return out;
    }
};

} // namespace kape::test
