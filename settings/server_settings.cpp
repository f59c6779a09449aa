/*
 * Converts between HOST:PORT text and a host with its port, and keeps that text in the settings
 * file. Parsing first splits host from port, then checks each, so a refusal can name the part that
 * is wrong. Writing goes through the parser and stores the text rebuilt from its result, while
 * reading hands back the stored text unparsed.
 */
#include "settings/server_settings.h"

#include "settings/settings_file.h"

#include <QRegularExpression>

namespace {

const QString server_section = QStringLiteral("server");
const QString remote_key = QStringLiteral("remote");

// Host names and IPv4 addresses; an IPv6 address (hex digits, colons, an embedded IPv4 part
// and a zone) only in brackets, where its colons cannot be taken for the port's.
bool is_host_name(const QString &host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name.match(host).hasMatch();
}

bool is_ipv6_address(const QString &host)
{
    static const QRegularExpression address(
        QStringLiteral("^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(%[A-Za-z0-9._-]+)?$"));
    return address.match(host).hasMatch();
}

} // namespace

QString RemoteServer::text() const
{
    // A colon in the host marks an IPv6 address, since is_host_name admits none. The brackets put
    // back here let the parser read the result again.
    const QString shown = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

std::optional<RemoteServer> parse_remote_server(const QString &given, QString *refusal)
{
    const QString text = given.trimmed();
    // Returns the empty result itself, so that each check can leave in one statement. `refusal`
    // may be null and is left untouched on success.
    const auto refuse = [&](const QString &why) -> std::optional<RemoteServer> {
        if (refusal)
            *refusal = QStringLiteral("\"%1\" is not HOST:PORT: %2").arg(given, why);
        return std::nullopt;
    };
    if (text.isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("no HOST:PORT given");
        return std::nullopt;
    }
    QString host;
    QString port_text;
    const bool bracketed = text.startsWith(QLatin1Char('['));
    if (bracketed) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("the \"]\" after the IPv6 address is missing"));
        // For "[fe80::1]:4444" close is 8: the host is the 7 characters from index 1, the colon
        // stands at 9 and the port starts at 10.
        host = text.mid(1, close - 1);
        // mid() past the end gives an empty text, so "[fe80::1]" with nothing after it is refused
        // here as well.
        if (text.mid(close + 1, 1) != QLatin1String(":"))
            return refuse(QStringLiteral("the port is missing"));
        port_text = text.mid(close + 2);
    } else {
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return refuse(QStringLiteral("the port is missing"));
        host = text.left(colon);
        port_text = text.mid(colon + 1);
        // In "fe80::1:4444" the last group could be address or port, so the text is refused rather
        // than guessed at.
        if (host.contains(QLatin1Char(':')))
            return refuse(QStringLiteral("an IPv6 address goes in brackets: [ADDRESS]:PORT"));
    }
    if (host.isEmpty())
        return refuse(QStringLiteral("the host is missing"));
    if (bracketed ? !is_ipv6_address(host) : !is_host_name(host))
        return refuse(QStringLiteral("\"%1\" is no host name or address").arg(host));
    if (port_text.isEmpty())
        return refuse(QStringLiteral("the port is missing"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // Five digits cannot overflow an int. Text that is not a number becomes 0, which the range
    // check refuses along with values such as 70000.
    const int port = digits.match(port_text).hasMatch() ? port_text.toInt() : 0;
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("the port must be a number from 1 to 65535"));
    return RemoteServer{host, quint16(port)};
}

QString read_remote_server_text(const QString &path)
{
    return read_settings_value(path, server_section, remote_key);
}

bool write_remote_server_text(const QString &text, const QString &path)
{
    if (text.trimmed().isEmpty())
        return write_settings_values(path, server_section, {{remote_key, QString()}});
    const std::optional<RemoteServer> remote = parse_remote_server(text);
    // Malformed text returns false before the file is touched. What is stored is the normal form:
    // " host:04444 " becomes "host:4444".
    return remote && write_settings_values(path, server_section, {{remote_key, remote->text()}});
}
