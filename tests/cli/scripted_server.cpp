// A debug server that misbehaves on purpose, for the tests of how qzvade survives one. It takes
// the real server's command line, says on its console what makes the tool open the channel,
// greets it and then, at the first command, does what the name of its folder says:
//   never-answers       reads and says nothing more
//   echo-no-prompt      echoes the command and its acknowledgement, but never a prompt
//   flood-no-line-ends  sends bytes without a line end for ever
//   flood-of-lines      sends short lines for ever
//   one-long-line       answers with one line of 10 MiB, then prompts as usual
//   crash-after-open    kills itself (SIGKILL)
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool send_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t count = ::send(fd, data, size, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        data += count;
        size -= size_t(count);
    }
    return true;
}

bool send_text(int fd, const std::string &text)
{
    return send_all(fd, text.data(), text.size());
}

std::string behaviour_of(const char *program)
{
    std::string path = program;
    path = path.substr(0, path.rfind('/'));
    return path.substr(path.rfind('/') + 1);
}

int telnet_port(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "telnet_port ", 12) == 0)
            return std::atoi(argv[i] + 12);
    return 4444;
}

// Reads up to the end of the first command line.
std::string first_command(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string behaviour = behaviour_of(argv[0]);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(telnet_port(argc, argv)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::printf("Error: couldn't bind telnet to socket\n");
        return 1;
    }
    std::printf("Info : clock speed 100 kHz\nInfo : SWD DPIDR 0x0bc11477\n");
    std::fflush(stdout);

    const int channel = ::accept(listener, nullptr, nullptr);
    if (channel < 0)
        return 1;
    send_text(channel, "Open On-Chip Debugger\r\n\r> ");
    const std::string command = first_command(channel);

    if (behaviour == "crash-after-open")
        ::kill(::getpid(), SIGKILL);
    if (behaviour == "echo-no-prompt")
        send_text(channel, command + std::string("\r\n\0", 3));
    if (behaviour == "flood-no-line-ends" || behaviour == "flood-of-lines") {
        const std::string piece = behaviour == "flood-of-lines" ? "x\r\n" : "x";
        std::string chunk;
        while (chunk.size() < 64 * 1024)
            chunk += piece;
        while (send_text(channel, chunk))
            ::usleep(1000);
        return 0;
    }
    if (behaviour == "one-long-line") {
        // The first line's reply is the long line; later lines of the command get a prompt.
        std::string line = command;
        for (bool first = true; !line.empty(); first = false, line = first_command(channel)) {
            send_text(channel, line + std::string("\r\n\0", 3));
            if (first)
                send_text(channel, std::string(10 * 1024 * 1024, 'x') + "\r\n");
            send_text(channel, "\r> ");
        }
    }
    // Stays until the tool ends it.
    for (;;)
        ::pause();
}
