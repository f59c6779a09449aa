// The server's log: console lines with their level prefix on standard error, and the same
// message without prefix to every listener (the telnet sessions).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace qzsim {

enum class Level { User = -1, Error = 0, Warning = 1, Info = 2, Debug = 3 };

class Logger {
public:
    using Listener = std::function<void(const std::string &text)>;

    // Messages above this level are dropped (console and listeners alike).
    int debug_level = 2;

    void error(const std::string &msg) { log(Level::Error, msg); }
    void warning(const std::string &msg) { log(Level::Warning, msg); }
    void info(const std::string &msg) { log(Level::Info, msg); }
    void debug(const std::string &msg) { log(Level::Debug, msg); }
    void user(const std::string &msg) { log(Level::User, msg); }
    // A user message taken as is, without a line end of its own.
    void user_raw(const std::string &text);

    void log(Level level, const std::string &msg);

    int add_listener(Listener listener);
    void remove_listener(int id);

    // Where the console goes; standard error unless a test captures it.
    std::function<void(const std::string &)> console;

private:
    void send(const std::string &console_text, const std::string &listener_text);

    std::map<int, Listener> listeners_;
    int next_id_ = 1;
};

} // namespace qzsim
