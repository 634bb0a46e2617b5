#pragma once

// Every service record, request body and argument record.
#include "korvane/records/account.h"
#include "korvane/records/admin.h"
#include "korvane/records/attachments.h"
#include "korvane/records/chat.h"
#include "korvane/records/config_file.h"
#include "korvane/records/error_envelope.h"
#include "korvane/records/file_drop.h"
#include "korvane/records/integrations.h"
#include "korvane/records/knowledge.h"
#include "korvane/records/mcp.h"
#include "korvane/records/pinned_apps.h"
#include "korvane/records/print_document.h"
#include "korvane/records/save_text_file.h"
