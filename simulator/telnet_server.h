// The telnet command port: greeting, echo, line editing, the prompt, and log messages
// written around a half-typed line, in the real server's bytes.
#pragma once

#include "debug_server.h"

#include <cstdint>
#include <list>
#include <string>

namespace qzsim {

class TelnetServer {
public:
    explicit TelnetServer(DebugServer &server) : server_(server) {}
    ~TelnetServer();

    // Binds 127.0.0.1:port (0: any free port) and gives the port bound; on failure error holds
    // the system's reason.
    bool listen(uint16_t port, uint16_t &bound, std::string &error);
    bool listening() const { return listen_fd_ >= 0; }

    // Waits up to timeout_ms for sockets, then accepts, reads and runs what arrived.
    void poll_once(int timeout_ms);
    void close_all();

private:
    struct Session {
        int fd = -1;
        int listener = 0;
        std::string line;
        std::string pending_out;
        bool prompt_visible = true;
        bool closing = false;
        enum class In { Data, Iac, Option, Sub, SubIac, Esc, Csi } in = In::Data;
    };

    void accept_one();
    void handle_input(Session &s, const uint8_t *buf, size_t n);
    void run_line(Session &s);
    void write(Session &s, const std::string &bytes);
    void write_text(Session &s, const std::string &text);
    void flush(Session &s);
    void log_to(Session &s, const std::string &text);
    void drop(std::list<Session>::iterator it);

    DebugServer &server_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::list<Session> sessions_;
};

} // namespace qzsim
