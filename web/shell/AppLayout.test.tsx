import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DocumentReaderState } from "../knowledge/useDocumentReader";
import { AppLayout, type AppLayoutProps } from "./AppLayout";
import { keepChatScroll } from "./chatScrollKeeper";
import { layoutProps } from "./testSupport/layoutProps";

const openReader: DocumentReaderState = {
  status: "ready",
  path: "~/notes/plan.md",
  target: null,
  title: "Plan",
  document: { id: "d1", path: "~/notes/plan.md", title: "Plan", content: "# Plan", revision: "1" },
  error: "",
};
const sales = { id: "sales board", documentId: null, path: "Sales.html", title: "Sales", icon: "chart", position: -1 };

// An open pinned application reads its document from the server; here the read stays on the way.
beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(() => new Promise<never>(() => {})),
  );
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderLayout(path: string, overrides: Partial<AppLayoutProps> = {}) {
  const props = layoutProps(overrides);
  const router = createMemoryRouter([{ path: "*", element: <AppLayout {...props} /> }], { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return { props, router, hub: () => screen.getByRole("region", { name: "Korvane intelligence hub" }) };
}

const toolbarButton = () => document.querySelector(".active-chat-toolbar-button");

describe("AppLayout screen choice", () => {
  it("hides the reader and the toolbar on the files route and shows them again on the chat", async () => {
    const { router, hub } = renderLayout("/files", { documentReader: openReader });
    expect(hub()).toHaveClass("files-route");
    expect(hub()).not.toHaveClass("document-reader-open");
    expect(toolbarButton()).toBeNull();
    expect(screen.getByRole("region", { name: "File browser workspace" })).toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Primary navigation" })).toHaveClass("sidebar--rail");
    expect(hub().style.getPropertyValue("--active-sidebar-width")).toBe("58px");

    await act(() => router.navigate("/chat"));
    expect(hub()).toHaveClass("document-reader-open");
    expect(toolbarButton()).toHaveAccessibleName("Collapse document reader");
    expect(screen.getByRole("complementary", { name: "Document reader" })).not.toHaveClass("closed");
    expect(hub().style.getPropertyValue("--active-sidebar-width")).toBe("325px");
  });

  it("shows the composer in place of the reader, and the toolbar closes whichever is shown", () => {
    const { props } = renderLayout("/chat", {
      documentReader: openReader,
      emailComposer: { status: "loading", drafts: [], activeIndex: 0, edits: {}, error: "" },
    });
    expect(screen.getByRole("complementary", { name: "Email composer" })).toBeInTheDocument();
    expect(screen.queryByRole("complementary", { name: "Document reader" })).toBeNull();
    fireEvent.click(toolbarButton()!);
    expect(props.onCloseEmailComposer).toHaveBeenCalledTimes(1);
    expect(props.onCloseDocumentReader).not.toHaveBeenCalled();
  });

  it("sets the layout variables on the app window", () => {
    window.localStorage.setItem("korvane.chatSidebarWidth", "410");
    window.localStorage.setItem("korvane.documentReaderWidth", "500");
    const { hub } = renderLayout("/chat");
    const style = hub().style;
    expect(style.getPropertyValue("--active-sidebar-width")).toBe("410px");
    expect(style.getPropertyValue("--chat-sidebar-width")).toBe("410px");
    expect(style.getPropertyValue("--chat-sidebar-min-width")).toBe("325px");
    expect(style.getPropertyValue("--sidebar-rail-width")).toBe("58px");
    expect(style.getPropertyValue("--document-reader-width")).toBe("500px");
    window.localStorage.clear();
  });

  it.each([
    ["an unknown id", "/dashboard/nothing"],
    ["a malformed id", "/dashboard/%E0"],
  ])("leads %s back to the chat, replacing the entry", async (_name, path) => {
    const { router } = renderLayout(path, { sidebarApplications: [sales] });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat"));
    expect(router.state.historyAction).toBe("REPLACE");
    expect(screen.getByRole("region", { name: "Chat workspace" })).toBeInTheDocument();
  });

  it("shows an open pinned application in rail mode, and its close leads to the chat", async () => {
    const { router, props, hub } = renderLayout(`/dashboard/${encodeURIComponent(sales.id)}`, {
      sidebarApplications: [sales],
      documentReader: openReader,
    });
    expect(screen.getByRole("region", { name: "Sales" })).toBeInTheDocument();
    expect(hub()).not.toHaveClass("document-reader-open");
    expect(screen.getByRole("button", { name: "Open Sales" })).toHaveClass("active");
    expect(screen.getByRole("button", { name: "Show chats" })).not.toHaveClass("active");
    fireEvent.click(screen.getByRole("button", { name: "Close pinned application" }));
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/chat"));
    expect(props.onCloseDocumentReader).not.toHaveBeenCalled();
  });

  it("opens a pinned application from the rail after closing the reader, and deletes one from its menu", async () => {
    const { router, props } = renderLayout("/chat", { sidebarApplications: [sales] });
    fireEvent.click(screen.getByRole("button", { name: "Open Sales" }));
    expect(props.onCloseDocumentReader).toHaveBeenCalled();
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/dashboard/sales%20board"));

    fireEvent.contextMenu(screen.getByRole("button", { name: "Open Sales" }), { clientX: 30, clientY: 200 });
    const menu = screen.getByRole("menu", { name: "Sales actions" });
    expect(menu.style.left).toBe("38px");
    expect(menu.style.top).toBe("200px");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(props.onRemoveSidebarApplication).toHaveBeenCalledWith("sales board");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("starts a right-pane drag only while a right pane is shown", () => {
    renderLayout("/chat");
    // The closed reader is hidden from assistive technology; its handle is still in the page.
    const handle = screen.getByRole("button", { name: "Resize document reader", hidden: true });
    fireEvent.pointerDown(handle, { clientX: 700 });
    expect(screen.getByRole("region", { name: "Korvane intelligence hub" })).not.toHaveClass(
      "document-reader-resizing",
    );
    fireEvent.pointerDown(screen.getByRole("button", { name: "Resize sidebar" }), { clientX: 400 });
    expect(screen.getByRole("region", { name: "Korvane intelligence hub" })).toHaveClass("sidebar-resizing");
    fireEvent.pointerUp(window);
  });

  it("passes pointer-down on the drag strip to the window drag", () => {
    const { props } = renderLayout("/chat");
    const strip = document.querySelector(".window-drag-region")!;
    expect(strip).toHaveAttribute("aria-hidden", "true");
    expect(strip).toHaveAttribute("data-korvane-drag-region");
    fireEvent.pointerDown(strip);
    expect(props.onWindowDrag).toHaveBeenCalledTimes(1);
  });
});

describe("keepChatScroll", () => {
  it("puts the message list's scroll back at once and over the next two frames", () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    const host = document.createElement("section");
    host.innerHTML = '<div class="active-chat"><div class="message-list"></div></div>';
    const list = host.querySelector<HTMLElement>(".message-list")!;
    list.scrollTop = 120;
    keepChatScroll(host, () => {
      list.scrollTop = 0;
    });
    expect(list.scrollTop).toBe(120);
    list.scrollTop = 5;
    frames.shift()!(0);
    expect(list.scrollTop).toBe(120);
    list.scrollTop = 9;
    frames.shift()!(0);
    expect(list.scrollTop).toBe(120);
    expect(frames).toHaveLength(0);
  });

  it("just runs the operation without a message list", () => {
    const open = vi.fn();
    keepChatScroll(document.createElement("section"), open);
    keepChatScroll(null, open);
    expect(open).toHaveBeenCalledTimes(2);
  });
});
