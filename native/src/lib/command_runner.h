#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

using CommandTask = std::function<void()>;

// Somewhere command calls run off the main thread.
class CommandExecutor {
public:
    virtual ~CommandExecutor() = default;
    // Queues the task; false (and the task dropped) once the executor stops.
    virtual bool post(CommandTask task) = 0;
};

// One thread that runs its tasks one at a time in the order they were posted,
// so synchronous commands stay serialized as if they ran where the page's
// calls arrive, while the main loop stays free.
class SerialCommandThread final : public CommandExecutor {
public:
    explicit SerialCommandThread(std::string thread_name = "korvane-command");
    ~SerialCommandThread() override;

    SerialCommandThread(SerialCommandThread const&) = delete;
    SerialCommandThread& operator=(SerialCommandThread const&) = delete;

    bool post(CommandTask task) override;

    // Refuses new tasks, runs the ones already queued and joins the thread.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CommandTask> m_queue;
    bool m_stopping { false };
    std::string m_thread_name;
    std::thread m_thread;
};

// The pool of asynchronous commands. Tasks here may block for minutes (a
// desktop sign-in waits on the browser), so the pool starts a new worker
// whenever no worker is idle, up to `max_workers`; beyond that tasks queue.
class CommandTaskPool final : public CommandExecutor {
public:
    explicit CommandTaskPool(std::size_t max_workers = 32, std::string thread_name = "korvane-task");
    ~CommandTaskPool() override;

    CommandTaskPool(CommandTaskPool const&) = delete;
    CommandTaskPool& operator=(CommandTaskPool const&) = delete;

    bool post(CommandTask task) override;

    // Refuses new tasks, runs the ones already queued and joins every worker.
    void stop();

    std::size_t worker_count();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CommandTask> m_queue;
    std::vector<std::thread> m_workers;
    std::size_t m_idle { 0 };
    std::size_t m_max_workers;
    bool m_stopping { false };
    std::string m_thread_name;
};

} // namespace korvane
