import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEventBridge, type EventBridge } from "../dictation/testSupport/eventBridge";
import { scrollEndMs } from "../shared/useWindowedRows";
import { useStore } from "../shared/useStore";
import { AdminStore, type AdminState } from "./adminStore";
import { noticeOf, type AdminUser } from "./settingsRecords";
import { UserManagementPanel } from "./UserManagementPanel";

let bridge: EventBridge;
beforeEach(() => {
  bridge = installEventBridge((command) => {
    if (command === "korvane_admin_invite_create")
      return { id: "i2", invited_email: "new@korvane.local", invite_key: "KEY-2", status: "pending" };
    return null;
  });
});
afterEach(() => {
  bridge.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const person = (index: number): AdminUser => {
  const number = String(index).padStart(5, "0");
  return {
    id: `user_${number}`,
    email: `person-${number}@korvane.local`,
    full_name: `Person ${number}`,
    role: "member",
    is_active: true,
    joined_at: "2026-01-05T09:00:00Z",
    last_active_at: null,
    invited_by: null,
    can_manage: true,
  } as AdminUser;
};

// The panel over a store signed in as the first person, in a pane that scrolls it.
const wholeAdmin = (state: AdminState) => state;

function Panel({ change }: { change: Parameters<AdminStore["update"]>[0] }) {
  const [store] = useState(() => {
    const created = new AdminStore();
    created.setSession({ accessToken: "token", currentUser: null, updateCurrentUser: () => {} });
    created.update(change);
    return created;
  });
  const state = useStore(store.store, wholeAdmin);
  return (
    <div className="test-pane" style={{ overflowY: "auto" }}>
      <UserManagementPanel
        state={state}
        store={store}
        currentUserId="user_00001"
        notice={noticeOf(state.error, state.success)}
      />
    </div>
  );
}

type LaidOutPane = ReturnType<typeof laidOutPane>;

// The layout jsdom lacks: a pane 600 px high over rows of 80 px, scrolled by `scrolled` (past the end, the
// table's end is shown, as a browser clamps the scroll).
function laidOutPane() {
  let scrolled = 0;
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("test-pane") ? 600 : 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return this.classList.contains("test-pane") ? scrolled : 0;
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const pane = this.classList.contains("test-pane");
    const box = { top: pane ? 0 : -scrolled, height: pane ? 600 : this.matches("tbody > tr") ? 80 : 0 };
    return { ...box, bottom: box.top + box.height, left: 0, right: 0, width: 0, x: 0, y: box.top } as DOMRect;
  });
  return {
    scrollTo: async (top: number) => {
      scrolled = top;
      await act(async () => fireEvent.scroll(document.querySelector(".test-pane")!));
    },
  };
}

const drawnUsers = () =>
  [...document.querySelectorAll("tbody > tr:not(.admin-table-gap) strong")].map((name) => name.textContent);

describe("UserManagementPanel with ten thousand users", () => {
  const users = Array.from({ length: 10_004 }, (_, index) => person(index + 1));

  it("draws a window of the rows, numbered in the whole table, and a row far down once scrolled to", async () => {
    const pane = laidOutPane();
    render(<Panel change={{ users }} />);
    const first = drawnUsers();
    expect(first.length).toBeGreaterThan(5);
    expect(first.length).toBeLessThan(60);
    expect(first[0]).toBe("Person 00001");
    expect(screen.getByRole("table")).toHaveAttribute("aria-rowcount", "10005");

    await pane.scrollTo(Number.MAX_SAFE_INTEGER);
    const last = drawnUsers();
    expect(last.length).toBeLessThan(60);
    expect(last).toContain("Person 10004");
    expect(last).not.toContain("Person 00001");
    const row = screen.getByRole("combobox", { name: "Role for Person 10004" }).closest("tr")!;
    expect(row).toHaveAttribute("aria-rowindex", "10005");
    expect(within(row).getByRole("button", { name: "Deactivate" })).toBeEnabled();
  }, 60_000);

  // A drag of the scrollbar leaves every drawn row behind each frame: rows drawn around the view for a slow
  // scroll would only be drawn to be dropped. The scroll's end comes when the test says: it is a timer of the
  // list's, which a slow render would otherwise let run out before the jump's rows are counted.
  it.each([
    ["it goes slowly", (pane: LaidOutPane) => pane.scrollTo(400_080)],
    ["it ends", () => act(async () => void vi.advanceTimersByTime(scrollEndMs))],
  ])(
    "draws the rows in view and two more either side after a jump, and the rows around them once %s",
    async (_name, then) => {
      const pane = laidOutPane();
      render(<Panel change={{ users }} />);
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      await pane.scrollTo(400_000);
      const jumped = drawnUsers();
      expect(jumped).toContain("Person 05001");
      expect(jumped.length).toBeLessThanOrEqual(600 / 80 + 1 + 4);
      await then(pane);
      expect(drawnUsers().length).toBeGreaterThan(20);
    },
    60_000,
  );

  it("keeps the row that holds the focus drawn while the table scrolls away from it", async () => {
    const pane = laidOutPane();
    render(<Panel change={{ users }} />);
    const focused = screen.getByRole("combobox", { name: "Role for Person 00003" });
    act(() => focused.focus());
    await pane.scrollTo(Number.MAX_SAFE_INTEGER);
    expect(drawnUsers()).toContain("Person 10004");
    expect(document.activeElement).toBe(focused);
  }, 60_000);
});

describe("UserManagementPanel invites", () => {
  const created = "Invite created. Share code KEY-1 manually.";

  it.each<[string, string, string[], string | null]>([
    ["an address the field refuses sends nothing and clears the last notice", "not-an-address", [], null],
    [
      "a valid address is invited and says so",
      "New@Korvane.local",
      ["korvane_admin_invite_create"],
      "Invite created. Share code KEY-2 manually.",
    ],
  ])("%s", async (_name, typed, commands, success) => {
    render(<Panel change={{ usersTab: "invites", success: created }} />);
    expect(screen.getByText(created)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Invite email"), { target: { value: typed } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create invite" })));
    expect(bridge.commands()).toEqual(commands);
    expect(screen.queryByText(created)).toBeNull();
    if (success) expect(screen.getByText(success)).toBeInTheDocument();
  });
});
