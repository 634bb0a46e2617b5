/*
 * Carries the page's calls to the program and events back to the page. bridge_script() writes the
 * JavaScript that does this; the functions before it check the sizes a call declares and word the
 * failures. The script lists the lengths of a call's text and byte arrays separated by commas,
 * call_part_lengths() turns such a list back into numbers, and check_call_size() holds them
 * against the body and against max_call_bytes, the limit the script applies too.
 */
#include "shell/bridge_script.h"

#include "shell/staged_parts.h"

#include <charconv>

namespace korvane::shell {

// Reads a list such as "120,5000" into {120, 5000}. One bad item fails the whole list, and so does
// an empty header or a trailing comma, since each leaves an empty item; a returned list thus holds
// at least one length, which check_call_size() relies on.
std::optional<std::vector<std::size_t>> call_part_lengths(std::string_view header)
{
    std::vector<std::size_t> lengths;
    for (;;) {
        auto comma = header.find(',');
        auto item = header.substr(0, comma);
        std::size_t length = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), length);
        // from_chars stops at the first character that is no digit, so the end must be checked as
        // well: "12x" would otherwise pass as 12. Signs, spaces and numbers too big for size_t are
        // refused too.
        if (item.empty() || ec != std::errc() || end != item.data() + item.size())
            return std::nullopt;
        lengths.push_back(length);
        if (comma == std::string_view::npos)
            return lengths;
        header.remove_prefix(comma + 1);
    }
}

// `lengths` must not be empty. A negative `body_size` is compared with nothing, so only the
// declared lengths count then. The limits are checked before the match, so a call that fails both
// is TooLarge, not Mismatched.
CallSize check_call_size(std::vector<std::size_t> const& lengths, std::int64_t body_size, PartsIn parts)
{
    std::size_t total = 0;
    for (auto length : lengths) {
        // The total stays within max_call_bytes, so this subtraction cannot wrap; adding first
        // could overflow on a huge declared length and slip under the limit.
        if (length > max_call_bytes - total)
            return CallSize::TooLarge;
        total += length;
    }
    // Holds the body itself to the limit even where the declared lengths are small; the signed
    // comparison keeps a negative size from turning into a huge one.
    if (body_size > static_cast<std::int64_t>(max_call_bytes))
        return CallSize::TooLarge;
    // For the lengths {120, 5000} the body must hold 5120 bytes when it carries every part, and
    // 120 when it carries the first part alone.
    std::size_t const in_body = parts == PartsIn::Body ? total : lengths.front();
    if (body_size >= 0 && static_cast<std::size_t>(body_size) != in_body)
        return CallSize::Mismatched;
    return CallSize::Fits;
}

// bridge_script() also calls this with the text ${name} and puts the result between backticks,
// where JavaScript fills in the command. The wording must therefore hold no backtick or backslash.
std::string call_too_large_failure(std::string_view command)
{
    return "The arguments of " + std::string(command) + " are larger than the " + std::to_string(max_call_bytes >> 20)
        + " MiB the desktop program accepts.";
}

// The figure is the ceiling of the staging area, not the limit of one call, so the message asks
// for another try rather than a smaller call.
std::string staging_full_failure(std::string_view command)
{
    return "The desktop program is already taking in " + std::to_string(StagedParts::max_bytes >> 20)
        + " MiB of files; send the arguments of " + std::string(command) + " again once those are sent.";
}

std::string staging_missing_failure(std::string_view command)
{
    return "The arguments of " + std::string(command) + " did not all reach the desktop program.";
}

