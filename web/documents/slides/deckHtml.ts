// Self-contained deck pages: the slide library, its Markdown plugin, the deck theme and a small host script.
import { frameStorageShim } from "../live/frameScripts";
import { escapeHtml } from "../print/printPage";
import { deckPrintCss, deckThemeCss, markdownPluginScript, revealCss, revealScript } from "./deckAssets";
import { frontMatterRule, parseDeckFrontMatter } from "./deckFrontMatter";

export type SlidePosition = { indexh: number; indexv: number };

function script(source: string): string {
  return `<script>${source.replace(/<\/script/gi, "<\\/script")}</script>`;
}

function style(source: string): string {
  return source ? `<style>${source.replace(/<\/style/gi, "<\\/style")}</style>` : "";
}

// A "</textarea" in the body would end the template early.
export function escapeDeckBody(body: string): string {
  return body.replace(/<\/textarea/gi, (match) => `<\\/${match.slice(2)}`);
}

function rootClasses(content: string): string {
  return parseDeckFrontMatter(content).theme === "dark" ? "reveal kvn-theme-dark" : "reveal";
}

function slidesMarkup(content: string, body: string): string {
  return `<div class="${rootClasses(content)}"><div class="slides"><section data-markdown><textarea data-template>${escapeDeckBody(body)}</textarea></section></div></div>`;
}

function hostScript(hostOrigin: string, position: SlidePosition | null, presentation: boolean): string {
  return `(function () {
  var HOST = ${JSON.stringify(hostOrigin)};
  var PRESENTATION = ${presentation ? "true" : "false"};
  var POSITION = ${position ? JSON.stringify({ h: position.indexh, v: position.indexv }) : "null"};
  window.addEventListener("message", function (event) {
    if (event.source !== window.parent) return;
    var data = event.data;
    if (!data || data.type !== "kvn:slide-state-request") return;
    var indices = (window.Reveal && Reveal.getIndices && Reveal.getIndices()) || {};
    window.parent.postMessage({ type: "kvn:slide-state", indexh: indices.h || 0, indexv: indices.v || 0 }, HOST);
  });
  if (PRESENTATION) {
    window.addEventListener("keydown", function (event) {
      if (event.key === "Escape" || event.keyCode === 27) {
        event.preventDefault();
        event.stopImmediatePropagation();
        window.parent.postMessage({ type: "kvn:exit-present" }, HOST);
      }
    }, true);
  }
  Reveal.initialize({ controls: true, center: false, hash: false, history: false, embedded: false, plugins: [RevealMarkdown] })
    .then(function () { if (POSITION) Reveal.slide(POSITION.h, POSITION.v); });
})();`;
}

export function buildDeckHtml(
  content: string,
  body: string,
  position: SlidePosition | null,
  presentation: boolean,
  hostOrigin: string = window.location.origin,
): string {
  return [
    "<!doctype html>",
    '<html><head><meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    script(frameStorageShim),
    style(revealCss),
    style(deckThemeCss),
    style(frontMatterRule(parseDeckFrontMatter(content))),
    "</head><body>",
    slidesMarkup(content, body),
    script(revealScript),
    script(markdownPluginScript),
    script(hostScript(hostOrigin, position, presentation)),
    "</body></html>",
  ].join("\n");
}

function printScript(title: string, selfPrint: boolean): string {
  return `(function () {
  var TITLE = ${JSON.stringify(title || "Slides")};
  var signalled = false;
  function signal() {
    if (signalled) return;
    signalled = true;
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      var page = document.createElement("style");
      page.textContent = "@page { size: landscape; margin: 0; }";
      document.head.appendChild(page);
      document.title = TITLE;
      ${selfPrint ? "window.print();" : ""}
    }); });
  }
  Reveal.on("pdf-ready", signal);
  var polls = 0;
  var timer = setInterval(function () {
    polls += 1;
    if (document.querySelector(".pdf-page") || polls >= 120) { clearInterval(timer); signal(); }
  }, 50);
  Reveal.initialize({ controls: false, center: false, hash: false, history: false, embedded: false, view: "print", pdfSeparateFragments: false, plugins: [RevealMarkdown] });
})();`;
}

// The deck's print page; outside the desktop it prints itself once the paged layout is ready.
export function buildDeckPrintHtml(content: string, body: string, title: string, selfPrint: boolean): string {
  return [
    "<!doctype html>",
    '<html class="print-pdf"><head><meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    "<title></title>",
    style(revealCss),
    style(deckThemeCss),
    style(deckPrintCss),
    style(frontMatterRule(parseDeckFrontMatter(content))),
    style("@media print { @page { size: landscape; margin: 0; } html, body { background: var(--kvn-bg, #FAFAFA); } }"),
    "</head><body>",
    slidesMarkup(content, body),
    script(revealScript),
    script(markdownPluginScript),
    script(printScript(title, selfPrint)),
    "</body></html>",
  ].join("\n");
}

export { escapeHtml };
