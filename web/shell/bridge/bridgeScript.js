// The page's bridge global, `__KORVANE__`, injected by the desktop shell at the start of every app
// document's top frame. The shell embeds this function's text at build time and runs it as
// `(function installBridge…)(settings)`, the settings a JSON object: the launch's nonce and the
// channel's names and limits live only in this closure, out of the page's reach.

/**
 * @typedef {object} BridgeSettings
 * @property {string} nonce This launch's secret: every message and request carries it.
 * @property {number} limit Calls with a shorter argument text, and no byte arrays, go as one script message.
 * @property {number} maxCall The largest call the program takes, text and bytes together.
 * @property {string} tooLarge The refusal of a call over `maxCall`, with "{name}" for the command.
 * @property {{ nonce: string, parts: string, offset: string, staged: string }} headers
 * @property {{ invoke: string, stage: string, piece: string }} paths
 * @property {number} pieceBytes The largest piece of staged byte arrays.
 * @property {string} heldAnswer The script message name that takes a held answer.
 */

/** @typedef {{ ok: true, value: unknown } | { ok: false, error: unknown }} Reply */
/** @typedef {(payload: unknown) => void} Listener */

/** @param {BridgeSettings} settings */
export function installBridge(settings) {
  if (window.top !== window || location.protocol !== "app:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__KORVANE__")) return;
  const { nonce, limit, maxCall, headers: names, paths, pieceBytes, heldAnswer } = settings;
  const handler =
    /** @type {{ webkit: { messageHandlers: { korvane: { postMessage(text: string): Promise<string> } } } }} */ (
      /** @type {unknown} */ (window)
    ).webkit.messageHandlers.korvane;
  // Taken now: the page cannot swap what the bridge calls.
  const post = handler.postMessage.bind(handler);
  const send = window.fetch.bind(window);
  const { parse, stringify } = JSON;
  /** @param {string} name */
  const tooLarge = (name) => settings.tooLarge.replace("{name}", () => name);
  // This document's name for its event waits: a wait of an older document
  // never takes the channel back from it.
  const documentName = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("");
  /** @type {Map<string, Set<Listener>>} */
  const listeners = new Map();
  /** @param {Reply} reply */
  const answer = (reply) => {
    if (reply.ok === true) return reply.value;
    throw reply.error;
  };
  /** @param {string} text */
  const settle = (text) => answer(parse(text));
  // An answer given after its call was received comes as the rejection's
  // message; a rejection that is not one stays as it is.
  /** @param {Error} error */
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
  /** @typedef {Uint8Array | Blob} Part */
  /** @param {Part} part */
  const sizeOf = (part) => (part instanceof FileBytes ? part.size : part.length);
  /**
   * @param {Part} part
   * @param {number} start
   * @param {number} end
   */
  const bytesOf = async (part, start, end) =>
    part instanceof FileBytes ? new Bytes(await part.slice(start, end).arrayBuffer()) : part.subarray(start, end);
  /**
   * @param {string} path
   * @param {Record<string, string>} headers
   * @param {Uint8Array} [body]
   */
  const request = async (path, headers, body) => {
    const response = await send(path, {
      method: "POST",
      headers: { [names.nonce]: nonce, ...headers },
      body: /** @type {BodyInit | undefined} */ (body),
    });
    const text = await response.text();
    // A large answer comes by a script message, which the engine hands over far faster than a response.
    if (text.startsWith('{"held":"')) return post(`${nonce}\n${heldAnswer}\n${parse(text).held}`).then(settle);
    return settle(text);
  };
  // Sends the arrays to the program a piece at a time, each read only when it
  // is sent: no request holds this thread for longer than a piece takes.
  /**
   * @param {string} name
   * @param {unknown} id
   * @param {Part[]} parts
   */
  const sendPieces = async (name, id, parts) => {
    let offset = 0;
    for (const part of parts) {
      const size = sizeOf(part);
      for (let start = 0; start < size; start += pieceBytes) {
        const end = Math.min(size, start + pieceBytes);
        const piece = await bytesOf(part, start, end);
        if (piece.length !== end - start) throw `The contents sent by ${name} changed while they were read.`;
        await request(
          `${paths.piece}?${id}`,
          { [names.offset]: String(offset), [names.parts]: String(piece.length) },
          piece,
        );
        offset += piece.length;
      }
    }
  };
  // One POST whose body is the call's text and then its byte arrays as they
  // are, no byte spelled as text; arrays larger than a piece are staged first,
  // and the body holds the text alone.
  /**
   * @param {string} name
   * @param {string} text
   * @param {Part[]} arrays
   */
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
      const id = await request(`${paths.stage}?${encodeURIComponent(name)}`, {
        [names.parts]: lengths.slice(1).join(","),
      });
      const call = () => request(url, { ...headers, [names.staged]: String(id) }, head);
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
    /**
     * @param {unknown} cmd
     * @param {unknown} args
     */
    invoke(cmd, args) {
      const name = String(cmd);
      /** @type {Part[]} */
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
    /**
     * @param {unknown} event
     * @param {Listener} callback
     */
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)?.add(callback);
      return () => listeners.get(name)?.delete(callback);
    },
  });
  Object.defineProperty(window, "__KORVANE__", { value: bridge, enumerable: false });
  /**
   * @param {string} event
   * @param {unknown} payload
   */
  const deliver = (event, payload) => {
    for (const callback of listeners.get(event) ?? []) {
      try {
        callback(payload);
      } catch (error) {
        console.error("[korvane:bridge]", error);
      }
    }
  };
  // One wait is always open; the program answers it with the events so far,
  // or with null once a newer document waits (this loop then ends).
  const wait = () =>
    post(`${nonce}\n\n${documentName}`)
      .then(parse, late)
      .then(
        /** @param {[string, unknown][] | null} batch */ (batch) => {
          if (batch === null) return;
          for (const [event, payload] of batch) deliver(event, payload);
          wait();
        },
        (error) => console.error("[korvane:bridge]", error),
      );
  wait();
}
