# Writes the page's bridge script (SOURCE) as a C++ string constant into OUTPUT.
# The file exports one function, `installBridge`; the shell runs its text as a
# function expression, so the export keyword goes.
file(READ ${SOURCE} script)
set(marker "export function installBridge(")
string(FIND "${script}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} does not export the function installBridge")
endif()
string(REPLACE "${marker}" "function installBridge(" script "${script}")
set(delimiter "korvane_js")
string(FIND "${script}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SOURCE} holds the raw string's delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "#pragma once\n// Generated from web/shell/bridge/bridgeScript.js at build time.\n"
  "inline constexpr char const bridge_script_source[] = R\"${delimiter}(${script})${delimiter}\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
