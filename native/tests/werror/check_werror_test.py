"""The warnings check on small compile_commands.json files: a build whose every
entry passes -Werror is accepted; one entry without it (a -Werror=<one
warning> is not -Werror), or no entries at all, fails the check, naming the
lax files."""

import subprocess
import sys
from pathlib import Path

here = Path(__file__).parent
checker = here.parent.parent / "cmake" / "check_werror.py"
heading = "the build was not configured to fail on warnings (KORVANE_WERROR=ON, which scripts/build.sh sets):"
cases = [
    ("strict.json", 0, []),
    ("one-lax.json", 1, [heading, "  /src/korvane/request.cpp"]),
    ("empty.json", 1, [heading]),
]

failed = False
for fixture, code, printed in cases:
    run = subprocess.run([sys.executable, str(checker), str(here / "fixture" / fixture)], capture_output=True, text=True)
    found = run.stdout.splitlines()
    if run.returncode != code or found != printed:
        print(f"{fixture}: exit code {run.returncode}, printed:", *found, "expected:", code, *printed, sep="\n")
        failed = True
sys.exit(1 if failed else 0)
