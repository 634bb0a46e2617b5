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
  // Byte arrays (Uint8Array) cross as the JSON arrays of byte values the
  // commands read, spelled straight into the request body: no array of
  // numbers and no text as large as the call is ever built.
  const Bytes = Uint8Array;
  const encoder = new TextEncoder();
  const marker = "\u0000" + nonce;
  const markerText = stringify(marker);
  const spelled = new Bytes(256 * 4);
  const widths = new Bytes(256);
  for (let b = 0; b < 256; b++) {
    const digits = encoder.encode(`${b},`);
    spelled.set(digits, b * 4);
    widths[b] = digits.length;
  }
  // The call's text in parts of at most `part` bytes: text segments as UTF-8,
  // byte arrays as "[1,2,3]".
  function* callParts(segments, part) {
    let out = new Bytes(part + 4);
    let at = 0;
    const flush = function* () {
      if (at > 0) yield out.subarray(0, at);
      out = new Bytes(part + 4);
      at = 0;
    };
    for (const segment of segments) {
      if (typeof segment === "string") {
        const text = encoder.encode(segment);
        for (let from = 0; from < text.length; ) {
          const take = Math.min(text.length - from, part - at);
          out.set(text.subarray(from, from + take), at);
          at += take;
          from += take;
          if (at >= part) yield* flush();
        }
        continue;
      }
      out[at++] = 91;
      const n = segment.length;
      for (let i = 0; i < n; ) {
        // Four bytes per value are written, the width kept: a value never ends past `part + 4`.
        const stop = Math.min(n, i + ((part - at) >> 2));
        for (; i < stop; i++) {
          const b = segment[i];
          const from = b << 2;
          out[at] = spelled[from];
          out[at + 1] = spelled[from + 1];
          out[at + 2] = spelled[from + 2];
          out[at + 3] = spelled[from + 3];
          at += widths[b];
        }
        if (i < n && part - at < 4) yield* flush();
      }
      if (n > 0) at--;
      if (at >= part) yield* flush();
      out[at++] = 93;
    }
    yield* flush();
  }
  let calls = 0;
  const sendLarge = async (name, segments, length) => {
    const call = String(++calls);
    const url = ")JS"
        + std::string(invoke_path) + R"JS(?" + encodeURIComponent(name);
    const size = )JS"
        + std::to_string(invoke_part_size) + R"JS(;
    // A text without byte arrays that fits one part goes as it is (encoded by the engine).
    const whole = segments.length === 1 && segments[0].length * 3 <= size;
    const parts = whole ? [segments[0]].values() : callParts(segments, size);
    let next = parts.next();
    for (;;) {
      const body = next.value ?? new Bytes(0);
      next = parts.next();
      const headers = { ")JS"
        + nonce_header + R"JS(": nonce, ")JS" + call_header + R"JS(": call, ")JS" + length_header
        + R"JS(": String(length) };
      if (!next.done) headers[")JS"
        + more_header + R"JS("] = "1";
      const response = await send(url, { method: "POST", headers, body });
      const text = await response.text();
      if (next.done || text !== "") return settle(text);
    }
  };
  const bridge = Object.freeze({
    invoke(cmd, args) {
      const name = String(cmd);
      const arrays = [];
      let text;
      try {
        text = stringify(args ?? {}, (_, value) => {
          if (!(value instanceof Bytes)) return value;
          arrays.push(value);
          return marker;
        });
      } catch (error) {
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: ${error}`);
      }
      if (typeof text !== "string")
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: they are not JSON.`);
      if (arrays.length === 0) {
        if (text.length < limit) return post(`${nonce}\n${name}\n${text}`).then(settle);
        // No byte arrays: no marker to look for in a text this large.
        return sendLarge(name, [text], text.length);
      }
      const segments = [];
      let length = 0;
      text.split(markerText).forEach((piece, i) => {
        if (i > 0) {
          const bytes = arrays[i - 1];
          segments.push(bytes);
          length += 2;
          for (let j = 0; j < bytes.length; j++) length += widths[bytes[j]];
          if (bytes.length > 0) length--;
        }
        segments.push(piece);
        length += piece.length;
      });
      return sendLarge(name, segments, length);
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
