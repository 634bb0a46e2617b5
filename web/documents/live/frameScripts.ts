// Scripts injected into a live document's sandboxed frame, and the frame document built around them.
import { liveDebugEnabled } from "./liveDebug";

// In an opaque origin the frame's storage throws; documents that use it get in-memory stores instead.
export const frameStorageShim = `(function () {
  try { window.localStorage.getItem("__kvn_storage_probe__"); return; } catch (e) {}
  function makeStore() {
    var data = new Map();
    return {
      getItem: function (k) { k = String(k); return data.has(k) ? data.get(k) : null; },
      setItem: function (k, v) { data.set(String(k), String(v)); },
      removeItem: function (k) { data.delete(String(k)); },
      clear: function () { data.clear(); },
      key: function (i) { var keys = Array.from(data.keys()); return i >= 0 && i < keys.length ? keys[i] : null; },
      get length() { return data.size; }
    };
  }
  try {
    Object.defineProperty(window, "localStorage", { value: makeStore(), configurable: true });
    Object.defineProperty(window, "sessionStorage", { value: makeStore(), configurable: true });
  } catch (e) {}
})();`;

// Posts the sync root's state to the host: dirty on every change, commit once changes settle.
// `debug`: the frame writes its console lines (the host's switch, which the opaque frame cannot read).
export function liveHtmlCaptureScript(hostOrigin: string, debug = false): string {
  return `(function () {
  var HOST = ${JSON.stringify(hostOrigin)};
  var DEBUG = ${JSON.stringify(debug)};
  function log(line) { if (DEBUG) console.debug(line); }
  function post(message) { window.parent.postMessage(message, HOST); }
  function start() {
    var root = document.querySelector("[data-sync-root]");
    if (!root) {
      log("[kvn-live] no [data-sync-root] in document — not capturable");
      post({ type: "kvn:not-capturable" });
      return;
    }
    log("[kvn-live] capture armed on [data-sync-root]");
    // Typed values live in properties, not attributes: write them into a copy so that the capture holds them.
    function serialize() {
      var copy = root.cloneNode(true);
      var fields = root.querySelectorAll("input, textarea, select");
      var copies = copy.querySelectorAll("input, textarea, select");
      for (var i = 0; i < fields.length; i++) {
        var field = fields[i], target = copies[i];
        if (field.tagName === "TEXTAREA") target.textContent = field.value;
        else if (field.tagName === "SELECT") {
          for (var j = 0; j < field.options.length; j++) {
            if (field.options[j].selected) target.options[j].setAttribute("selected", "");
            else target.options[j].removeAttribute("selected");
          }
        } else if (field.type === "checkbox" || field.type === "radio") {
          if (field.checked) target.setAttribute("checked", ""); else target.removeAttribute("checked");
        } else if (field.type !== "password" && field.type !== "file") target.setAttribute("value", field.value);
      }
      return copy.outerHTML;
    }
    var lastCommitted = serialize();
    var timer = null;
    var interacting = false;
    var changedDuringInteraction = false;
    function commit() {
      timer = null;
      var html = serialize();
      if (html === lastCommitted) return;
      lastCommitted = html;
      log("[kvn-live] commit (" + html.length + " chars)");
      post({ type: "kvn:commit", html: html });
    }
    function cancel() { if (timer !== null) { clearTimeout(timer); timer = null; } }
    function schedule(ms) { cancel(); timer = setTimeout(commit, ms); }
    function editingInside() {
      var el = document.activeElement;
      if (!el || !root.contains(el)) return false;
      var tag = el.tagName;
      return tag === "TEXTAREA" || tag === "INPUT" || el.isContentEditable;
    }
    function changed(ms) {
      post({ type: "kvn:dirty", html: serialize() });
      if (interacting) { changedDuringInteraction = true; return; }
      schedule(ms);
    }
    new MutationObserver(function (records) {
      var relevant = records.some(function (r) { return r.type === "childList" || r.type === "attributes"; });
      if (relevant) changed(editingInside() ? 750 : 300);
    }).observe(root, { childList: true, attributes: true, characterData: true, subtree: true });
    root.addEventListener("input", function () { changed(750); }, true);
    function begin() { interacting = true; changedDuringInteraction = false; cancel(); }
    function end() {
      if (!interacting) return;
      interacting = false;
      if (changedDuringInteraction) { changedDuringInteraction = false; schedule(80); }
    }
    ["dragstart", "pointerdown", "mousedown"].forEach(function (n) { document.addEventListener(n, begin, true); });
    ["dragend", "drop", "pointerup", "mouseup", "pointercancel"].forEach(function (n) { document.addEventListener(n, end, true); });
    root.addEventListener("focusout", function (event) {
      var el = event.target;
      if (el && (el.tagName === "TEXTAREA" || el.tagName === "INPUT" || el.tagName === "SELECT" || el.isContentEditable)) {
        cancel();
        commit();
      }
    }, true);
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();`;
}

function scriptTag(source: string): string {
  // "</script" inside a script text would end the element early.
  return `<script>${source.replace(/<\/script/gi, "<\\/script")}</script>`;
}

// The scripts go right after the first <head>, else after <html>, else first.
export function injectIntoDocument(content: string, injected: string): string {
  const head = /<head(?:\s[^>]*)?>/i.exec(content);
  const html = head ? null : /<html(?:\s[^>]*)?>/i.exec(content);
  const anchor = head ?? html;
  if (!anchor) return injected + content;
  const at = anchor.index + anchor[0].length;
  return content.slice(0, at) + injected + content.slice(at);
}

export function buildLiveFrameDocument(content: string, hostOrigin: string): string {
  return injectIntoDocument(
    content,
    scriptTag(frameStorageShim) + scriptTag(liveHtmlCaptureScript(hostOrigin, liveDebugEnabled())),
  );
}

// No same-origin: the frame runs with an opaque origin and cannot reach the page, its storage or its bridge.
export const documentFrameSandbox = "allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts";
