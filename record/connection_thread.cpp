/*
 * Runs jobs one at a time on a worker thread that owns the SqlConnection. run() posts a job in the
 * mailbox and waits for job_done; serve() takes it, executes it and reports back over the same
 * condition variable. A missed deadline sets abandoned for good: later calls are refused and the
 * destructor detaches the thread instead of joining it.
 */
#include "record/connection_thread.h"

#include "record/sql_connection.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace record {

// One call at a time passes between the caller and the thread.
struct ConnectionThread::Mailbox {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void(SqlConnection &)> job; // set: waiting for the thread
    bool job_done = true;
    bool quit = false;
};

// serve is static and gets its own share of the mailbox and a copy of the location, so a detached
// thread does not need this object.
ConnectionThread::ConnectionThread(const Location &location)
    : mailbox(std::make_shared<Mailbox>()), worker(serve, mailbox, location)
{
}

ConnectionThread::~ConnectionThread()
{
    {
        std::lock_guard<std::mutex> guard(mailbox->lock);
        mailbox->quit = true;
    }
    mailbox->changed.notify_all();
    if (abandoned)
        worker.detach();
    else
        worker.join();
}

void ConnectionThread::serve(std::shared_ptr<Mailbox> mailbox, Location location)
{
    // The connection is made, used and closed on this thread alone.
    SqlConnection connection(location);
    for (;;) {
        std::function<void(SqlConnection &)> job;
        {
            std::unique_lock<std::mutex> guard(mailbox->lock);
            // The job is looked at before quit, so work already posted still runs when both are
            // set.
            mailbox->changed.wait(guard, [&] { return mailbox->job || mailbox->quit; });
            if (!mailbox->job)
                return;
            job = std::move(mailbox->job);
            mailbox->job = nullptr;
        }
        // Run without the lock: wait_for must take it again to return, so holding it here would
        // keep the caller past its deadline.
        job(connection);
        {
            std::lock_guard<std::mutex> guard(mailbox->lock);
            mailbox->job_done = true;
            if (mailbox->quit)
                return;
        }
        mailbox->changed.notify_all();
    }
}

bool ConnectionThread::run(std::function<void(SqlConnection &)> work, int deadline_ms)
{
    if (abandoned)
        return false;
    std::unique_lock<std::mutex> guard(mailbox->lock);
    mailbox->job = std::move(work);
    // Reset under the same lock that posts the job, or the wait below could see the previous
    // call's true.
    mailbox->job_done = false;
    mailbox->changed.notify_all();
    if (mailbox->changed.wait_for(guard, std::chrono::milliseconds(deadline_ms),
                                  [this] { return mailbox->job_done; }))
        return true;
    abandoned = true;
    return false;
}

std::weak_ptr<const void> ConnectionThread::unanswered_call() const
{
    // The thread holds the mailbox until it ends.
    if (!abandoned)
        return {};
    return mailbox;
}

} // namespace record
