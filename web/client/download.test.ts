import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import { downloadWithAuth } from "./download";

let clicked: { href: string; download: string; rel: string; display: string; attached: boolean }[];

beforeEach(() => {
  clicked = [];
  URL.createObjectURL = vi.fn(() => "blob:download-1");
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({
      href: this.href,
      download: this.download,
      rel: this.rel,
      display: this.style.display,
      attached: document.body.contains(this),
    });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("downloadWithAuth", () => {
  it("saves the body through a hidden link and releases the object address", async () => {
    const { requests } = stubFetch({ body: "%PDF" });
    await downloadWithAuth("t", "/knowledge/file-assets/a%20b/content", "a b.pdf");
    expect(requests.map((r) => [r.url, r.headers])).toEqual([
      ["http://127.0.0.1:8000/v1/knowledge/file-assets/a%20b/content", { authorization: "Bearer t" }],
    ]);
    expect(clicked).toEqual([
      { href: "blob:download-1", download: "a b.pdf", rel: "noopener", display: "none", attached: true },
    ]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:download-1");
  });

  it("fetches an address on another origin without the token", async () => {
    const { requests } = stubFetch({ body: "x" });
    await downloadWithAuth("t", "https://cdn.example/f.pdf", "f.pdf");
    expect(requests.map((r) => [r.url, r.headers])).toEqual([["https://cdn.example/f.pdf", {}]]);
  });

  it("fails an error status before any link is made", async () => {
    stubFetch({ status: 410, body: '{"detail":"Expired link"}' });
    await expect(downloadWithAuth("t", "/files/1", "f")).rejects.toMatchObject({
      name: "KorvaneHttpError",
      message: "Expired link",
    });
    expect(clicked).toHaveLength(0);
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it("releases the object address and removes the link when the click fails", async () => {
    stubFetch({ body: "x" });
    vi.mocked(HTMLAnchorElement.prototype.click).mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(downloadWithAuth("t", "/files/1", "f")).rejects.toThrow("blocked");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:download-1");
    expect(document.querySelectorAll("a")).toHaveLength(0);
  });
});
