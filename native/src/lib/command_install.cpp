/*
 * Fills the command table group by group, handing each group only the states and handles it works
 * with. The service groups share one app state, while printing, speech and the shell's own
 * commands get their handles directly. What is passed on are the objects that the context's
 * references name, which therefore have to outlive the table's handlers.
 */
#include "lib/command_install.h"

#include "lib/command_table.h"
#include "lib/commands/admin.h"
#include "lib/commands/auth.h"
#include "lib/commands/chat.h"
#include "lib/commands/desktop_connect.h"
#include "lib/commands/documents_print.h"
#include "lib/commands/dropped_files.h"
#include "lib/commands/greet.h"
#include "lib/commands/integrations.h"
#include "lib/commands/knowledge.h"
#include "lib/commands/pinned_apps.h"
#include "lib/commands/refresh_token.h"
#include "lib/commands/service.h"
#include "lib/commands/shell.h"
#include "lib/commands/speech.h"
#include "lib/commands/window_state.h"

namespace korvane {

void install_commands(CommandTable& table, CommandContext& context)
{
    register_greet_command(table);
    register_window_state_commands(table, context.window_state);
    register_service_commands(table, context.app_state);
    register_chat_commands(table, context.app_state);
    register_knowledge_commands(table, context.app_state);
    register_dropped_file_commands(table, context.dropped_files);
    register_pinned_app_commands(table, context.app_state);
    register_admin_commands(table, context.app_state);
    register_integration_commands(table, context.app_state);
    register_document_file_commands(table, context.printer, context.dialogs);
    register_desktop_connect_commands(table, context.app_state, context.window, context.opener, context.events);
    register_auth_commands(table, context.app_state, context.refresh_token);
    // The keychain item comes before the app state here, the reverse of the sign-in group's order
    // above.
    register_refresh_token_commands(table, context.refresh_token, context.app_state);
    // The braces fill this context by position, as they do for the shell's below, so the order
    // must follow the declaration of the struct.
    register_speech_commands(table,
        SpeechCommandContext {
            context.transcription, context.audio, context.events, context.models, context.model_cache });
    register_shell_commands(
        table, ShellCommandContext { context.window, context.opener, context.updater, context.restarter });
}

} // namespace korvane
