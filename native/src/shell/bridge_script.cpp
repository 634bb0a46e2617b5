#include "shell/bridge_script.h"

namespace korvane::shell {

std::string bridge_script(std::string const& nonce)
{
    return R"JS((() => {
  if (window.top !== window || location.protocol !== "app:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__KORVANE__")) return;
  const nonce = ")JS"
        + nonce + R"JS(";
  const handler = window.webkit.messageHandlers.korvane;
  // Taken now: the page cannot swap what the bridge calls.
  const post = handler.postMessage.bind(handler);
  const send = window.fetch.bind(window);
  const { parse, stringify } = JSON;
  const limit = )JS"
        + std::to_string(script_message_limit) + R"JS(;
  const listeners = new Map();
  const settle = (text) => {
    const reply = parse(text);
    if (reply.ok === true) return reply.value;
    throw reply.error;
  };
  const bridge = Object.freeze({
    invoke(cmd, args) {
      const name = String(cmd);
      let text;
      try {
        text = stringify(args ?? {});
      } catch (error) {
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: ${error}`);
      }
      if (typeof text !== "string")
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: they are not JSON.`);
      if (text.length < limit) return post(`${nonce}\n${name}\n${text}`).then(settle);
      return send(")JS"
        + std::string(invoke_path) + R"JS(?" + encodeURIComponent(name), {
        method: "POST",
        headers: { ")JS"
        + nonce_header + R"JS(": nonce },
        body: text,
      }).then((response) => response.text()).then(settle);
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(callback);
      return () => listeners.get(name)?.delete(callback);
    },
  });
  Object.defineProperty(window, "__KORVANE__", { value: bridge, enumerable: false });
  const deliver = (event, payload) => {
    for (const callback of listeners.get(event) ?? []) {
      try { callback(payload); } catch (error) { console.error("[korvane:bridge]", error); }
    }
  };
  // One wait is always open; the program answers it with the events so far.
  const wait = () => post(`${nonce}\n\n`).then((text) => {
    for (const [event, payload] of parse(text)) deliver(event, payload);
    wait();
  }, (error) => console.error("[korvane:bridge]", error));
  wait();
})();)JS";
}

} // namespace korvane::shell
