#pragma once

#include "core/operation.h"
#include "optionbytes/option_bytes.h"

#include <optional>

// Reads the three option-byte words.
class ReadOptionBytesOperation : public Operation {
    Q_OBJECT
public:
    using Operation::Operation;
    QString name() const override { return QStringLiteral("options"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    OperationResult conclude() override;

    // The reply with its keyword removed, as the editor reads it.
    const QString &reply_text() const { return text; }
    // The words, when the reply held three of them.
    const std::optional<OptionBytes> &words() const { return read; }

private:
    bool sent = false;
    bool replied = false;
    QString text;
    std::optional<OptionBytes> read;
};

// Writes the three option-byte words; the server answers with its verdict.
class WriteOptionBytesOperation : public Operation {
    Q_OBJECT
public:
    explicit WriteOptionBytesOperation(const OptionBytes &words);
    QString name() const override { return QStringLiteral("options"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    OperationResult conclude() override;

protected:
    // Leaving read protection erases the whole flash on the way.
    qint64 command_link_bytes() const override { return 64 * 1024; }

private:
    OptionBytes words;
    bool sent = false;
    bool ok = false;
    QString error;
};
