#pragma once

#include "optionbytes/option_bytes.h"

#include <QString>
#include <QStringList>

// The offline downloader's configuration file in its drive's root and the keys of its
// one section.
inline const QString config_file_name = QStringLiteral("qzwriter.cnf");
inline const QString config_section = QStringLiteral("CONFIG");
constexpr int config_value_length = 260;

inline const QString mode_uart = QStringLiteral("UART");
inline const QString mode_swd = QStringLiteral("SWD");

// A file in the drive's root.
QString device_file_path(const QString &drive, const QString &name);

// The file's values as text, read in the order MODE, PROGFILE, UART_BAUDRATE, SWD_CLOCK,
// then the three words (hex, "0x" optional). A word that is missing or malformed takes the
// chip's reset word, so that Apply never writes read protection the file did not ask for.
struct DownloaderConfig {
    QString mode;
    QString prog_file;
    QString uart_baudrate;
    QString swd_clock; // kHz digits
    OptionWordsRead option_words;
};
DownloaderConfig read_downloader_config(const QString &config_path);

// What the status line adds when words took their reset values, such as
// "FLASH_OPTR, FLASH_SDKR missing: reset words loaded."; empty when all three were read.
QString reset_words_note(const OptionWordsRead &read);

// Writes every key except PROGFILE, in the order FLASH_OPTR, FLASH_SDKR, FLASH_WRPR, MODE,
// UART_BAUDRATE, SWD_CLOCK (the clock item text goes in as kHz digits). False when a write
// failed.
bool write_downloader_settings(const QString &config_path, const OptionBytes &words,
                               const QString &mode, const QString &baud_text,
                               const QString &clock_text);
bool write_program_file_name(const QString &config_path, const QString &name);

// Items of the download-mode combo boxes, index 0 first.
const QStringList &uart_baudrate_items();
const QStringList &swd_clock_items();
