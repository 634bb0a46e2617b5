import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createStore } from "./store";
import { shallowEqual, useStore } from "./useStore";

describe("useStore", () => {
  it("renders again only when the selected slice changes", () => {
    const store = createStore({ token: "a", error: "" });
    const renders: string[] = [];
    const selectToken = (state: { token: string }) => state.token;
    function Token() {
      const token = useStore(store, selectToken);
      renders.push(token);
      return <span>{token}</span>;
    }
    const view = render(<Token />);
    act(() => store.setState((state) => ({ ...state, error: "boom" })));
    act(() => store.setState((state) => ({ ...state, token: "b" })));
    expect(view.container.textContent).toBe("b");
    expect(renders).toEqual(["a", "b"]);
  });

  it("keeps an equal object from a selector that builds one each time", () => {
    const store = createStore({ a: 1, b: 2, c: 3 });
    const renders: number[] = [];
    const select = (state: { a: number; b: number }) => ({ a: state.a, b: state.b });
    function Pair() {
      const pair = useStore(store, select, shallowEqual);
      renders.push(pair.a + pair.b);
      return null;
    }
    render(<Pair />);
    act(() => store.setState((state) => ({ ...state, c: 4 })));
    expect(renders).toEqual([3]);
  });
});
