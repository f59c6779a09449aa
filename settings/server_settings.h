#pragma once

#include "settings/debugger_settings.h"

#include <QString>

#include <optional>

// A debug server that runs on another machine (a probe on a small computer at the line),
// reached at its telnet command port. Nothing is started or ended here for it.
struct RemoteServer {
    QString host; // a name or an address; an IPv6 address without its brackets
    quint16 port = 0;

    // "HOST:PORT"; an IPv6 address in brackets ("[fe80::1]:4444").
    QString text() const;
};

// "HOST:PORT" (an IPv6 address as "[ADDRESS]:PORT"), the host a name or an address, the port
// from 1 to 65535; blanks around it are dropped. Nothing when malformed; `refusal` then says
// why, naming the text.
std::optional<RemoteServer> parse_remote_server(const QString &text, QString *refusal = nullptr);

// The window's choice of debug server, kept in the settings file ("[server]", key "remote"):
// HOST:PORT of a server elsewhere, or empty for one started here. Read as stored, so that a
// malformed value is refused where it is used rather than taken for a server started here.
QString read_remote_server_text(const QString &path = settings_file_path());
// Stores `text` (empty: a server started here); false when it is not HOST:PORT or the file
// could not be written.
bool write_remote_server_text(const QString &text, const QString &path = settings_file_path());
