/*
 * Turns a scheme's settings into numbers, and a number into flash bytes or text. scheme_refusal
 * judges a scheme first; value_at, encode and display_text lean on the size and step it has let
 * through. A take then runs value_at for the number, encode for the bytes and display_text for the
 * record. field_limit bounds what fits the field, and counter_limit takes away the one binary
 * number that looks like erased flash. No position is kept here: the caller brings it.
 */
#include "record/serial_scheme.h"

#include "chip/memory_map.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace record {

namespace {

const char *const form_names[] = {"le", "be", "dec", "hex"};

// The largest number `digits` digits of `base` hold, or of `size` bytes in binary.
SerialValue field_limit(const SerialScheme &scheme)
{
    // Size 16 has its own branch in binary because shifting a 128-bit value by 128 bits is
    // undefined. Two bytes give (1 << 16) - 1 = 65535, four decimal digits 10000 - 1 = 9999, four
    // hex digits 0xFFFF.
    SerialValue limit = 0;
    switch (scheme.form) {
    case SerialScheme::Form::LittleEndian:
    case SerialScheme::Form::BigEndian:
        return scheme.size >= 16 ? ~SerialValue(0) : (SerialValue(1) << (8 * scheme.size)) - 1;
    case SerialScheme::Form::Decimal:
        limit = 1;
        for (int i = 0; i < scheme.size; ++i)
            limit *= 10;
        return limit - 1;
    case SerialScheme::Form::Hex:
        return scheme.size >= 32 ? ~SerialValue(0) : (SerialValue(1) << (4 * scheme.size)) - 1;
    }
    return 0;
}

// Erased flash reads 0xFF: a number whose bytes are all 0xFF cannot be told from no number.
bool reads_as_erased(const QByteArray &bytes)
{
    // Where char is signed, 0xFF reads as -1, so without the cast no byte would match.
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return quint8(byte) == 0xff; });
}

QString digits(SerialValue value, unsigned base)
{
    // The digits are peeled off from the low end and put in front. The loop body runs once even
    // for 0, which gives "0" instead of an empty text.
    QString text;
    do {
        text.prepend(QLatin1Char("0123456789ABCDEF"[unsigned(value % base)]));
        value /= base;
    } while (value != 0);
    return text;
}

// The largest number a counter gives: in binary the field's largest but one, whose bytes
// would all read 0xFF.
SerialValue counter_limit(const SerialScheme &scheme)
{
    const SerialValue limit = field_limit(scheme);
    const bool binary = scheme.form == SerialScheme::Form::LittleEndian ||
                        scheme.form == SerialScheme::Form::BigEndian;
    // One binary byte gives 254, not 255. ASCII digits are never 0xFF, so those forms use their
    // whole range.
    return binary ? limit - 1 : limit;
}

} // namespace

QString form_name(SerialScheme::Form form)
{
    // The enum value is the index, so form_names must keep the order of SerialScheme::Form;
    // form_from_name goes back by the same order. The database stores these names, so changing one
    // alters how existing schemes read.
    return QLatin1String(form_names[int(form)]);
}

std::optional<SerialScheme::Form> form_from_name(const QString &name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(form_names[i]))
            return SerialScheme::Form(i);
    return std::nullopt;
}

std::optional<SerialValue> parse_serial_value(const QString &text)
{
    const QString trimmed = text.trimmed().toLower();
    const bool hex = trimmed.startsWith(QLatin1String("0x"));
    const QString body = hex ? trimmed.mid(2) : trimmed;
    // 32 hex digits are exactly 128 bits, and the largest 128-bit number has 39 decimal digits.
    // Leading zeros count towards the length, and a lone "0x" leaves an empty body.
    if (body.isEmpty() || body.size() > (hex ? 32 : 39))
        return std::nullopt;
    SerialValue value = 0;
    const unsigned base = hex ? 16 : 10;
    for (const QChar c : body) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c);
        if (digit < 0 || unsigned(digit) >= base)
            return std::nullopt;
        const SerialValue next = value * base + unsigned(digit);
        // A number of 39 decimal digits can still pass 2^128. The unsigned product then wraps, and
        // dividing it by the base no longer gives back the value from before this digit.
        if (next / base != value)
            return std::nullopt;
        value = next;
    }
    return value;
}

QString serial_value_text(SerialValue value)
{
    return digits(value, 10);
}

