#include "shell/bridge_script.h"

namespace korvane::shell {

std::string bridge_script(std::string const& nonce)
{
    return R"JS((() => {
  if (window.top !== window || window.__KORVANE__) return;
  const nonce = ")JS" + nonce + R"JS(";
  const handler = window.webkit.messageHandlers.korvane;
  const listeners = new Map();
  const bridge = Object.freeze({
    invoke(cmd, args) {
      return handler.postMessage({ cmd: String(cmd), args: args ?? {}, nonce }).then((reply) => {
        if (reply && reply.ok === true) return reply.value;
        throw reply ? reply.error : "The desktop bridge gave no answer.";
      });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(callback);
      return () => listeners.get(name)?.delete(callback);
    },
  });
  Object.defineProperty(window, "__KORVANE__", { value: bridge, enumerable: false });
  Object.defineProperty(window, "__korvane_emit_" + nonce, {
    value: (event, payload) => {
      for (const callback of listeners.get(event) ?? []) {
        try { callback(payload); } catch (error) { console.error("[korvane:bridge]", error); }
      }
    },
    enumerable: false,
  });
})();)JS";
}

std::string event_script(std::string const& nonce, std::string const& event_json, std::string const& payload_json)
{
    return "window.__korvane_emit_" + nonce + " && window.__korvane_emit_" + nonce + "(" + event_json + ", "
        + payload_json + ");";
}

}
