/*
 * Maps the keys of the configuration file's one section to a DownloaderConfig and back, through
 * two helpers that fix the section name. On reading, the three option words go as text to
 * read_option_words, and its result also feeds reset_words_note. On writing, each key is a
 * separate call, so a failure part-way can leave some keys new and others old.
 */
#include "downloader/downloader_config.h"

#include "downloader/profile_file.h"
#include "settings/debugger_settings.h"

namespace {

QString read_key(const QString &path, const char *key)
{
    // A missing key and an empty value both arrive here as empty text.
    return read_profile_string(path, config_section, QLatin1String(key), config_value_length);
}

bool write_key(const QString &path, const char *key, const QString &value)
{
    return write_profile_string(path, config_section, QLatin1String(key), value);
}

} // namespace

QString device_file_path(const QString &drive, const QString &name)
{
    // A drive of "E:/" already ends in the separator and gets no second one, while "/media/x"
    // gives "/media/x/qzwriter.cnf".
    if (drive.endsWith(QLatin1Char('/')))
        return drive + name;
    return drive + QLatin1Char('/') + name;
}

DownloaderConfig read_downloader_config(const QString &config_path)
{
    DownloaderConfig config;
    config.mode = read_key(config_path, "MODE");
    config.prog_file = read_key(config_path, "PROGFILE");
    config.uart_baudrate = read_key(config_path, "UART_BAUDRATE");
    config.swd_clock = read_key(config_path, "SWD_CLOCK");
    const QString optr = read_key(config_path, "FLASH_OPTR");
    const QString sdkr = read_key(config_path, "FLASH_SDKR");
    const QString wrpr = read_key(config_path, "FLASH_WRPR");
    config.option_words = read_option_words(optr, sdkr, wrpr);
    return config;
}

QString reset_words_note(const OptionWordsRead &read)
{
    QStringList parts;
    // The two lists are worded apart and joined, as in "FLASH_OPTR missing; FLASH_WRPR unreadable:
    // reset words loaded."
    if (!read.missing.isEmpty())
        parts.append(read.missing.join(QStringLiteral(", ")) + QStringLiteral(" missing"));
    if (!read.unreadable.isEmpty())
        parts.append(read.unreadable.join(QStringLiteral(", ")) + QStringLiteral(" unreadable"));
    if (parts.isEmpty())
        return QString();
    return parts.join(QStringLiteral("; ")) + QStringLiteral(": reset words loaded.");
}

bool write_downloader_settings(const QString &config_path, const OptionBytes &words,
                               const QString &mode, const QString &baud_text,
                               const QString &clock_text)
{
    // Every key is tried even after a failure, as each write stands alone.
    bool written = write_key(config_path, "FLASH_OPTR", option_word_text(words.optr));
    // The right side of &= runs whatever `written` holds; with && the first failure would skip the
    // remaining writes.
    written &= write_key(config_path, "FLASH_SDKR", option_word_text(words.sdkr));
    written &= write_key(config_path, "FLASH_WRPR", option_word_text(words.wrpr));
    written &= write_key(config_path, "MODE", mode);
    written &= write_key(config_path, "UART_BAUDRATE", baud_text);
    written &= write_key(config_path, "SWD_CLOCK", speed_text_to_khz(clock_text));
    return written;
}

bool write_program_file_name(const QString &config_path, const QString &name)
{
    return write_key(config_path, "PROGFILE", name);
}

const QStringList &uart_baudrate_items()
{
    // Built once, on the first call, and kept for the program's life, so the returned reference
    // stays valid.
    static const QStringList items{QStringLiteral("500000"), QStringLiteral("256000"),
                                   QStringLiteral("115200"), QStringLiteral("19200"),
                                   QStringLiteral("9600")};
    return items;
}

const QStringList &swd_clock_items()
{
    static const QStringList items{
        QStringLiteral("10MHz"),  QStringLiteral("5MHz"),   QStringLiteral("2MHz"),
        QStringLiteral("1MHz"),   QStringLiteral("500kHz"), QStringLiteral("200kHz"),
        QStringLiteral("100kHz"), QStringLiteral("50kHz"),  QStringLiteral("10kHz")};
    return items;
}
