#pragma once

#include <QString>

#include <optional>

// What one line the debug server prints tells, read once: on its console or in a reply on the
// command channel. Everything that reacts to the server's words (the session, the operations,
// the log's colours, the failure texts) asks here rather than matching words of its own.
namespace server_dialect {

enum class Kind {
    Plain,      // the work itself, information, anything not below
    Echo,       // a run-control command's own echo ("halt", "targets", ...)
    TableFrame, // the target table's heading and rule
    CoreState,  // a row of the target table, or the report of a halt: the state word in
                // `detail`
    Progress,   // a step of the flash driver ("qz32f030_write page_index=3 end")
    Banner,     // "** Programming Started **", "** Verified OK **", "**pre-verifying**", ...
    Trace,      // the interpreter's trace of a failed script ("in procedure 'program'", ...)
    Success,    // an outcome that went well: "verified N bytes ...", "erased sectors ...",
                // "options_write ok"
    ProbeLost,  // the adapter stopped answering
    Failure,    // something failed; `failure` says what
};

enum class Failure {
    None,
    Other,            // a failure the tool has no words of its own for
    Banner,           // "** Programming Failed **", "** Verify Failed **", ...
    VerifyDifference, // "diff N address 0x... Was 0x.. instead of 0x..": `address`, bytes
    VerifyMismatch,   // "verify failed in bank ...", "** Verify Failed **"
    NothingVerified,  // "verified 0 bytes ...": the image has no bytes where the flash is
    WriteProtected,   // "sector N is write protected": the sector in `detail`
    ReadProtected,    // "flash is read protected"
    ReadRefused,      // "Failed to read memory at 0x...": `address`
    WriteRefused,     // "Failed to write memory at 0x...": `address`
    TargetSilent,     // "Error connecting DP: cannot read IDR"
    NoProbe,          // "unable to find a matching CMSIS-DAP device", "No J-Link device found"
    BusyPort,         // "couldn't bind telnet to socket on port N: Address already in use"
    CannotOpen,       // "couldn't open FILE": the file in `detail`
    OutsideFlash,     // "no flash bank found for address 0x...": `address`
    OptionsWrite,     // "options_write error"
};

struct Line {
    Kind kind = Kind::Plain;
    Failure failure = Failure::None;
    std::optional<quint32> address;
    // CoreState: the state word; WriteProtected: the sector; CannotOpen: the file; BusyPort:
    // the port.
    QString detail;
    // VerifyDifference: the byte read and the byte expected, as the server wrote them.
    QString read;
    QString expected;
    // Printed by the interpreter where a script failed ("embedded:startup.tcl:1516: Error:
    // ..."): part of its trace, whatever else the line says.
    bool at_script_place = false;
    // A "** ... **" banner: Kind::Banner, or a failure said as one ("** Verify Failed **").
    bool banner = false;
};

// `line` without its line end; a console line may carry its "Error: "/"Info : " prefix.
Line classify(const QString &line);

inline bool is_failure(const Line &line)
{
    return line.kind == Kind::Failure || line.kind == Kind::ProbeLost;
}

// Whether any line of `text` (one reply, perhaps of several lines) says the probe is lost.
bool tells_probe_lost(const QString &text);

// The interpreter's trace of a failed script, shown subdued in the log.
inline bool is_trace(const Line &line)
{
    return line.kind == Kind::Trace || line.at_script_place;
}

} // namespace server_dialect
