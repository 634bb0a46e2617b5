import { describe, expect, it, vi } from "vitest";
import { loginRequested, requireLogin, sessionStore, setAppError, setBusy, setSignedIn } from "./session";

const user = { id: "u1", email: "a@x.io", full_name: null, role: "member", is_active: true, created_at: "t" };

describe("session", () => {
  it("requireLogin shows the message and asks for the sign-in dialog", () => {
    const asked = vi.fn();
    const leave = loginRequested.subscribe(asked);
    requireLogin("Log in before sending a message.");
    leave();
    expect(sessionStore.getSnapshot().appError).toBe("Log in before sending a message.");
    expect(asked).toHaveBeenCalledOnce();
  });

  it.each([
    ["the same error", () => setAppError("")],
    ["the same busy flag", () => setBusy(false)],
    ["the same login", () => setSignedIn(null, null)],
  ])("keeps the snapshot for %s", (_name, write) => {
    const before = sessionStore.getSnapshot();
    write();
    expect(sessionStore.getSnapshot()).toBe(before);
  });

  it("holds a new login and its end", () => {
    setSignedIn("kat_1", user);
    expect(sessionStore.getSnapshot()).toMatchObject({ accessToken: "kat_1", currentUser: user });
    setSignedIn(null, null);
    expect(sessionStore.getSnapshot()).toMatchObject({ accessToken: null, currentUser: null });
  });
});
