import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchGreeting } from "./greeting";

describe("fetchGreeting", () => {
  afterEach(() => {
    delete window.__KORVANE__;
  });

  it("is null outside the desktop program", async () => {
    expect(await fetchGreeting("Ada")).toBeNull();
  });

  it("sends greet with the name through the bridge", async () => {
    const invoke = vi.fn().mockResolvedValue("Hello, Ada!");
    window.__KORVANE__ = { invoke, listen: () => () => {} };
    expect(await fetchGreeting("Ada")).toBe("Hello, Ada!");
    expect(invoke).toHaveBeenCalledWith("greet", { name: "Ada" });
  });
});
