/*
 * Filters messages by level and sends each one to the console, or to standard error if none is
 * set, and then to the registered listeners. Levelled messages get a line end here; raw user text
 * bypasses the filter and goes out unchanged.
 */
#include "log.h"

#include <unistd.h>

#include <vector>

namespace qzsim {

namespace {

const char *prefix(Level level)
{
    switch (level) {
    case Level::Error:
        return "Error: ";
    case Level::Warning:
        return "Warn : ";
    case Level::Info:
        return "Info : ";
    case Level::Debug:
        return "Debug: ";
    case Level::User:
        break;
    }
    return "";
}

// write may accept only part of the text, so the loop resumes after the bytes taken. On an error
// the rest is dropped.
void write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

void Logger::log(Level level, const std::string &msg)
{
    if (static_cast<int>(level) > debug_level)
        return;
    send(prefix(level) + msg + "\n", msg + "\n");
}

void Logger::user_raw(const std::string &text)
{
    send(text, text);
}

void Logger::send(const std::string &console_text, const std::string &listener_text)
{
    if (console)
        console(console_text);
    else
        write_all(STDERR_FILENO, console_text);
    // A listener may remove itself (a session whose socket failed), so walk a copy.
    std::vector<Listener> copy;
    // A listener removed by another one during this walk still receives the current message.
    for (auto &kv : listeners_)
        copy.push_back(kv.second);
    for (auto &l : copy)
        l(listener_text);
}

int Logger::add_listener(Listener listener)
{
    // Ids count upwards and are not reused after a removal, so a stale id does not remove a later
    // listener.
    int id = next_id_++;
    listeners_[id] = std::move(listener);
    return id;
}

void Logger::remove_listener(int id)
{
    listeners_.erase(id);
}

} // namespace qzsim
