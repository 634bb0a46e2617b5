"""Fails when a build's compile commands let a warning through: every entry of
its compile_commands.json must pass -Werror (KORVANE_WERROR=ON, which
scripts/build.sh sets), or a warning would keep every test step green."""

import json
import sys


def lax_files(commands: list[dict]) -> list[str]:
    return [c["file"] for c in commands if "-Werror" not in c["command"].split()]


def main() -> int:
    with open(sys.argv[1]) as f:
        commands = json.load(f)
    lax = lax_files(commands)
    if commands and not lax:
        return 0
    print(
        "the build was not configured to fail on warnings (KORVANE_WERROR=ON, which scripts/build.sh sets):",
        *lax[:5],
        sep="\n  ",
    )
    return 1


if __name__ == "__main__":
    sys.exit(main())
