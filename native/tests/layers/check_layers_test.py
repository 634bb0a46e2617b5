"""The include check on a small tree: every wrong include is named with its
line, and the allowed ones (down, within a floor, a lib subfolder, system
headers) are not."""

import subprocess
import sys
from pathlib import Path

here = Path(__file__).parent
checker = here.parent.parent / "cmake" / "check_layers.py"
expected = [
    "engine/onnx/session.h:4: engine may not include transcription/error.h",
    "src/base/upward.cpp:3: base may not include korvane/error.h",
    "src/korvane/across.h:4: korvane may not include transcription/error.h",
    "src/korvane/up.h:3: korvane may not include lib/app_state.h",
    "src/platform/result.h:3: platform may not include base/decode_error.h",
    "src/shell/window.cpp:3: shell may not include src/lib/command_table.h",
    "src/widgets/button.h: src/widgets/ is no floor",
]

run = subprocess.run([sys.executable, str(checker), str(here / "fixture")], capture_output=True, text=True)
found = run.stdout.splitlines()
if run.returncode != 1 or found != expected:
    print(f"exit code {run.returncode}, printed:", *found, "expected:", *expected, sep="\n")
    sys.exit(1)
