/*
 * Runs queued tasks first in, first out on a fixed number of worker threads, which start on the
 * first spawn and share one mutex-guarded queue.
 */
#include "platform/utilities/task_pool.h"

namespace platform {

// Zero workers means one.
TaskPool::TaskPool(unsigned workers) : m_worker_count(workers == 0 ? 1 : workers) {}

TaskPool::~TaskPool()
{
    for (auto& worker : m_workers)
        worker.request_stop();
    m_ready.notify_all();
}

void TaskPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_workers.empty())
            start_workers();
    }
    m_ready.notify_one();
}

void TaskPool::start_workers()
{
    for (unsigned i = 0; i < m_worker_count; ++i)
        m_workers.emplace_back([this](std::stop_token stop) { work(stop); });
}

void TaskPool::work(std::stop_token stop)
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            // The wait returns false only once a stop is requested and the queue is empty, so
            // tasks still queued run after a stop.
            if (!m_ready.wait(lock, stop, [this] { return !m_tasks.empty(); }))
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace platform
