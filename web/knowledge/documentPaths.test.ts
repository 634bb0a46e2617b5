import { describe, expect, it } from "vitest";
import {
  assetKindOf,
  citationPathOf,
  documentTextKind,
  isOpenableCitationPath,
  isOpenableOutsideAddress,
  isOpenableReferencePath,
  isUuidLike,
  normalizeReferencePath,
  parseReferenceTarget,
  previewBlob,
  referenceLookupPaths,
  workspacePathVariants,
} from "./documentPaths";

describe("isOpenableCitationPath", () => {
  it.each([
    ["plain document", "workspace/Roadmap.md", true],
    ["private area", "~/notes/Ideas.md", true],
    ["blocked root raw", "raw/upload.md", false],
    ["blocked root in capitals", "RAW/upload.md", false],
    ["blocked root users", "Users/someone/a.md", false],
    ["blocked root .agents", ".Agents/memory.md", false],
    ["blocked root folders", "folders/abc/Plan.md", false],
    ["blocked name deeper down is fine", "workspace/raw/a.md", true],
    ["dot segment", "workspace/./a.md", false],
    ["dot-dot segment", "workspace/../a.md", false],
    ["empty segment", "workspace//a.md", false],
    ["leading slash", "/workspace/a.md", false],
    ["trailing slash", "workspace/docs/", false],
    ["backslash", "workspace\\a.md", false],
    ["NUL", "workspace/a\0.md", false],
    ["empty", "", false],
    ["encoded dot-dot", "workspace/%2e%2e/secret.md", false],
    ["encoded blocked root", "r%61w/a.md", false],
    ["encoded slash making an empty segment", "workspace/%2Fa.md", false],
    ["encoded once", "workspace/a%20b.md", true],
    ["encoded twice", "workspace/a%2520b.md", true],
    ["encoded three times", "workspace/a%252520b.md", false],
    ["broken encoding", "workspace/100%.md", false],
  ])("%s", (_name, path, expected) => {
    expect(isOpenableCitationPath(path)).toBe(expected);
  });
});

describe("isOpenableReferencePath", () => {
  it.each([
    ["blocked roots are not checked", "raw/a.md", true],
    ["leading slash", "/a.md", false],
    ["trailing slash splits into an empty segment", "a/", false],
    ["backslash", "a\\b", false],
    ["encoded dot-dot", "docs/%2E%2E/a.md", false],
    ["encoded backslash is only checked on the text", "docs/a%5Cb.md", true],
  ])("%s", (_name, path, expected) => {
    expect(isOpenableReferencePath(path)).toBe(expected);
  });
});

describe("normalizeReferencePath", () => {
  it.each([
    ["decodes each segment", "docs/My%20Page.md", "docs/My Page.md"],
    ["strips trailing slashes", "docs/handbook//", "docs/handbook"],
    ["drops dot segments", "docs/./a.md", "docs/a.md"],
    ["climbs with dot-dot", "docs/sub/../a.md", "docs/a.md"],
    ["refuses climbing above the root", "docs/../../a.md", null],
    ["refuses an empty segment", "docs//a.md", null],
    ["keeps a segment that does not decode", "docs/100%.md", "docs/100%.md"],
    ["refuses a leading slash", "/docs/a.md", null],
    ["refuses a backslash", "docs\\a.md", null],
    ["refuses nothing left", ".", null],
    ["refuses empty", "", null],
  ])("%s", (_name, input, expected) => {
    expect(normalizeReferencePath(input)).toBe(expected);
  });
});

describe("workspacePathVariants and referenceLookupPaths", () => {
  it.each([
    ["team path gets its rest", "workspace/sales/q3/plan.md", ["workspace/sales/q3/plan.md", "q3/plan.md"]],
    ["workspace with one segment below stays", "workspace/plan.md", ["workspace/plan.md"]],
    ["other areas stay", "~/notes/a.md", ["~/notes/a.md"]],
  ])("variants: %s", (_name, path, expected) => {
    expect(workspacePathVariants(path)).toEqual(expected);
  });

  it.each([
    [
      "sibling first, then from the root",
      "Policies",
      "workspace/handbook/Onboarding.md",
      ["workspace/handbook/Policies", "Policies"],
    ],
    ["no base: only from the root", "workspace/Roadmap.md", null, ["workspace/Roadmap.md"]],
    ["document at the root: one lookup", "Welcome", "Welcome.md", ["Welcome"]],
    [
      "team folder: the sibling also without its team prefix",
      "Plan",
      "workspace/sales/Q3.md",
      ["workspace/sales/Plan", "Plan"],
    ],
    [
      "UUID skips the base",
      "2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b",
      "workspace/a.md",
      ["2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b"],
    ],
    [
      "climbing out of the base still resolves from the root",
      "../Welcome.md",
      "workspace/handbook/Onboarding.md",
      ["workspace/Welcome.md"],
    ],
  ])("lookups: %s", (_name, reference, base, expected) => {
    expect(referenceLookupPaths(reference, base)).toEqual(expected);
  });
});

