// A live document that tries to reach what its host page holds. Each attempt is posted to the parent
// as { type: "probe", name, outcome }, the outcome "reached: <value>" or "blocked"; the pop-up attempt
// runs when the button #popup is clicked.
export function isolationProbeDocument(secretKey: string, bridgeCommand: string): string {
  const key = JSON.stringify(secretKey);
  const command = JSON.stringify(bridgeCommand);
  return `<!doctype html><html><head></head><body><div data-sync-root></div>
<button id="popup" type="button">Pop up</button>
<script>
  function attempt(name, action) {
    var outcome;
    try { outcome = "reached: " + String(action()); } catch (error) { outcome = "blocked"; }
    parent.postMessage({ type: "probe", name: name, outcome: outcome }, "*");
  }
  attempt("own storage is separate", function () { localStorage.setItem("k", "v"); return localStorage.getItem(${key}); });
  attempt("parent storage", function () { return parent.localStorage.getItem(${key}); });
  attempt("parent document", function () { return parent.document.cookie; });
  attempt("top function", function () { return top.eval("1"); });
  attempt("bridge", function () { return parent.__KORVANE__.invoke(${command}); });
  attempt("top navigation", function () { top.location.href = "http://evil.test/"; return top.location.href; });
  document.getElementById("popup").addEventListener("click", function () {
    attempt("popup storage", function () {
      var w = window.open("about:blank", "_blank");
      return w ? w.opener.parent.localStorage.getItem(${key}) : "no window";
    });
  });
</script></body></html>`;
}
