/*
 * Serves the command shell over telnet from a single thread, driven by repeated calls of
 * poll_once. Bytes read from a session pass through handle_input, which strips telnet and escape
 * sequences and builds up a line for run_line. Answers, echo and log messages are queued in the
 * session's pending_out and leave through flush. A failure while polling only marks the session as
 * closing; poll_once removes it after all reads, so a command never sees the list change under it.
 */
#include "telnet_server.h"

#include "socket_compat.h"

#include <vector>

namespace qzsim {

namespace {
const char negotiation[] = "\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01";
}

TelnetServer::~TelnetServer()
{
    close_all();
    if (listen_fd_ >= 0)
        net::close(listen_fd_);
}

bool TelnetServer::listen(uint16_t port, uint16_t &bound, std::string &error)
{
    int fd = net::start() ? net::open_stream() : -1;
    if (fd < 0) {
        error = net::error_text(net::last_error());
        return false;
    }
    net::allow_quick_rebind(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        error = net::error_text(net::last_error());
        net::close(fd);
        return false;
    }
    // With port 0 the system picks the port, so the real number has to be asked for after binding.
    net::length_type length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    // A client may vanish between poll and accept; a blocking listener would then stall the whole
    // server.
    net::set_non_blocking(fd);
    listen_fd_ = fd;
    port_ = bound = ntohs(addr.sin_port);
    return true;
}

void TelnetServer::close_all()
{
    while (!sessions_.empty()) {
        Session &s = sessions_.front();
        // Flushed while the socket is still open, so the last answers go out before the session
        // ends.
        flush(s);
        server_.log.remove_listener(s.listener);
        net::close(s.fd);
        sessions_.pop_front();
    }
}

void TelnetServer::write(Session &s, const std::string &bytes)
{
    s.pending_out += bytes;
}

// Every line end a client sees is CR LF.
void TelnetServer::write_text(Session &s, const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    write(s, out);
}

void TelnetServer::flush(Session &s)
{
    while (!s.pending_out.empty() && s.fd >= 0) {
        const auto n =
            ::send(s.fd, s.pending_out.data(), int(s.pending_out.size()), net::no_signal);
        if (n > 0) {
            // The socket may take only part of the data; the rest stays queued for the next turn.
            s.pending_out.erase(0, static_cast<size_t>(n));
            continue;
        }
        const int error = n < 0 ? net::last_error() : 0;
        if (n < 0 && net::interrupted(error))
            continue;
        if (n < 0 && net::would_block(error)) {
            // A slow reader: wait until the socket takes more, so no byte is lost.
            pollfd p = net::watch(s.fd, POLLOUT);
            // The whole server waits here, for up to 5 seconds at a time. A client that takes
            // nothing in that time is given up: its output is discarded and the session marked as
            // closing.
            if (net::poll(&p, 1, 5000) > 0 && !(p.revents & (POLLERR | POLLHUP)))
                continue;
        }
        s.closing = true;
        s.pending_out.clear();
        return;
    }
}

// A message logged while a prompt waits is written over the prompt line, which is then
// drawn again with what the user had typed.
void TelnetServer::log_to(Session &s, const std::string &text)
{
    if (!s.prompt_visible) {
        // Progress during a long command reaches the client as it happens.
        write_text(s, text);
        flush(s);
        return;
    }
    // The 2 stands for "> ". With "halt" typed the width is 6: six backspaces, six blanks over the
    // old text and six backspaces lead to the start of the line.
    const size_t width = 2 + s.line.size();
    write(s, std::string(width, '\b'));
    write(s, std::string(width, ' '));
    write(s, std::string(width, '\b'));
    write_text(s, text);
    write(s, "> ");
    write(s, s.line);
    flush(s);
}

void TelnetServer::accept_one()
{
    int fd = net::accept_from(listen_fd_);
    if (fd < 0)
        return;
    // Without this, small writes such as single echoed characters could be held back to be sent
    // together.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    net::set_non_blocking(fd);
    // Sessions already open hear about the new one; the new one does not.
    server_.log.info("accepting 'telnet' connection on tcp/" + std::to_string(port_));
    sessions_.emplace_back();
    Session &s = sessions_.back();
    s.fd = fd;
    // The listener may keep this pointer because a list never moves its elements. It must be
    // removed before the session is erased, as drop and close_all do.
    Session *sp = &s;
    s.listener =
        server_.log.add_listener([this, sp](const std::string &text) { log_to(*sp, text); });
    write(s, std::string(negotiation, sizeof negotiation - 1));
    write(s, "Open On-Chip Debugger\r\n");
    write(s, "\r> ");
    flush(s);
}

void TelnetServer::drop(std::list<Session>::iterator it)
{
    // Goes first, so that the message logged below cannot reach the erased session.
    server_.log.remove_listener(it->listener);
    net::close(it->fd);
    sessions_.erase(it);
    server_.log.info("dropped 'telnet' connection");
}

void TelnetServer::run_line(Session &s)
{
    // The length is given because the text holds a NUL, at which a plain literal would end.
    write(s, std::string("\r\n\0", 3));
    flush(s);
    // Copied and cleared before the command runs, with the prompt marked as hidden, so that
    // messages logged meanwhile are sent plainly instead of redrawing the finished line.
    const std::string line = s.line;
    s.line.clear();
    s.prompt_visible = false;
    server_.count_command();
    const CommandShell::Outcome outcome = server_.shell.run_line(line);
    write_text(s, outcome.text);
    s.prompt_visible = true;
    if (outcome.kind == CommandShell::Outcome::Close) {
        flush(s);
        s.closing = true;
        return;
    }
    write(s, "\r> ");
    flush(s);
}

void TelnetServer::handle_input(Session &s, const uint8_t *buf, size_t n)
{
    using In = Session::In;
    // Once a line closes the session or asks for shutdown, the rest of this read is dropped.
    for (size_t i = 0; i < n && !s.closing && !server_.shutdown_requested; ++i) {
        const uint8_t c = buf[i];
        // The state is kept in the session, so a sequence split over two reads is still swallowed
        // whole.
        switch (s.in) {
        case In::Iac:
            // WILL, WONT, DO and DONT are followed by one option byte, which is skipped. A
            // subnegotiation is skipped up to IAC SE; other commands end here.
            if (c >= 0xFB && c <= 0xFE)
                s.in = In::Option;
            else if (c == 0xFA)
                s.in = In::Sub;
            else
                s.in = In::Data;
            continue;
        case In::Option:
            s.in = In::Data;
            continue;
        case In::Sub:
            if (c == 0xFF)
                s.in = In::SubIac;
            continue;
        case In::SubIac:
            s.in = c == 0xF0 ? In::Data : In::Sub;
            continue;
        case In::Esc:
            s.in = c == '[' ? In::Csi : In::Data;
            continue;
        case In::Csi:
            // A byte in this range ends the sequence: for ESC [ A the states are Esc, Csi and
            // Data, and nothing reaches the line.
            if (c >= 0x40 && c <= 0x7E)
                s.in = In::Data;
            continue;
        case In::Data:
            break;
        }
        if (c == 0xFF) {
            s.in = In::Iac;
        } else if (c == 0x1B) {
            s.in = In::Esc;
        } else if (c >= 0x20 && c < 0x7F) {
            s.line += static_cast<char>(c);
            write(s, std::string(1, static_cast<char>(c)));
        } else if (c == '\r' || c == '\n') {
            // CR LF (or LF CR) and one NUL after it are one line end only within one read.
            if (i + 1 < n && (buf[i + 1] == '\n' || buf[i + 1] == '\r'))
                ++i;
            if (i + 1 < n && buf[i + 1] == 0)
                ++i;
            run_line(s);
        } else if (c == 0x7F || c == 0x08) {
            // On an empty line nothing is echoed, which keeps the prompt from being rubbed out.
            if (!s.line.empty()) {
                s.line.pop_back();
                write(s, "\b \b");
            }
        }
        // Other control bytes (cursor keys, history, completion) are not supported.
    }
    flush(s);
}

void TelnetServer::poll_once(int timeout_ms)
{
    std::vector<pollfd> fds;
    // Entry 0 is the listener and entry k the k-th session, in list order; the loop below relies
    // on this.
    fds.push_back(net::watch(listen_fd_, POLLIN));
    for (auto &s : sessions_)
        fds.push_back(net::watch(s.fd, POLLIN));
    int rc = net::poll(fds.data(), fds.size(), timeout_ms);
    if (rc <= 0)
        return;
    // Handle sessions by position; a command may add or drop none here but may log to all.
    size_t k = 1;
    for (auto it = sessions_.begin(); it != sessions_.end() && k < fds.size(); ++k) {
        auto cur = it++;
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        uint8_t buf[4096];
        const auto n = ::recv(cur->fd, reinterpret_cast<char *>(buf), sizeof buf, 0);
        if (n > 0) {
            handle_input(*cur, buf, static_cast<size_t>(n));
        } else {
            const int error = n < 0 ? net::last_error() : 0;
            // An interrupted read or one without data leaves the session open; end of stream and
            // other errors close it.
            if (n == 0 || (!net::would_block(error) && !net::interrupted(error)))
                cur->closing = true;
        }
        if (server_.shutdown_requested)
            return;
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto cur = it++;
        if (cur->closing)
            drop(cur);
    }
    // Accepted last, since a new session has no entry in fds.
    if (fds[0].revents & POLLIN)
        accept_one();
}

} // namespace qzsim
