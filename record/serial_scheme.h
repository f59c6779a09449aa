#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// How a serial number is made and where it goes in flash: a counter (start, step) or a list of
// values taken one after another, written at an address as binary (little- or big-endian) or
// as ASCII digits (decimal or hex) filling the field's size.
namespace record {

__extension__ typedef unsigned __int128 SerialValue; // up to 16 bytes

struct SerialScheme {
    enum class Form { LittleEndian, BigEndian, Decimal, Hex };

    QString name;
    quint32 address = 0;
    int size = 4; // bytes in flash, 1..16; for the ASCII forms the number of digits
    Form form = Form::LittleEndian;
    SerialValue start = 0;
    SerialValue step = 1;
    QStringList values; // when not empty: the numbers to give, in order (start, step unused)
    // A scheme read from a database: how many numbers its list holds (0: a counter). The
    // values stay in the database; each take reads only its own.
    qint64 value_count = 0;

    bool is_list() const { return !values.isEmpty() || value_count > 0; }
};

// "le", "be", "dec", "hex".
QString form_name(SerialScheme::Form form);
std::optional<SerialScheme::Form> form_from_name(const QString &name);

// Decimal or 0x-hex, up to 128 bits.
std::optional<SerialValue> parse_serial_value(const QString &text);
QString serial_value_text(SerialValue value); // decimal

// What is wrong with a scheme as given (name, size, address inside flash, start and every
// value fitting the field); empty when nothing is.
QString scheme_refusal(const SerialScheme &scheme);

// The `position`-th number the scheme gives (counting from 0), or why there is none (the list
// is used up, the counter outgrew the field).
std::optional<SerialValue> value_at(const SerialScheme &scheme, qint64 position, QString *error);

// The bytes the number takes in flash; nullopt when it does not fit the field.
std::optional<QByteArray> encode(const SerialScheme &scheme, SerialValue value);
// The number as the record shows it: the ASCII forms' digits, else decimal.
QString display_text(const SerialScheme &scheme, SerialValue value);

// One line per value: "NAME  ADDR  SIZE  FORM  start S step K" or "... N values from a list".
QString describe(const SerialScheme &scheme);

} // namespace record
