#pragma once
// The desktop the real-app benchmarks run programs in: a virtual display,
// session bus and sound server of the benchmark's own, and the environment
// a program gets there (the app's shell, debug lines of its page loads).

#include "e2e/session.h"
#include "support/test_env.h"

namespace bench {

class BenchDesktop {
public:
    // Fails the benchmark when a part cannot be started.
    explicit BenchDesktop(const test_env::TempEnvironment& env);
    ~BenchDesktop() { m_desktop.stop(); }

    const e2e::EnvChanges& program_env() const { return m_env; }
    std::string display_name() { return m_desktop.display().name(); }
    const std::string& bus_address() const { return m_desktop.bus_address(); }

private:
    e2e::TestDesktop m_desktop;
    e2e::EnvChanges m_env;
};

} // namespace bench
