#pragma once
// The desktop the real-app benchmarks run programs in: a virtual display,
// session bus and sound server of the benchmark's own, and the environment
// a program gets there (the app's shell, debug lines of its page loads).

#include <memory>

#include "e2e/session.h"
#include "support/test_env.h"

namespace bench {

class BenchDesktop {
public:
    // Fails the benchmark when a part cannot be started.
    explicit BenchDesktop(const test_env::TempEnvironment& env);

    const e2e::EnvChanges& program_env() const { return m_env; }
    std::string display_name() const { return m_display->name(); }
    std::string bus_address() const { return m_bus->address(); }

private:
    std::unique_ptr<e2e::VirtualDisplay> m_display;
    std::unique_ptr<e2e::SessionBus> m_bus;
    std::unique_ptr<e2e::VirtualMicrophone> m_microphone;
    e2e::EnvChanges m_env;
};

} // namespace bench
