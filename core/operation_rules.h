#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How the server's replies tell whether an operation succeeded, and why it did not.
namespace operation_rules {

// The lines of a reply that say what went wrong: progress banners, the interpreter's trace
// lines, reports of the halted core and the target table are left out. When nothing else is
// left, the "** ... Failed **" banner itself is the reason; with nothing at all, an empty text.
// The lines of a pre-verify are left out too: a difference found there is why the image is
// written, not a failure.
QString failure_reason(const QStringList &lines);

// A line that tells how a flash operation ended or is about to end: the programming or verify
// banners that close it ("** Programming Finished **", "** Verified OK **", "... Failed **"),
// an erase's or verify's summary, an option-byte write's verdict, or an error. Progress lines
// and the lines of the work itself are not.
bool tells_outcome(const QString &line);

// The lines without those of a pre-verify (from "**pre-verifying**" to the start of
// programming or "**Verified OK - No flashing**").
QStringList without_preverify(const QStringList &lines);

// `program`: written, and verified when asked, with no failure banner.
bool program_succeeded(const QStringList &lines, bool verify);
bool is_verify_started(const QString &line);
bool is_verified_ok(const QString &line);

// "verified 300 bytes from file ..." (flash verify_image): the byte count.
std::optional<qint64> verified_bytes(const QStringList &lines);

// What `verify_image_checksum` said: the chip's checksum equals the image's ("verified N bytes
// in ..."), it differs ("checksum mismatch"), or neither (the check could not be made).
enum class ChecksumVerdict { Match, Mismatch, Unknown };
ChecksumVerdict checksum_verdict(const QStringList &lines);

// "erased sectors 0 through 63 on flash bank 0 in 0.003482s"
bool erase_succeeded(const QStringList &lines);
// "wrote 1024 bytes from file FILE in 0.125s (8.000 KiB/s)" (flash write_image)
bool write_succeeded(const QStringList &lines);

// What the option-byte write reply says: a line holding "options_write ok" counts as success
// even when it also holds "options_write error".
enum class OptionsWriteVerdict { None, Ok, Error };
OptionsWriteVerdict options_write_verdict(const QString &message);

} // namespace operation_rules
