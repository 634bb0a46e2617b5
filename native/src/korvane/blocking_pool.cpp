/*
 * Runs blocking jobs on detached threads that share one State with the pool. A submitted job is
 * queued under the mutex, then either an idle worker is woken, a new one is started, or the job
 * waits for a busy worker to come back to the queue. Destruction empties the queue, abandons those
 * jobs and waits until the thread count reaches zero.
 */
#include "korvane/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace korvane {

struct BlockingPool::State {
    struct Job {
        std::function<void()> run;
        std::function<void()> abandoned;
    };

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_exited;
    std::deque<Job> queue;
    std::size_t threads { 0 };
    std::size_t idle { 0 };
    bool stopping { false };
    std::size_t max_threads;
    std::chrono::milliseconds keep_alive;
};

namespace {

// Each worker holds the state, so it outlives the pool object until the last worker is gone.
void work(std::shared_ptr<BlockingPool::State> state)
{
    pthread_setname_np(pthread_self(), "korvane-blocking");
    std::unique_lock lock(state->mutex);
    while (true) {
        if (!state->queue.empty()) {
            auto job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            try {
                job.run();
            } catch (...) {
                // A job reports its own failures; nothing may end the worker.
            }
            lock.lock();
            continue;
        }
        if (state->stopping)
            break;
        ++state->idle;
        // The wait gives up the mutex, and its predicate guards against spurious wake-ups. A false
        // result means the queue was still empty at the timeout, so a worker that ends leaves no
        // job behind.
        bool woken = state->work_ready.wait_for(
            lock, state->keep_alive, [&] { return !state->queue.empty() || state->stopping; });
        --state->idle;
        if (!woken)
            break;
    }
    --state->threads;
    if (state->threads == 0)
        state->all_exited.notify_all();
}

} // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : m_state(std::make_shared<State>())
{
    m_state->max_threads = max_threads == 0 ? 1 : max_threads;
    m_state->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool()
{
    std::deque<State::Job> dropped;
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    dropped.swap(m_state->queue);
    m_state->work_ready.notify_all();
    lock.unlock();
    // The callbacks run without the mutex, so one that calls back into the pool does not lock it
    // twice.
    for (auto& job : dropped) {
        try {
            job.abandoned();
        } catch (...) {
        }
    }
    lock.lock();
    m_state->all_exited.wait(lock, [&] { return m_state->threads == 0; });
}

void BlockingPool::submit(std::function<void()> job, std::function<void()> abandoned)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping) {
        lock.unlock();
        abandoned();
        return;
    }
    m_state->queue.push_back({ std::move(job), std::move(abandoned) });
    // A woken worker still counts as idle until it has the mutex again. With one idle worker, a
    // second job posted before it wakes makes the queue 2 against 1 idle, so another thread is
    // considered.
    if (m_state->queue.size() <= m_state->idle) {
        m_state->work_ready.notify_one();
        return;
    }
    if (m_state->threads >= m_state->max_threads)
        return; // the next worker to finish takes it
    try {
        // The new worker blocks on the mutex held here, so it cannot lower the count before the
        // next line raises it.
        std::thread(work, m_state).detach();
        ++m_state->threads;
    } catch (std::system_error const&) {
        // With other workers alive the job stays queued for them. With none, nobody would ever
        // take it, so it is removed and abandoned.
        if (m_state->threads > 0)
            return;
        auto dropped = std::move(m_state->queue.back());
        m_state->queue.pop_back();
        lock.unlock();
        dropped.abandoned();
    }
}

std::size_t BlockingPool::thread_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace korvane