QString scheme_refusal(const SerialScheme &scheme)
{
    static const QRegularExpression name_form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!name_form.match(scheme.name).hasMatch())
        return QStringLiteral("a scheme's name is 1 to 64 letters, digits, \".\", \"_\" or \"-\"");
    if (scheme.size < 1 || scheme.size > 16)
        return QStringLiteral("a serial number takes 1 to 16 bytes, not %1").arg(scheme.size);
    if (!chip::flash_holds(scheme.address, quint64(scheme.size)))
        return QStringLiteral("the serial number at 0x%1 (%2 bytes) lies outside the flash "
                              "(0x%3 to 0x%4)")
            .arg(scheme.address, 8, 16, QLatin1Char('0'))
            .arg(scheme.size)
            .arg(chip::flash_base, 8, 16, QLatin1Char('0'))
            .arg(chip::flash_base + chip::flash_size - 1, 8, 16, QLatin1Char('0'));
    // The list itself decides, not value_count: a scheme without values is judged as a counter, by
    // start and step.
    if (scheme.values.isEmpty()) {
        if (scheme.step == 0)
            return QStringLiteral("a step of 0 would give the same number twice");
        if (scheme.start > field_limit(scheme))
            return QStringLiteral("the start %1 does not fit %2 bytes")
                .arg(serial_value_text(scheme.start))
                .arg(scheme.size);
        // Only a binary field gets here, with a start exactly at its largest number, such as 255
        // in one byte.
        if (scheme.start > counter_limit(scheme))
            return QStringLiteral("the start %1 is all 0xFF bytes, as erased flash reads")
                .arg(serial_value_text(scheme.start));
        return QString();
    }
    // Values are compared as they go into flash: "0xab", "0xAB", "171" and "0171" are one.
    QMap<QByteArray, QList<int>> positions;
    // The map sorts by bytes; this list keeps the order of first appearance for the message.
    QList<QByteArray> order;
    for (int i = 0; i < scheme.values.size(); ++i) {
        const auto value = parse_serial_value(scheme.values.at(i));
        if (!value)
            return QStringLiteral("value %1 (\"%2\") is no number")
                .arg(i + 1)
                .arg(scheme.values.at(i));
        const auto bytes = encode(scheme, *value);
        if (!bytes)
            return QStringLiteral("value %1 (%2) does not fit %3 bytes")
                .arg(i + 1)
                .arg(scheme.values.at(i))
                .arg(scheme.size);
        if (reads_as_erased(*bytes))
            return QStringLiteral("value %1 (%2) is all 0xFF bytes, as erased flash reads")
                .arg(i + 1)
                .arg(scheme.values.at(i));
        if (!positions.contains(*bytes))
            order.append(*bytes);
        positions[*bytes].append(i);
    }
    QStringList repeated;
    for (const QByteArray &bytes : order) {
        const QList<int> &at = positions.value(bytes);
        if (at.size() < 2)
            continue;
        QStringList given;
        for (const int i : at)
            given.append(QStringLiteral("value %1 (%2)").arg(i + 1).arg(scheme.values.at(i)));
        // For the two-byte little-endian values "171", "5" and "0xAB" this gives "171 as value 1
        // (171), value 3 (0xAB)". The loop above has parsed each value, so the optional holds a
        // number.
        repeated.append(display_text(scheme, *parse_serial_value(scheme.values.at(at.first()))) +
                        QStringLiteral(" as ") + given.join(QStringLiteral(", ")));
    }
    if (!repeated.isEmpty())
        return QStringLiteral("the list gives serial numbers more than once: ") +
               repeated.join(QStringLiteral("; "));
    return QString();
}

std::optional<SerialValue> value_at(const SerialScheme &scheme, qint64 position, QString *error)
{
    if (!scheme.values.isEmpty()) {
        if (position >= scheme.values.size()) {
            *error = QStringLiteral("serial scheme \"%1\" has given all of its %2 values")
                         .arg(scheme.name)
                         .arg(scheme.values.size());
            return std::nullopt;
        }
        return parse_serial_value(scheme.values.at(int(position)));
    }
    const SerialValue limit = counter_limit(scheme);
    // Dividing avoids position * step, which could wrap and look small. The start is tested first,
    // or limit - start would wrap. One byte with start 250 and step 2 gives (254 - 250) / 2 = 2:
    // positions 0 to 2 yield 250, 252 and 254, and position 3 is refused. The step must not be 0
    // here; scheme_refusal turns that away for a counter.
    if (scheme.start > limit || SerialValue(position) > (limit - scheme.start) / scheme.step) {
        *error = QStringLiteral("serial scheme \"%1\" has run out of numbers that fit %2 bytes")
                     .arg(scheme.name)
                     .arg(scheme.size);
        return std::nullopt;
    }
    return scheme.start + SerialValue(position) * scheme.step;
}

std::optional<QByteArray> encode(const SerialScheme &scheme, SerialValue value)
{
    // This also keeps the ASCII forms at exactly size characters, since display_text pads a short
    // number but does not cut a long one.
    if (value > field_limit(scheme))
        return std::nullopt;
    QByteArray bytes(scheme.size, '\0');
    switch (scheme.form) {
    case SerialScheme::Form::LittleEndian:
        // 0x1234 in four bytes becomes 34 12 00 00 here, and 00 00 12 34 in the big-endian case.
        for (int i = 0; i < scheme.size; ++i)
            bytes[i] = char(quint8(value >> (8 * i)));
        break;
    case SerialScheme::Form::BigEndian:
        for (int i = 0; i < scheme.size; ++i)
            bytes[scheme.size - 1 - i] = char(quint8(value >> (8 * i)));
        break;
    case SerialScheme::Form::Decimal:
    case SerialScheme::Form::Hex:
        bytes = display_text(scheme, value).toLatin1();
        break;
    }
    return bytes;
}

QString display_text(const SerialScheme &scheme, SerialValue value)
{
    switch (scheme.form) {
    case SerialScheme::Form::Decimal:
        return digits(value, 10).rightJustified(scheme.size, QLatin1Char('0'));
    case SerialScheme::Form::Hex:
        // Hex comes in capitals without a prefix: 171 in four digits is "00AB", while a binary
        // field shows it as plain 171.
        return digits(value, 16).rightJustified(scheme.size, QLatin1Char('0'));
    default:
        return digits(value, 10);
    }
}

QString describe(const SerialScheme &scheme)
{
    const QString where = QStringLiteral("%1  0x%2  %3 bytes  %4")
                              .arg(scheme.name)
                              .arg(scheme.address, 8, 16, QLatin1Char('0'))
                              .arg(scheme.size)
                              .arg(form_name(scheme.form));
    // A scheme listed from the database has no values, only their count; one built in memory has
    // the values themselves.
    if (scheme.is_list())
        return where +
               QStringLiteral("  %1 values from a list")
                   .arg(scheme.values.isEmpty() ? scheme.value_count : scheme.values.size());
    return where + QStringLiteral("  start %1 step %2")
                       .arg(serial_value_text(scheme.start), serial_value_text(scheme.step));
}

} // namespace record
