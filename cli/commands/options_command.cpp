// qzvade options [--set FIELD=VALUE]...: the option bytes shown, or named fields of them
// changed, with a guard on either change of read protection.
#include "cli/command_line.h"
#include "cli/commands/shared_options.h"
#include "cli/device_job.h"
#include "cli/option_settings.h"
#include "cli/tool_run.h"
#include "core/option_byte_operations.h"

#include <QJsonObject>

namespace cli::commands {
namespace {

// Each step starts in the callback of the one before: read, then either print, or guard, write,
// read again and print. The callbacks hold `this` and `run`, so both must live until conclude().
class OptionsJob : public DeviceJob {
public:
    void start(Run &run) override
    {
        auto *read = new ReadOptionBytesOperation;
        run.run(read,
                [this, &run, read](const OperationResult &) { read_done(run, *read->words()); });
    }

private:
    void read_done(Run &run, const OptionBytes &words)
    {
        const Invocation &command = run.command_line();
        // Without --set this is the whole job: the words just read are shown and nothing is
        // written.
        if (command.settings.isEmpty()) {
            print(run, words);
            run.conclude(ToolRun::Succeeded);
            return;
        }
        QString error;
        const OptionBytes wanted = option_settings::apply(words, command.settings, &error);
        // The guard compares the words read from this chip with the wanted ones, not the text of
        // the settings. The same --set can therefore need a flag on one chip and none on another.
        switch (option_settings::protection_change(words, wanted)) {
        case option_settings::Protection::Raised:
            if (!command.allow_protect) {
                run.conclude(ToolRun::UsageOrFileError,
                             QStringLiteral("RDP level 1 makes the flash unreadable to the "
                                            "debugger; nothing written (add --allow-protect to "
                                            "do it)"));
                // Returning here, before the write operation is made, is what keeps the "nothing
                // written" of the message true.
                return;
            }
            break;
        case option_settings::Protection::Lowered:
            if (!command.allow_erase_all) {
                run.conclude(ToolRun::UsageOrFileError,
                             QStringLiteral("going from RDP level 1 to 0 erases the whole flash; "
                                            "nothing written (add --allow-erase-all to do it)"));
                return;
            }
            break;
        case option_settings::Protection::Unchanged:
            break;
        }
        // Reached for an unchanged protection level or an allowed change. The job starts the write
        // without asking whether `wanted` differs from `words`.
        run.run(new WriteOptionBytesOperation(wanted), [this, &run](const OperationResult &) {
            // The chip reloads its options on a write; show what it holds now.
            auto *read = new ReadOptionBytesOperation;
            run.run(read, [this, &run, read](const OperationResult &) {
                print(run, *read->words());
                run.conclude(ToolRun::Succeeded);
            });
        });
    }

    void print(Run &run, const OptionBytes &words)
    {
        QJsonObject fields;
        for (const auto &field : option_settings::describe(words)) {
            // Numbers as JSON numbers (hex words too); names such as "none" stay text.
            bool is_number = false;
            // Base 0 goes by the prefix: "0xAA" gives 170, "10" gives 10, and a leading 0 means
            // octal, so "010" gives 8. Text that is not a number throughout, such as "0-3", clears
            // `is_number` and stays a string. A double holds a 32-bit word exactly.
            const qlonglong number = field.second.toLongLong(&is_number, 0);
            fields.insert(field.first,
                          is_number ? QJsonValue(double(number)) : QJsonValue(field.second));
            // The fields go into the report either way; the FIELD=VALUE lines are left out under
            // --json so that they don't mix with the JSON.
            if (!run.command_line().json)
                run.out() << field.first << '=' << field.second << '\n';
        }
        run.report(QStringLiteral("options"), fields);
    }
};

QString read_options(const QCommandLineParser &parser, const QStringList &, Invocation &run)
{
    // values() gives every --set, or an empty list when there is none; read_done() and `recorded`
    // both take the empty list to mean "show only".
    run.settings = parser.values(QStringLiteral("set"));
    // One malformed setting refuses the whole command while its line is still being read, so the
    // good settings beside it aren't written on their own.
    for (const QString &setting : std::as_const(run.settings)) {
        QString error;
        if (!option_settings::parse(setting, &error))
            return error;
    }
    // Both flags only permit a change. Without --set they have no effect, as read_done() finishes
    // before it looks at them.
    run.allow_protect = parser.isSet(QStringLiteral("allow-protect"));
    run.allow_erase_all = parser.isSet(QStringLiteral("allow-erase-all"));
    return QString();
}

} // namespace

CommandRow options_command()
{
    CommandRow row;
    row.name = "options";
    row.synopsis = "[--set FIELD=VALUE]... [--allow-protect] [--allow-erase-all]";
    row.summary = "Show the option bytes, or change named fields of them.";
    row.options = {{QStringLiteral("set"), QStringLiteral("Change an option-byte field."),
                    QStringLiteral("FIELD=VALUE")},
                   allow_protect_option(),
                   {QStringLiteral("allow-erase-all"),
                    QStringLiteral("Allow RDP level 1 to 0, which erases the flash.")}};
    row.read = read_options;
    // Only a change goes on record; showing them changes and checks nothing.
    row.recorded = [](const Invocation &run) { return !run.settings.isEmpty(); };
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<OptionsJob>();
    };
    return row;
}

} // namespace cli::commands
