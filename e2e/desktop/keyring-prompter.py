#!/usr/bin/python3
# A stand-in for the system prompter that gnome-keyring-daemon asks, over the session bus, for the password of a
# new keyring or of a locked one. It answers every password prompt with PASSWORD after DELAY_MS, as a user who
# takes that long to type it, and every confirmation with yes. With ANSWERS ("password", "cancel" or "ignore", comma
# separated) the password prompts are answered in turn as they say, the last one for every later prompt: "cancel"
# is a user who dismisses the prompt, "ignore" one who leaves it open. One line per prompt on stdout: "prompt <type>: <message>" when it comes,
# "answered <type>" or "cancelled <type>" when it is answered, and "closed <type> left open" when the daemon takes
# away a prompt left open.
#   /usr/bin/python3 keyring-prompter.py PASSWORD DELAY_MS [ANSWERS]
import sys

import gi

gi.require_version("Gcr", "3")
from gi.repository import Gcr, Gio, GLib  # noqa: E402

PROMPTER_NAME = "org.gnome.keyring.SystemPrompter"
PROMPTER_PATH = "/org/gnome/keyring/Prompter"
CALLBACK_INTERFACE = "org.gnome.keyring.internal.Prompter.Callback"
INTERFACE_XML = """
<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg name="callback" type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg name="callback" type="o" direction="in"/></method>
  </interface>
</node>
"""

password = sys.argv[1]
delay_ms = int(sys.argv[2])
answers = sys.argv[3].split(",") if len(sys.argv) > 3 else ["password"]
password_prompts = 0
# The secret exchange of each open prompt, by its caller and callback path: the password travels encrypted.
exchanges: dict[tuple[str, str], Gcr.SecretExchange] = {}
# The kind of each prompt left open, by the same key.
left_open: dict[tuple[str, str], str] = {}


def say(line: str) -> None:
    print(line, flush=True)


def call_back(bus: Gio.DBusConnection, caller: str, path: str, method: str, args: GLib.Variant | None) -> None:
    bus.call(caller, path, CALLBACK_INTERFACE, method, args, None, Gio.DBusCallFlags.NONE, -1, None, None)


# Property values travel as variants inside the a{sv} variants.
def ready(bus, caller, path, reply: str, exchange: str, properties: dict[str, GLib.Variant]) -> None:
    wrapped = {key: GLib.Variant("v", value) for key, value in properties.items()}
    call_back(bus, caller, path, "PromptReady", GLib.Variant("(sa{sv}s)", (reply, wrapped, exchange)))


def on_call(bus, caller, _path, _interface, method, parameters, invocation) -> None:
    global password_prompts
    args = parameters.unpack()
    invocation.return_value(None)
    callback = args[0]
    key = (caller, callback)
    if method == "BeginPrompting":
        exchanges[key] = Gcr.SecretExchange.new(None)
        ready(bus, caller, callback, "", exchanges[key].begin(), {})
    elif method == "PerformPrompt":
        kind, properties, exchange = args[1], args[2], args[3]
        say(f"prompt {kind}: {properties.get('message', '')}")
        exchanges[key].receive(exchange)
        if kind != "password":
            say(f"answered {kind}")
            ready(bus, caller, callback, "yes", exchanges[key].send(None, 0), {})
            return

        answer_as = answers[min(password_prompts, len(answers) - 1)]
        password_prompts += 1

        def answer() -> bool:
            if answer_as == "ignore":
                left_open[key] = kind
                say(f"left open {kind}")
                return False
            if answer_as == "cancel":
                say(f"cancelled {kind}")
                ready(bus, caller, callback, "no", exchanges[key].send(None, 0), {})
                return False
            say(f"answered {kind}")
            # A strength above zero, as the real prompter reports for a typed password: no "store unencrypted?".
            strength = {"password-strength": GLib.Variant("i", 1)}
            ready(bus, caller, callback, "yes", exchanges[key].send(password, -1), strength)
            return False

        GLib.timeout_add(delay_ms, answer)
    elif method == "StopPrompting":
        exchanges.pop(key, None)
        if key in left_open:
            say(f"closed {left_open.pop(key)} left open")
        call_back(bus, caller, callback, "PromptDone", None)


def on_bus(bus: Gio.DBusConnection, _name: str) -> None:
    interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
    bus.register_object(PROMPTER_PATH, interface, on_call, None, None)


def on_lost(_bus, _name) -> None:
    say("lost the prompter's name")
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, PROMPTER_NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, on_lost)
GLib.MainLoop().run()
