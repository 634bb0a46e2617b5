#!/usr/bin/python3
# Prints, as a JSON list, the names of the menu items that the program named NAME shows on the screen now, read
# through the accessibility bus: what a context menu offers, whoever drew it.
#   /usr/bin/python3 menu-items.py NAME
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def showing_items(node: Atspi.Accessible, out: list[str]) -> None:
    if node.get_role() == Atspi.Role.MENU_ITEM and node.get_state_set().contains(Atspi.StateType.SHOWING):
        out.append(node.get_name())
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            showing_items(child, out)


items: list[str] = []
desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(index)
    if app is not None and app.get_name() == sys.argv[1]:
        showing_items(app, items)
print(json.dumps(items))