describe("parseReferenceTarget", () => {
  it.each([
    [
      "sibling in a sub-folder with a fragment",
      "Policies#rules",
      "workspace/handbook/Onboarding.md",
      {
        path: "workspace/handbook/Policies",
        candidates: ["workspace/handbook/Policies", "Policies"],
        target: "Policies#rules",
      },
    ],
    [
      "fragment only refers to the base document",
      "#Next steps",
      "workspace/handbook/Onboarding.md",
      {
        path: "workspace/handbook/Onboarding.md",
        candidates: ["workspace/handbook/Onboarding.md", "Onboarding.md"],
        target: "#Next steps",
      },
    ],
    ["decoded target is shown", "My%20Page", null, { path: "My Page", candidates: ["My Page"], target: "My Page" }],
    ["climbing above the root", "../../secret.md", "docs/a.md", null],
    ["URL scheme", "javascript:alert(1)", "docs/a.md", null],
    ["UUID", "2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b", null, null],
    ["empty before the fragment", "  #x", null, null],
    ["fragment without a base", "#x", null, null],
  ])("%s", (_name, target, base, expected) => {
    expect(parseReferenceTarget(target, base)).toEqual(expected);
  });
});

describe("citationPathOf", () => {
  it.each([
    [
      "absolute path wins",
      { kind: "korvane_document", absolutePath: "workspace/a.md", path: "a.md" },
      "workspace/a.md",
    ],
    [
      "absolute path equal to the document id gives way to the path",
      { kind: "korvane_document", absolutePath: "doc_1", documentId: "doc_1", path: "workspace/a.md" },
      "workspace/a.md",
    ],
    ["path equal to the id is skipped", { kind: "korvane_document", path: "src_9", id: "src_9" }, null],
    ["UUID path", { kind: "korvane_document", path: "2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b" }, null],
    ["URL in the path", { kind: "korvane_document", path: "https://example.com/a" }, null],
    ["blocked root", { kind: "korvane_document", path: "Raw/a.md" }, null],
    ["trimmed", { kind: "korvane_document", path: "  workspace/a.md  " }, "workspace/a.md"],
    ["other kinds have none", { kind: "web", path: "workspace/a.md" }, null],
  ])("%s", (_name, source, expected) => {
    expect(citationPathOf(source)).toBe(expected);
  });
});

describe("small rules", () => {
  it.each([
    ["image/png", "image"],
    ["IMAGE/SVG+XML", "image"],
    ["application/pdf", "pdf"],
    ["application/pdf; name=x", "pdf"],
    ["text/csv", "other"],
    ["", null],
    [null, null],
  ])("asset kind of %s", (type, expected) => {
    expect(assetKindOf(type)).toBe(expected);
  });

  it.each([
    ["a PDF named so", "application/pdf; charset=binary", "application/pdf"],
    ["an SVG image", "image/svg+xml", "image/svg+xml"],
    ["HTML served as a file", "text/html", "application/octet-stream"],
    ["no type", "", "application/octet-stream"],
  ])("preview blob of %s", async (_name, type, expected) => {
    const blob = previewBlob(new Blob(["<script>alert(1)</script>"], { type: "text/html" }), type);
    expect(blob.type).toBe(expected);
    expect(await blob.text()).toBe("<script>alert(1)</script>");
  });

  it.each([
    ["2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b", true],
    ["2F1B6A90-1C2D-4E5F-AA9B-0C1D2E3F4A5B", true],
    ["2f1b6a90-1c2d-6e5f-8a9b-0c1d2e3f4a5b", false],
    ["2f1b6a90-1c2d-4e5f-7a9b-0c1d2e3f4a5b", false],
    ["workspace/a.md", false],
  ])("UUID-like %s", (text, expected) => {
    expect(isUuidLike(text)).toBe(expected);
  });

  it.each([
    ["https://example.com", false, true],
    ["HTTP://example.com", false, true],
    ["mailto:a@example.com", false, true],
    ["tel:+4912345", false, false],
    ["tel:+4912345", true, true],
    ["javascript:alert(1)", true, false],
    ["file:///etc/passwd", true, false],
    ["data:text/html,<script>", false, false],
    ["//example.com", false, false],
  ])("outside address %s (desktop %s)", (url, desktop, expected) => {
    expect(isOpenableOutsideAddress(url, desktop)).toBe(expected);
  });
});

describe("documentTextKind", () => {
  it.each([
    ["a Markdown note", "workspace/Roadmap.md", "text/markdown", "markdown"],
    ["a note without an ending", "workspace/Roadmap", null, "markdown"],
    ["a text file typed as Markdown by its server", "workspace/notes.txt", "text/markdown", "plain"],
    ["a text file in capitals", "workspace/README.TXT", null, "plain"],
    ["a table of values", "workspace/sales.csv", "text/csv", "plain"],
    ["JSON by its ending", "workspace/config.json", null, "plain"],
    ["a plain type without an ending", "workspace/notes", "text/plain; charset=utf-8", "plain"],
    ["JSON by its type", "workspace/export", "application/json", "plain"],
    ["Markdown by its ending over a plain type", "workspace/Plan.markdown", "text/plain", "markdown"],
    ["an unknown ending with a Markdown type", "workspace/Plan.v2", "text/markdown", "markdown"],
    ["an unknown ending and type", "workspace/Plan.v2", "application/octet-stream", "markdown"],
    ["a dot in a folder name only", "workspace/v1.txt/notes", null, "markdown"],
  ])("%s", (_name, path, contentType, expected) => {
    expect(documentTextKind(path, contentType)).toBe(expected);
  });
});
