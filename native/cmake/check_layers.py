"""Fails on an include that goes up or across the native floors.

Usage: check_layers.py <native folder>

A file's floor is the folder under src/ it sits in (src/lib/bridge/ is lib),
or engine/. An include's floor is its first path part. The include path also
resolves "src/..." and "tests/...", which go round the floors and fail too.
Each wrong include is printed as "<file>:<line>: <floor> may not include <path>".
"""

import re
import sys
from pathlib import Path

# What each floor may include besides itself: the floors below it.
BELOW = {
    "platform": set(),
    "base": {"platform"},
    "korvane": {"base", "platform"},
    "engine": {"base", "platform"},
    "transcription": {"engine", "base", "platform"},
    "lib": {"korvane", "transcription", "engine", "base", "platform"},
    "shell": {"lib", "korvane", "transcription", "engine", "base", "platform"},
}
ROUND_THE_FLOORS = {"src", "tests"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](([^/">]+)/[^">]*)[">]')


def floor_of(relative: Path) -> str:
    if relative.parts[0] == "src":
        return relative.parts[1]
    return relative.parts[0]


def wrong_includes(root: Path):
    sources = [p for top in ("src", "engine") for p in (root / top).rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sorted(sources):
        relative = path.relative_to(root)
        floor = floor_of(relative)
        if floor not in BELOW:
            yield f"{relative}: src/{floor}/ is no floor"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included, target = match.groups()
            allowed = target == floor or target in BELOW[floor]
            if target in ROUND_THE_FLOORS or (target in BELOW and not allowed):
                yield f"{relative}:{number}: {floor} may not include {included}"


def main() -> int:
    wrong = list(wrong_includes(Path(sys.argv[1])))
    for text in wrong:
        print(text)
    if wrong:
        print(
            "Includes go one way: shell -> lib -> transcription -> engine, lib -> korvane, "
            "every floor -> base and platform.",
            file=sys.stderr,
        )
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
