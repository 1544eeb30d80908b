/*
 * Keeps one process-wide log, under a mutex, that the replacing fsync fills only while
 * syncs_during runs its callback. Each entry pairs the path the synced descriptor names, read from
 * /proc/self/fd, with the watched file's content at that moment.
 */
#include "support/sync_log.h"

#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/test_env.h"

namespace test_env {

namespace {

struct SyncLog {
    std::mutex mutex;
    bool listening = false;
    fs::path watched;
    std::vector<SyncRecord> records;
};

SyncLog& sync_log()
{
    static SyncLog log;
    return log;
}

std::string content_or_nothing(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return "<none>";
    return read_text(path);
}

void note(int fd)
{
    SyncLog& log = sync_log();
    std::lock_guard lock(log.mutex);
    if (!log.listening)
        return;
    std::error_code error;
    // On failure, such as a descriptor no longer open, the error code leaves the path empty
    // instead of throwing.
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    log.records.push_back({path, content_or_nothing(log.watched)});
}

} // namespace

std::vector<SyncRecord> syncs_during(const fs::path& watched, const std::function<void()>& run)
{
    SyncLog& log = sync_log();
    {
        std::lock_guard lock(log.mutex);
        log.records.clear();
        log.watched = watched;
        log.listening = true;
    }
    run();
    std::lock_guard lock(log.mutex);
    log.listening = false;
    return std::move(log.records);
}

} // namespace test_env

// Every fsync of the program passes through here on its way to the system.
extern "C" int fsync(int fd)
{
    test_env::note(fd);
    // syscall goes straight to the kernel, so this does not call itself again.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
