import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FileAreaMemberPanel } from "./FileAreaMemberPanel";
import type { KnowledgeFolder } from "./knowledgeRecords";
import { suggestionDelayMs, type WorkspaceUser } from "./memberRules";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const folder = { id: "f1", name: "Launch", code: "launch", role: "admin", members: [] } as unknown as KnowledgeFolder;
const users: WorkspaceUser[] = [
  { id: "u1", email: "demo@korvane.local" },
  { id: "u2", email: "member@korvane.local", full_name: "Member" },
];

// The panel as its host holds it: the typed e-mail in the host's state.
function Host({ typed }: { typed: string }) {
  const [email, setEmail] = useState("");
  return (
    <>
      <button type="button" onClick={() => setEmail(typed)}>
        type
      </button>
      <FileAreaMemberPanel
        folder={folder}
        users={users}
        viewer={{ id: "u1" }}
        email={email}
        role="reader"
        error=""
        onEmailChange={setEmail}
        onRoleChange={() => {}}
        onAdd={() => {}}
        onChangeRole={() => {}}
        onRemove={() => {}}
        onClose={() => {}}
      />
    </>
  );
}

it("says it is filtering while the typed text waits, then suggests the matching users", async () => {
  render(<Host typed="mem" />);
  await act(async () => screen.getByRole("button", { name: "type" }).click());
  expect(screen.getByText("Filtering…")).toBeInTheDocument();
  expect(screen.queryByRole("button", { name: /member@korvane\.local/ })).toBeNull();
  await act(async () => vi.advanceTimersByTime(suggestionDelayMs - 1));
  expect(screen.getByText("Filtering…")).toBeInTheDocument();
  await act(async () => vi.advanceTimersByTime(1));
  expect(screen.queryByText("Filtering…")).toBeNull();
  expect(screen.getByRole("button", { name: /member@korvane\.local/ })).toBeInTheDocument();
});

// The panel opened by its button, as the file areas open it.
function Opener() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Manage Launch members
      </button>
      {open ? (
        <FileAreaMemberPanel
          folder={folder}
          users={users}
          viewer={{ id: "u1" }}
          email=""
          role="reader"
          error=""
          onEmailChange={() => {}}
          onRoleChange={() => {}}
          onAdd={() => {}}
          onChangeRole={() => {}}
          onRemove={() => {}}
          onClose={() => setOpen(false)}
        />
      ) : null}
    </>
  );
}

it("takes the focus on the person field, keeps Shift+Tab inside and gives the focus back to its button on Escape", () => {
  render(<Opener />);
  const opener = screen.getByRole("button", { name: "Manage Launch members" });
  opener.focus();
  fireEvent.click(opener);
  const dialog = screen.getByRole("dialog", { name: "Launch members" });
  expect(screen.getByPlaceholderText("Search people or email")).toHaveFocus();
  screen.getByRole("button", { name: "Close member menu" }).focus();
  fireEvent.keyDown(document.activeElement!, { key: "Tab", code: "Tab", shiftKey: true });
  expect(dialog).toContainElement(document.activeElement as HTMLElement);
  fireEvent.keyDown(document.activeElement!, { key: "Escape" });
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(opener).toHaveFocus();
});
