// Refetches asked for by events, whatever their rate: one request in flight per key and at most one
// queued behind it. Asks made while a request runs fold into that one queued request, which starts
// when the running one settles with the run of the latest ask, so the last state is always fetched
// and a storm costs two requests.

export type CoalescedRefetch<K> = {
  request(key: K, run: () => Promise<unknown>): void;
  // Forgets queued requests; a running one settles unheard.
  cancel(): void;
};

export function coalescedRefetch<K = string>(): CoalescedRefetch<K> {
  // A key's entry: present while a request runs; `next` is the run queued behind it.
  const states = new Map<K, { next: (() => Promise<unknown>) | null }>();

  const start = (key: K, run: () => Promise<unknown>) => {
    const state: { next: (() => Promise<unknown>) | null } = { next: null };
    states.set(key, state);
    const settle = () => {
      if (states.get(key) !== state) return;
      states.delete(key);
      if (state.next) start(key, state.next);
    };
    let pending: Promise<unknown>;
    try {
      pending = run();
    } catch (error) {
      pending = Promise.reject(error);
    }
    // Failures are the caller's to show; here they only end the request.
    pending.then(settle, settle);
  };

  return {
    request(key, run) {
      const state = states.get(key);
      if (state) state.next = run;
      else start(key, run);
    },
    cancel() {
      states.clear();
    },
  };
}
