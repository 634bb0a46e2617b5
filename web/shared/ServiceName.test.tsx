import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { AttachmentChip } from "../chat/cards/MessageCards";
import { FolderTreePane, type FolderTreePaneProps, type TreeNode } from "../knowledge/FolderTreePane";

// A Markdown file whose name reads as a program's when its override takes effect.
const lyingName = "invoice\u202Egnp.exe.md";
const shownName = "invoice[U+202E]gnp.exe.md";

function tree(node: TreeNode): ReactElement {
  const noop = vi.fn();
  const props: FolderTreePaneProps = {
    nodes: [node],
    level: 0,
    activePath: null,
    expanded: new Set(),
    listings: {},
    menuFolderId: null,
    memberFolderId: null,
    renaming: null,
    onToggle: noop,
    onOpenDocument: noop,
    onOpenMembers: noop,
    onToggleMenu: noop,
    onStartRename: noop,
    onRenameChange: noop,
    onRenameSubmit: noop,
    onRenameCancel: noop,
    onDelete: noop,
  };
  return <FolderTreePane {...props} />;
}

describe("names from the service are shown isolated, their direction controls visible", () => {
  it.each<[string, ReactElement]>([
    ["an attachment chip", <AttachmentChip filename={lyingName} status="ready" />],
    ["a file in the tree", tree({ path: `workspace/${lyingName}`, name: lyingName, type: "document" } as TreeNode)],
    ["a folder in the tree", tree({ path: `workspace/${lyingName}`, name: lyingName, type: "folder" } as TreeNode)],
  ])("%s", (_name, view) => {
    const { container } = render(view);
    const names = Array.from(container.querySelectorAll("bdi"), (element) => element.textContent);
    expect(names).toEqual([shownName]);
    expect(container.textContent).not.toContain("\u202E");
  });
});
