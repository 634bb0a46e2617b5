/*
 * Runs posted tasks off the caller's thread, either on one thread in order or on a pool that grows
 * on demand. Both keep a queue, a stop flag and a condition variable under one mutex: post adds
 * and wakes, run takes a task and executes it unlocked, and stop sets the flag and waits for the
 * queue to drain.
 */
#include "lib/command_runner.h"

#include <pthread.h>

namespace korvane {

namespace {

void name_current_thread(std::string const& name)
{
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// A task is a command call with its own error handling; anything that still
// escapes must not take the worker, and with it every later call, down.
void run_guarded(CommandTask& task)
{
    try {
        task();
    } catch (...) {
    }
}

} // namespace

SerialCommandThread::SerialCommandThread(std::string thread_name)
    : m_thread_name(std::move(thread_name))
{
    // Started in the body, when the members that run() uses are already built.
    m_thread = std::thread([this] { run(); });
}

SerialCommandThread::~SerialCommandThread()
{
    stop();
}

bool SerialCommandThread::post(CommandTask task)
{
    {
        std::lock_guard lock(m_mutex);
        // Tested under the lock that stop() sets the flag under, so an accepted task is queued
        // before the worker can see the flag and leave.
        if (m_stopping)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void SerialCommandThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // A task may call stop() on this very thread, which cannot join itself; a second call finds
    // nothing joinable.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void SerialCommandThread::run()
{
    name_current_thread(m_thread_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // An empty queue after the wait means stopping, so tasks queued earlier still run first.
        if (m_queue.empty())
            return;
        CommandTask task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        run_guarded(task);
        // Destroys the captures while unlocked, since their destructors may run code that posts
        // here again.
        task = nullptr;
        lock.lock();
    }
}

// Zero becomes one, as a pool without workers would queue tasks forever.
CommandTaskPool::CommandTaskPool(std::size_t max_workers, std::string thread_name)
    : m_max_workers(max_workers == 0 ? 1 : max_workers)
    , m_thread_name(std::move(thread_name))
{
}

CommandTaskPool::~CommandTaskPool()
{
    stop();
}

bool CommandTaskPool::post(CommandTask task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        // With one idle worker, the first task gives 1 > 1 and starts nothing; a second one queued
        // before that worker wakes gives 2 > 1 and starts another.
        m_queue.push_back(std::move(task));
        // Every idle worker will take one queued task; start a worker for the rest.
        if (m_queue.size() > m_idle && m_workers.size() < m_max_workers)
            m_workers.emplace_back([this] { run(); });
    }
    m_wake.notify_one();
    return true;
}

void CommandTaskPool::stop()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Moved out so the joins happen without the mutex, which the workers need to finish.
        workers.swap(m_workers);
    }
    m_wake.notify_all();
    for (auto& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else if (worker.joinable())
            worker.join();
    }
}

std::size_t CommandTaskPool::worker_count()
{
    std::lock_guard lock(m_mutex);
    return m_workers.size();
}

void CommandTaskPool::run()
{
    name_current_thread(m_thread_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // If a task is already queued, the wait returns without releasing the mutex, so post()
        // never sees this worker counted as idle.
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;
        CommandTask task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        run_guarded(task);
        task = nullptr;
        lock.lock();
    }
}

} // namespace korvane