std::string bridge_script(std::string const& nonce)
{
    // invoke() swaps each Uint8Array or Blob for a NUL character and its index, and collects them
    // in that order. Without arrays and below the limit the text goes as a script message;
    // otherwise sendLarge() posts it. A text of 50 bytes with arrays of 10 and 20 declares
    // "50,10,20" and makes a body of 80. Had these arrays to be staged, the stage request would
    // declare "10,20", the second array's pieces would start at offset 10, and the body would be
    // the 50 bytes of text.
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
  const maxCall = )JS"
        + std::to_string(max_call_bytes) + R"JS(;
  const tooLarge = (name) => )JS"
        + "`" + call_too_large_failure("${name}") + "`" + R"JS(;
  // This document's name for its event waits: a wait of an older document
  // never takes the channel back from it.
  const documentName = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("");
  const listeners = new Map();
  const answer = (reply) => {
    if (reply.ok === true) return reply.value;
    throw reply.error;
  };
  const settle = (text) => answer(parse(text));
  // An answer given after its call was received comes as the rejection's
  // message; a rejection that is not one stays as it is.
  const late = (error) => {
    let reply;
    try {
      reply = parse(error.message);
    } catch {
      throw error;
    }
    return reply;
  };
  const Bytes = Uint8Array;
  const FileBytes = Blob;
  const encoder = new TextEncoder();
  const names = { nonce: ")JS"
        + nonce_header + R"JS(", parts: ")JS" + parts_header + R"JS(", offset: ")JS" + offset_header
        + R"JS(", staged: ")JS" + staged_header + R"JS(" };
  const paths = { invoke: ")JS"
        + std::string(invoke_path) + R"JS(", stage: ")JS" + std::string(stage_path) + R"JS(", piece: ")JS"
        + std::string(piece_path) + R"JS(" };
  const pieceBytes = )JS"
        + std::to_string(piece_bytes) + R"JS(;
  const sizeOf = (part) => (part instanceof FileBytes ? part.size : part.length);
  const bytesOf = async (part, start, end) =>
    part instanceof FileBytes ? new Bytes(await part.slice(start, end).arrayBuffer()) : part.subarray(start, end);
  const heldAnswer = ")JS"
        + std::string(held_answer_message) + R"JS(";
  const request = async (path, headers, body) => {
    const response = await send(path, { method: "POST", headers: { [names.nonce]: nonce, ...headers }, body });
    const text = await response.text();
    // A large answer comes by a script message, which the engine hands over far faster than a response.
    if (text.startsWith('{"held":"')) return post(`${nonce}\n${heldAnswer}\n${parse(text).held}`).then(settle);
    return settle(text);
  };
  // Sends the arrays to the program a piece at a time, each read only when it
  // is sent: no request holds this thread for longer than a piece takes.
  const sendPieces = async (name, id, parts) => {
    let offset = 0;
    for (const part of parts) {
      const size = sizeOf(part);
      for (let start = 0; start < size; start += pieceBytes) {
        const end = Math.min(size, start + pieceBytes);
        const piece = await bytesOf(part, start, end);
        if (piece.length !== end - start) throw `The contents sent by ${name} changed while they were read.`;
        await request(`${paths.piece}?${id}`, { [names.offset]: String(offset), [names.parts]: String(piece.length) }, piece);
        offset += piece.length;
      }
    }
  };
  // One POST whose body is the call's text and then its byte arrays as they
  // are, no byte spelled as text; arrays larger than a piece are staged first,
  // and the body holds the text alone.
  const sendLarge = async (name, text, arrays) => {
    let bytes = 0;
    for (const array of arrays) bytes += sizeOf(array);
    // A text's UTF-8 is never shorter than its length in UTF-16 units.
    if (bytes + text.length > maxCall) throw tooLarge(name);
    const head = encoder.encode(text);
    if (bytes + head.length > maxCall) throw tooLarge(name);
    const lengths = [head.length, ...arrays.map(sizeOf)];
    const headers = { [names.parts]: lengths.join(",") };
    const url = `${paths.invoke}?${encodeURIComponent(name)}`;
    if (bytes > pieceBytes) {
      const id = await request(`${paths.stage}?${encodeURIComponent(name)}`, { [names.parts]: lengths.slice(1).join(",") });
      const call = () => request(url, { ...headers, [names.staged]: id }, head);
      try {
        await sendPieces(name, id, arrays);
      } catch (error) {
        // The call then finds its staging unfinished and does not run, and the staging is spent.
        call().catch(() => undefined);
        throw error;
      }
      return call();
    }
    let body = head;
    if (arrays.length > 0) {
      body = new Bytes(head.length + bytes);
      body.set(head, 0);
      let at = head.length;
      for (const array of arrays) {
        const part = await bytesOf(array, 0, sizeOf(array));
        if (part.length !== sizeOf(array)) throw `The contents sent by ${name} changed while they were read.`;
        body.set(part, at);
        at += part.length;
      }
    }
    return request(url, headers, body);
  };
  const bridge = Object.freeze({
    invoke(cmd, args) {
      const name = String(cmd);
      const arrays = [];
      let text;
      try {
        text = stringify(args ?? {}, (_, value) => {
          if (!(value instanceof Bytes) && !(value instanceof FileBytes)) return value;
          arrays.push(value);
          return "\u0000" + (arrays.length - 1);
        });
      } catch (error) {
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: ${error}`);
      }
      if (typeof text !== "string")
        return Promise.reject(`The arguments of ${name} cannot be sent to the desktop program: they are not JSON.`);
      if (arrays.length === 0 && text.length < limit)
        return post(`${nonce}\n${name}\n${text}`).then(parse, late).then(answer);
      return sendLarge(name, text, arrays);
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
  // One wait is always open; the program answers it with the events so far,
  // or with null once a newer document waits (this loop then ends).
  const wait = () => post(`${nonce}\n\n${documentName}`).then(parse, late).then((batch) => {
    if (batch === null) return;
    for (const [event, payload] of batch) deliver(event, payload);
    wait();
  }, (error) => console.error("[korvane:bridge]", error));
  wait();
})();)JS";
}

} // namespace korvane::shell
