#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The asynchronous run time of the long commands: a few worker threads,
// started on first use, each running one task at a time to its end.
class TaskPool {
public:
    explicit TaskPool(unsigned workers = 4);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

private:
    void start_workers();
    void work(std::stop_token stop);

    unsigned m_worker_count;
    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::jthread> m_workers;
};

} // namespace platform
