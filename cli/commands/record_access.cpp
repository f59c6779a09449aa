/*
 * Opens the production record that the command line or the settings file selects, prints a
 * configuration error in the program's own form and hands it back as a null pointer, leaving the
 * exit code to the caller.
 */
#include "cli/commands/record_access.h"

#include "cli/tool_run.h"
#include "settings/debugger_settings.h"

namespace cli::commands {

int fail(QTextStream &err, int code, const QString &message)
{
    err << "qzvade: " << message << '\n';
    err.flush();
    return code;
}

std::unique_ptr<record::ProductionRecord> open_record(const Invocation &run, QTextStream &err)
{
    auto production = std::make_unique<record::ProductionRecord>(
        record::resolve_config(run.record_url, run.station, settings_file_path()));
    if (production->config_error().isEmpty())
        return production;
    fail(err, ToolRun::UsageOrFileError, production->config_error());
    return nullptr;
}

} // namespace cli::commands
