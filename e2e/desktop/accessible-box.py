#!/usr/bin/python3
"""Prints, as JSON, the screen box ({x, y, width, height}) of the first accessible of the program named NAME that
shows on the screen now with the role ROLE (an Atspi.Role name, e.g. PUSH_BUTTON) and the name LABEL, read through
the accessibility bus; null when there is none. Usage: accessible-box.py NAME ROLE LABEL"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node: Atspi.Accessible, role: Atspi.Role, label: str) -> Atspi.Accessible | None:
    if (
        node.get_role() == role
        and node.get_name() == label
        and node.get_state_set().contains(Atspi.StateType.SHOWING)
    ):
        return node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        found = find(child, role, label) if child is not None else None
        if found is not None:
            return found
    return None


name, role, label = sys.argv[1], getattr(Atspi.Role, sys.argv[2]), sys.argv[3]
box = None
desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(index)
    if app is None or app.get_name() != name:
        continue
    found = find(app, role, label)
    if found is not None:
        extents = found.get_extents(Atspi.CoordType.SCREEN)
        box = {"x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height}
        break
print(json.dumps(box))
