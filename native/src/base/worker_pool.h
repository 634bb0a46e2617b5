#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

using WorkerTask = std::function<void()>;

// Somewhere tasks run off the calling thread.
class TaskExecutor {
public:
    virtual ~TaskExecutor() = default;

    // Queues the task; false (and both tasks dropped) once the executor stops.
    // `abandoned` runs in the task's place when the task is dropped after it
    // was queued: the executor stops without running its queue, or no worker
    // can be started.
    virtual bool post(WorkerTask task, WorkerTask abandoned) = 0;

    bool post(WorkerTask task) { return post(std::move(task), {}); }

    // post, with `abandoned` run in place of a refused task as well.
    void submit(WorkerTask task, WorkerTask abandoned)
    {
        WorkerTask refused = abandoned;
        if (post(std::move(task), std::move(abandoned)) || !refused)
            return;
        // As on a worker: the task reports its own failures.
        try {
            refused();
        } catch (...) {
        }
    }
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

    using TaskExecutor::post;
    bool post(WorkerTask task, WorkerTask abandoned) override;

    // Refuses new tasks, runs or abandons the queued ones and waits for every
    // worker but the calling one.
    void stop();

    // stop, waiting no later than `deadline`: false when a worker still runs
    // then (a task that would not end), whom the destructor would wait for.
    bool stop_until(std::chrono::steady_clock::time_point deadline);

    // Workers alive now, busy or idle.
    std::size_t worker_count() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace korvane
