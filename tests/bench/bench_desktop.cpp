#include "bench/bench_desktop.h"

#include "bench/figures.h"

namespace bench {

BenchDesktop::BenchDesktop(const test_env::TempEnvironment& env)
{
    // The app asks a login shell for its PATH: a plain shell answers.
    env.add_program("login-shell", "# called as: login-shell -ilc SCRIPT\nexec /bin/sh -c \"$2\"");
    e2e::adopt_orphans();
    m_desktop.start(env.root(), env.home(), {.window_manager = false});
    if (!m_desktop.ready())
        fail("the benchmark's desktop: " + m_desktop.failure());
    m_env = m_desktop.app_env((env.bin() / "login-shell").string());
}

} // namespace bench
