/*
 * Runs posted tasks on detached threads that are started on demand, up to a limit, and may end
 * after an idle period. The pool object and its workers share one State, whose mutex guards the
 * queue, the counters and the stopping flag; tasks and abandoned callbacks run with it released.
 * Stopping sets the flag, wakes the sleepers and waits for the worker count to fall, since
 * detached threads cannot be joined.
 */
#include "base/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane {

struct WorkerPool::State {
    struct Job {
        WorkerTask run;
        WorkerTask abandoned;
    };

    explicit State(WorkerPoolOptions options)
        : options(std::move(options))
    {
        // With a limit of 0, post would queue jobs that no worker ever takes. The parameter has
        // been moved from, so the member is reached through this.
        if (this->options.max_workers == 0)
            this->options.max_workers = 1;
    }

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable worker_exited;
    std::deque<Job> queue;
    std::size_t workers { 0 };
    std::size_t idle { 0 };
    bool stopping { false };
    WorkerPoolOptions options;
};

namespace {

// The pool whose worker is the current thread, so a stop from inside a task
// does not wait for itself.
thread_local WorkerPool::State const* t_current_pool = nullptr;

void run_guarded(WorkerTask& task)
{
    if (!task)
        return;
    try {
        task();
    } catch (...) {
        // A task reports its own failures; nothing may end the worker, and
        // with it every later task.
    }
}

// False means that the keep-alive time ran out with no job and no stop, and tells the worker to
// end.
bool wait_for_work(WorkerPool::State& state, std::unique_lock<std::mutex>& lock)
{
    auto ready = [&] { return !state.queue.empty() || state.stopping; };
    if (!state.options.keep_alive) {
        state.work_ready.wait(lock, ready);
        return true;
    }
    return state.work_ready.wait_for(lock, *state.options.keep_alive, ready);
}

// Each worker holds the state, so it outlives the pool object until the last worker is gone.
void work(std::shared_ptr<WorkerPool::State> state)
{
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), state->options.thread_name.substr(0, 15).c_str());
    t_current_pool = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        // The queue is looked at before the stopping flag, so jobs left in it at a stop are still
        // run.
        if (!state->queue.empty()) {
            auto job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            run_guarded(job.run);
            // Destroys the callables while the mutex is free, so destructors of what they captured
            // may use the pool.
            job = {};
            lock.lock();
            continue;
        }
        if (state->stopping)
            break;
        ++state->idle;
        bool woken = wait_for_work(*state, lock);
        --state->idle;
        if (!woken)
            break;
    }
    // The lock is destroyed before the state parameter, so the mutex is released while this worker
    // still keeps it alive.
    --state->workers;
    state->worker_exited.notify_all();
}

} // namespace

WorkerPool::WorkerPool(WorkerPoolOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::post(WorkerTask task, WorkerTask abandoned)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping)
        return false;
    m_state->queue.push_back({ std::move(task), std::move(abandoned) });
    // A woken worker counts as idle until it has the mutex back, and its job is still queued. With
    // one idle worker, a second quick post sees 2 > 1 and goes on to start a thread.
    if (m_state->queue.size() <= m_state->idle) {
        m_state->work_ready.notify_one();
        return true;
    }
    if (m_state->workers >= m_state->options.max_workers)
        return true; // the next worker to finish takes it
    try {
        std::thread(work, m_state).detach();
        // The new thread blocks on the mutex held here, so it is counted before it can lower the
        // count.
        ++m_state->workers;
    } catch (std::system_error const&) {
        if (m_state->workers > 0)
            return true;
        // No worker exists to take the job, so it is withdrawn and its abandoned callback runs on
        // the calling thread; post still returns true.
        auto dropped = std::move(m_state->queue.back());
        m_state->queue.pop_back();
        lock.unlock();
        run_guarded(dropped.abandoned);
    }
    return true;
}

void WorkerPool::stop()
{
    stop_until(std::chrono::steady_clock::time_point::max());
}

bool WorkerPool::stop_until(std::chrono::steady_clock::time_point deadline)
{
    std::deque<State::Job> dropped;
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    if (m_state->options.queued_on_stop == QueuedOnStop::Abandon)
        dropped.swap(m_state->queue);
    m_state->work_ready.notify_all();
    lock.unlock();
    for (auto& job : dropped)
        run_guarded(job.abandoned);
    lock.lock();
    // A worker that stops its own pool cannot end before this call returns, so it waits for the
    // others alone.
    std::size_t self = t_current_pool == m_state.get() ? 1 : 0;
    auto ended = [&] { return m_state->workers <= self; };
    // The largest time point means no limit and takes the untimed wait.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        m_state->worker_exited.wait(lock, ended);
        return true;
    }
    return m_state->worker_exited.wait_until(lock, deadline, ended);
}

std::size_t WorkerPool::worker_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->workers;
}

} // namespace korvane
