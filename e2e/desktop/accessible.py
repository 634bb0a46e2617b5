#!/usr/bin/python3
"""What the program named NAME shows on the screen now, read through the accessibility bus, as JSON:
  accessible.py menu-items NAME         the names of the menu items shown: what a context menu offers, whoever drew it
  accessible.py box NAME ROLE LABEL     the screen box ({x, y, width, height}) of the first accessible shown with the
                                        role ROLE (an Atspi.Role name, e.g. PUSH_BUTTON) and the name LABEL; null
                                        when there is none"""
import json
import sys
from collections.abc import Iterator

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def tree(node: Atspi.Accessible) -> Iterator[Atspi.Accessible]:
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from tree(child)


def shown(name: str) -> Iterator[Atspi.Accessible]:
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == name:
            for node in tree(app):
                if node.get_state_set().contains(Atspi.StateType.SHOWING):
                    yield node


def menu_items(name: str) -> list[str]:
    return [node.get_name() for node in shown(name) if node.get_role() == Atspi.Role.MENU_ITEM]


def box(name: str, role_name: str, label: str) -> dict[str, int] | None:
    role = getattr(Atspi.Role, role_name)
    for node in shown(name):
        if node.get_role() == role and node.get_name() == label:
            extents = node.get_extents(Atspi.CoordType.SCREEN)
            return {"x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height}
    return None


if sys.argv[1] == "menu-items":
    print(json.dumps(menu_items(sys.argv[2])))
elif sys.argv[1] == "box":
    print(json.dumps(box(sys.argv[2], sys.argv[3], sys.argv[4])))
else:
    sys.exit(__doc__)
