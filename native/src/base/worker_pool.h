#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

using WorkerTask = std::function<void()>;

// Somewhere tasks run off the calling thread.
class TaskExecutor {
public:
    virtual ~TaskExecutor() = default;
    // Queues the task; false (and the task dropped) once the executor stops.
    virtual bool post(WorkerTask task) = 0;
};

// What stopping does with the tasks queued but not started.
enum class QueuedOnStop {
    Run,
    Abandon,
};

struct WorkerPoolOptions {
    // A pool of one runs its tasks one at a time in the order they were posted.
    std::size_t max_workers { 1 };
    // An idle worker ends after this long; without it workers stay until stop.
    std::optional<std::chrono::milliseconds> keep_alive {};
    QueuedOnStop queued_on_stop { QueuedOnStop::Run };
    std::string thread_name { "korvane-worker" };
};

// Threads for tasks that may block (HTTP calls, a desktop sign-in waiting
// minutes for the browser). A task goes to an idle worker, or to a new one
// while there are fewer than `max_workers`; beyond that tasks queue.
class WorkerPool final : public TaskExecutor {
public:
    explicit WorkerPool(WorkerPoolOptions options = {});
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;
    ~WorkerPool() override;

    bool post(WorkerTask task) override;

    // Runs `task` on a worker. `abandoned` runs in its place when the task is
    // dropped unstarted: the pool is stopping or no worker can be started.
    void submit(WorkerTask task, WorkerTask abandoned);

    // Refuses new tasks, runs or abandons the queued ones and waits for every
    // worker but the calling one.
    void stop();

    // Workers alive now, busy or idle.
    std::size_t worker_count() const;

    struct State;

private:
    bool enqueue(WorkerTask task, WorkerTask abandoned);

    std::shared_ptr<State> m_state;
};

} // namespace korvane
