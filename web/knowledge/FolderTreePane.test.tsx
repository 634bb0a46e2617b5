import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { FolderTreePane, type TreeNode } from "./FolderTreePane";
import type { KnowledgeFolder } from "./knowledgeRecords";

const board = { id: "f1", name: "Board", code: "board", role: "admin", members: [] } as unknown as KnowledgeFolder;
const nodes: TreeNode[] = [{ name: "Board", path: "board", type: "folder", folder: board }];

// The tree as its host holds the open menu.
function Host() {
  const [menuFolderId, setMenuFolderId] = useState<string | null>(null);
  return (
    <FolderTreePane
      nodes={nodes}
      level={0}
      activePath={null}
      expanded={new Set()}
      listings={{}}
      menuFolderId={menuFolderId}
      memberFolderId={null}
      renaming={null}
      onToggle={vi.fn()}
      onOpenDocument={vi.fn()}
      onOpenMembers={vi.fn()}
      onToggleMenu={(folder) => setMenuFolderId((current) => (current === folder.id ? null : folder.id))}
      onStartRename={vi.fn()}
      onRenameChange={vi.fn()}
      onRenameSubmit={vi.fn()}
      onRenameCancel={vi.fn()}
      onDelete={vi.fn()}
    />
  );
}

describe("FolderTreePane's folder menu", () => {
  it("takes the focus on its first item, walks by the arrow keys and gives the focus back on Escape", async () => {
    const user = userEvent.setup();
    render(<Host />);
    const trigger = screen.getByRole("button", { name: "Board folder menu" });
    await user.click(trigger);
    const item = (name: string) => screen.getByRole("menuitem", { name });
    expect(screen.getByRole("menu", { name: "Board folder actions" })).toContainElement(item("Rename"));
    expect(item("Rename")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("Delete")).toHaveFocus();
    await user.keyboard("{Home}");
    expect(item("Rename")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();
  });

  it("closes on Tab, which goes on from its trigger", async () => {
    const user = userEvent.setup();
    render(<Host />);
    await user.click(screen.getByRole("button", { name: "Board folder menu" }));
    await user.tab({ shift: true });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Manage Board members" })).toHaveFocus();
  });
});
