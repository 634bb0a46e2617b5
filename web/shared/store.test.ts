import { describe, expect, it, vi } from "vitest";
import { createSignal, createStore, resetStores } from "./store";

describe("createStore", () => {
  it("tells listeners of a new state and stays quiet for the same one", () => {
    const store = createStore({ count: 0 });
    const listener = vi.fn();
    store.subscribe(listener);
    store.setState((state) => state);
    expect(listener).not.toHaveBeenCalled();
    store.setState((state) => ({ count: state.count + 1 }));
    expect(store.getSnapshot()).toEqual({ count: 1 });
    expect(listener).toHaveBeenCalledOnce();
  });

  it("lets a listener unsubscribe others while being told", () => {
    const store = createStore(0);
    const second = vi.fn();
    let leave = () => {};
    store.subscribe(() => leave());
    leave = store.subscribe(second);
    store.setState(1);
    // The change in progress still reaches everyone subscribed when it began.
    expect(second).toHaveBeenCalledOnce();
    store.setState(2);
    expect(second).toHaveBeenCalledOnce();
  });

  it("resets every store to a fresh initial state", () => {
    const list = createStore(() => ({ items: [] as string[] }));
    const first = list.getSnapshot();
    list.setState({ items: ["a"] });
    resetStores();
    expect(list.getSnapshot()).toEqual({ items: [] });
    expect(list.getSnapshot()).not.toBe(first);
  });

  it("leaves a store owned by a component out of the reset, and resets it on its own", () => {
    const dialog = createStore({ tab: "account" }, { ownedByComponent: true });
    dialog.setState({ tab: "apps" });
    resetStores();
    expect(dialog.getSnapshot()).toEqual({ tab: "apps" });
    dialog.reset();
    expect(dialog.getSnapshot()).toEqual({ tab: "account" });
  });
});

describe("createSignal", () => {
  it("calls listeners in subscription order, each subscription once", () => {
    const signal = createSignal<number>();
    const heard: string[] = [];
    const listener = (value: number) => heard.push(`a${value}`);
    const leave = signal.subscribe(listener);
    signal.subscribe(listener);
    signal.subscribe((value) => heard.push(`b${value}`));
    signal.emit(1);
    leave();
    signal.emit(2);
    expect(heard).toEqual(["a1", "a1", "b1", "a2", "b2"]);
  });
});
