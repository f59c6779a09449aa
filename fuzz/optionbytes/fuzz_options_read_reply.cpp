// The option-byte read reply comes straight from the debug server's telnet output.
#include "optionbytes/option_bytes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const std::optional<OptionBytes> words = parse_options_read_reply(reply);
    if (words.has_value() != (reply.count(QLatin1Char(',')) == 2))
        abort();
    if (words) {
        // Whatever was read must survive the server's own spelling of it.
        const QString canonical =
            QStringLiteral("FLASH_OPTR=%1,FLASH_SDKR=%2,FLASH_WRPR=%3")
                .arg(option_word_text(words->optr), option_word_text(words->sdkr),
                     option_word_text(words->wrpr));
        const std::optional<OptionBytes> again = parse_options_read_reply(canonical);
        if (!again || *again != *words)
            abort();
        const OptionByteFields fields = decode_option_bytes(*words);
        if (decode_option_bytes(encode_option_bytes(fields)) != fields)
            abort();
    }
    // The same bytes as a PCROP field: a value read back from its own decimal text.
    const quint32 number = parse_option_number_field(reply);
    if (parse_option_number_field(QString::number(number)) != number)
        abort();
    return 0;
}
