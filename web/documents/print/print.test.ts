import { afterEach, describe, expect, it, vi } from "vitest";
import { printDocument, printElement, printFrameSandbox, printHtmlDocument } from "./printDocument";
import { buildPrintPage, escapeHtml, relaxHtmlDocument } from "./printPage";

afterEach(() => {
  delete window.__KORVANE__;
  document.body.innerHTML = "";
});

function installBridge() {
  const invoke = vi.fn(async () => null);
  window.__KORVANE__ = { invoke, listen: () => () => {} };
  return invoke;
}

function titleOf(page: string): string {
  return new DOMParser().parseFromString(page, "text/html").title;
}

describe("buildPrintPage", () => {
  it.each([
    ["spaces only", "   ", "Document"],
    ["markup characters", ` <b> & "q" 'a' `, `<b> & "q" 'a'`],
  ])("titles %s", (_name, title, expected) => {
    const page = buildPrintPage("<p>x</p>", title);
    expect(titleOf(page)).toBe(expected);
    expect(page).not.toContain("<title><b>");
  });

  it("escapes in order so that an ampersand is not escaped twice", () => {
    expect(escapeHtml(`&<>"'`)).toBe("&amp;&lt;&gt;&quot;&#39;");
  });

  it("puts the stylesheet after the content", () => {
    const page = buildPrintPage('<div class="message-content">x</div>', "T", "<style>.app{}</style>");
    expect(page.indexOf("<style>.app{}</style>")).toBeLessThan(page.indexOf("korvane-print-page"));
    expect(page.lastIndexOf("@page { margin: 18mm; }")).toBeGreaterThan(page.indexOf("message-content"));
  });
});

describe("relaxHtmlDocument", () => {
  it("frees fixed table widths and their wrappers, keeps head styles and drops head scripts", () => {
    const html = `<!doctype html><html><head><title>t</title><style>td{color:red}</style><script>steal()</script>
      <link rel="stylesheet" href="a.css"></head><body>
      <div style="width: 1200px; overflow-x: scroll; color: blue" width="900"><table width="1200" style="table-layout: fixed; width: 1200px">
      <tr><td width="600" style="white-space: nowrap; width: 600px">cell</td></tr></table></div></body></html>`;
    const relaxed = relaxHtmlDocument(html);
    expect(relaxed).toContain("<style>td{color:red}</style>");
    expect(relaxed).toContain('<link rel="stylesheet" href="a.css">');
    expect(relaxed).not.toContain("steal()");
    expect(relaxed).not.toContain("<title>");
    const body = new DOMParser().parseFromString(relaxed, "text/html").body;
    const table = body.querySelector("table")!;
    expect(table.hasAttribute("width")).toBe(false);
    expect(table.hasAttribute("style")).toBe(false);
    expect(body.querySelector("td")!.hasAttribute("style")).toBe(false);
    const wrapper = table.parentElement!;
    expect(wrapper.getAttribute("style")).toBe("color: blue;");
    expect(wrapper.hasAttribute("width")).toBe(false);
  });

  it("leaves a text that is not a full document unchanged", () => {
    const fragment = '<table width="900"><tr><td>x</td></tr></table>';
    expect(relaxHtmlDocument(fragment)).toBe(fragment);
  });
});

describe("printing", () => {
  it("in the desktop sends the page and the trimmed title to the native print command", async () => {
    const invoke = installBridge();
    await printDocument("<html>page</html>", "  Q3  ");
    expect(invoke).toHaveBeenCalledWith("korvane_print_document", {
      request: { html: "<html>page</html>", title: "Q3" },
    });
  });

  it("in the desktop passes the command's failure on", async () => {
    window.__KORVANE__ = { invoke: async () => Promise.reject("disk full"), listen: () => () => {} };
    await expect(printDocument("<p>", "x")).rejects.toBe("disk full");
  });

  it("in the browser prints from a frame that never gets the page's origin", async () => {
    await printHtmlDocument("<p>Plain</p>", "Notes");
    const frames = document.querySelectorAll("iframe");
    expect(frames).toHaveLength(1);
    const frame = frames[0]!;
    expect(frame.getAttribute("sandbox")).toBe(printFrameSandbox);
    expect(printFrameSandbox).not.toContain("allow-same-origin");
    expect(frame.srcdoc).toContain('<main class="korvane-print-page"><p>Plain</p></main>');
    expect(frame.srcdoc).toContain("print()");
    await printHtmlDocument("<p>Again</p>", "Notes");
    expect(document.querySelectorAll("iframe")).toHaveLength(1);
  });

  it("printElement without an element does nothing", async () => {
    const invoke = installBridge();
    await printElement(null, "x");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("printElement prints the element without the application's styles", async () => {
    const invoke = installBridge();
    const style = document.createElement("style");
    style.textContent = ".app-only{}";
    document.head.appendChild(style);
    const element = document.createElement("div");
    element.className = "message-content";
    element.textContent = "Body";
    await printElement(element, "Doc");
    const html = (invoke.mock.calls[0] as unknown as [string, { request: { html: string } }])[1].request.html;
    expect(html).toContain('<div class="message-content">Body</div>');
    expect(html).not.toContain(".app-only");
    style.remove();
  });
});
