// The page's state container: a snapshot, whole-state updates and change listeners, with no React.
// Hooks read a store through useStore (useSyncExternalStore) with a selector; operations are plain
// functions beside the store that call setState with the result of a pure transition.

export type Listener = () => void;

export type Store<S> = {
  // The current state; the same object until the next change, as useSyncExternalStore needs.
  getSnapshot(): S;
  // Replaces the state with the updater's answer; listeners hear of it only when it is a new object.
  setState(update: S | ((state: S) => S)): void;
  subscribe(listener: Listener): () => void;
  // Back to the initial state, for tests and for a new session.
  reset(): void;
};

export type StoreOptions = {
  // A store made for one component's life (not a module's) stays out of resetStores: it goes when its
  // owner does, and a test's end does not reset it under a component still mounted.
  ownedByComponent?: boolean;
};

const everyStore = new Set<{ reset(): void }>();

export function createStore<S>(initial: S | (() => S), options: StoreOptions = {}): Store<S> {
  const makeInitial = (): S => (typeof initial === "function" ? (initial as () => S)() : initial);
  let state = makeInitial();
  const listeners = new Set<Listener>();

  const notify = () => {
    // A copy: a listener may unsubscribe itself or others while the set is walked.
    for (const listener of [...listeners]) listener();
  };

  const store: Store<S> = {
    getSnapshot: () => state,
    setState(update) {
      const next = typeof update === "function" ? (update as (state: S) => S)(state) : update;
      if (Object.is(next, state)) return;
      state = next;
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    reset() {
      const next = makeInitial();
      if (Object.is(next, state)) return;
      state = next;
      notify();
    },
  };
  if (!options.ownedByComponent) everyStore.add(store);
  return store;
}

// Listeners of one kind of happening, called in the order they subscribed.
export type Signal<T> = {
  emit(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
};

export function createSignal<T = void>(): Signal<T> {
  const listeners = new Set<(value: T) => void>();
  return {
    emit(value) {
      for (const listener of [...listeners]) listener(value);
    },
    subscribe(listener) {
      // A wrapper per subscription, so the same function may subscribe twice and leave once each.
      const entry = (value: T) => listener(value);
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}

// Resets every store made with createStore; the test setup calls it after each test.
export function resetStores(): void {
  for (const store of everyStore) store.reset();
}
