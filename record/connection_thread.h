#pragma once

#include "record/record_location.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

// A record connection on a thread of its own, so that its caller can stop waiting: a call not
// answered within its deadline is given up, and with it the thread, which ends by itself once
// the driver returns (the server answering late, or the network failing the socket). The
// caller is never held longer than the deadline, however long the driver waits.
namespace record {

class SqlConnection;

class ConnectionThread {
public:
    explicit ConnectionThread(const Location &location);
    // An idle thread closes its connection and ends; one given up on is left to end by itself.
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread &) = delete;
    ConnectionThread &operator=(const ConnectionThread &) = delete;

    // Runs `work` on the thread's connection and waits for it at most `deadline_ms`; false when
    // it did not end in time (or the thread was given up before). `work` must own what it uses:
    // it may still run after this call has returned.
    bool run(std::function<void(SqlConnection &)> work, int deadline_ms);

    bool given_up() const { return abandoned; }
    // Alive while the call given up on is still running.
    std::weak_ptr<const void> unanswered_call() const;

private:
    struct Mailbox;
    static void serve(std::shared_ptr<Mailbox> mailbox, Location location);

    std::shared_ptr<Mailbox> mailbox;
    std::thread worker;
    bool abandoned = false;
};

} // namespace record
