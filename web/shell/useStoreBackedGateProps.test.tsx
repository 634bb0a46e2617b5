import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { setLoginEmail } from "../auth";
import { chatProjectsStore } from "../chat";
import { setBusy, setSignedIn } from "../shared/session";
import { openSettings, shellStore, toggleTheme } from "../shared/shellStore";
import { useStoreBackedGateProps } from "./useStoreBackedGateProps";

const user = { id: "u1", email: "ada@example.com", full_name: "", role: "", is_active: true, created_at: "t" };

describe("useStoreBackedGateProps", () => {
  it("reads what the root leaves out from the stores", () => {
    setLoginEmail("ada@example.com");
    setBusy(true);
    setSignedIn("kat", user);
    chatProjectsStore.setState((state) => ({ ...state, activeChatProjectTarget: "p1" }));
    toggleTheme();
    const { result } = renderHook(() => useStoreBackedGateProps({}));
    expect(result.current).toMatchObject({
      loginEmail: "ada@example.com",
      isBusy: true,
      // A user without a name or role is shown by e-mail, as a member.
      currentUserName: "ada@example.com",
      currentUserRole: "member",
      activeChatProjectTarget: "p1",
      themeMode: "dark",
      emailComposer: { status: "closed" },
    });
  });

  it("toggles the theme and opens the account settings through the shell store", () => {
    const { result } = renderHook(() => useStoreBackedGateProps({}));
    act(() => result.current.onToggleTheme());
    expect(result.current.themeMode).toBe("dark");
    openSettings("chat");
    act(() => result.current.onOpenSettings());
    expect(shellStore.getSnapshot()).toMatchObject({ settingsOpen: true, settingsTab: "account" });
  });

  it("keeps what the root gives, null included", () => {
    setLoginEmail("ada@example.com");
    chatProjectsStore.setState((state) => ({ ...state, activeChatProjectTarget: "p1" }));
    const { result } = renderHook(() =>
      useStoreBackedGateProps({ loginEmail: "bo@example.com", activeChatProjectTarget: null, isBusy: false }),
    );
    expect(result.current).toMatchObject({
      loginEmail: "bo@example.com",
      activeChatProjectTarget: null,
      isBusy: false,
    });
  });
});
