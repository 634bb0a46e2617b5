import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EmailComposerSidebar } from "../EmailComposerSidebar";
import type { EmailComposerState } from "../useEmailDrafts";
import { editOf, type EmailDraft } from "./draftRules";

const draft = (id: string, provider = "gmail"): EmailDraft => ({
  id,
  status: "staged",
  provider,
  to: ["a@x.io"],
  cc: [],
  bcc: [],
  subject: `Hello ${id}`,
  bodyMarkdown: "Hi",
  renderedPreviewHtml: "<p>Hi</p><script>alert(1)</script>",
});

function state(status: EmailComposerState["status"], drafts: EmailDraft[], error = ""): EmailComposerState {
  return { status, drafts, activeIndex: 0, edits: Object.fromEntries(drafts.map((d) => [d.id, editOf(d)])), error };
}

function renderPanel(panel: EmailComposerState) {
  const actions = {
    onClose: vi.fn(),
    onNext: vi.fn(),
    onPrev: vi.fn(),
    onEditField: vi.fn(),
    onSend: vi.fn(),
    onDiscard: vi.fn(),
  };
  render(<EmailComposerSidebar state={panel} {...actions} />);
  return actions;
}

describe("EmailComposerSidebar", () => {
  it("shows the preview in a frame that runs no scripts", () => {
    renderPanel(state("open", [draft("a")]));
    const frame = screen.getByTitle("Email preview: Hello a");
    expect(frame).toHaveAttribute("sandbox", "allow-same-origin");
    expect(screen.getByText("Gmail")).toBeInTheDocument();
  });

  it("pages between drafts and edits by draft id", () => {
    const actions = renderPanel(state("open", [draft("a", "outlook"), draft("b")]));
    expect(screen.getByText("1 / 2")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous draft" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Next draft" }));
    expect(actions.onNext).toHaveBeenCalled();
    fireEvent.change(screen.getByPlaceholderText("Subject"), { target: { value: "New" } });
    expect(actions.onEditField).toHaveBeenCalledWith("a", "subject", "New");
    fireEvent.click(screen.getByRole("button", { name: "Send email to a@x.io" }));
    expect(actions.onSend).toHaveBeenCalledWith("a");
  });

  it("disables everything while sending", () => {
    renderPanel(state("sending", [draft("a")]));
    expect(screen.getByRole("button", { name: "Send email to a@x.io" })).toHaveTextContent("Sending…");
    for (const control of screen.getAllByRole("textbox")) expect(control).toBeDisabled();
    expect(screen.getByRole("button", { name: "Discard" })).toBeDisabled();
  });

  it.each([
    { name: "loading", panel: state("loading", []), text: "Loading drafts…" },
    {
      name: "unavailable",
      panel: state("unavailable", []),
      text: "No active review drafts are available. Drafts may have expired, been sent, or been discarded.",
    },
    {
      name: "an error",
      panel: state("unavailable", [], "Email draft access expired."),
      text: "Email draft access expired.",
    },
  ])("tells the user when $name", ({ panel, text }) => {
    renderPanel(panel);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("Email")).toBeInTheDocument();
  });

  it("renders nothing when closed", () => {
    const { container } = render(
      <EmailComposerSidebar
        state={state("closed", [])}
        onClose={vi.fn()}
        onNext={vi.fn()}
        onPrev={vi.fn()}
        onEditField={vi.fn()}
        onSend={vi.fn()}
        onDiscard={vi.fn()}
      />,
    );
    expect(container).toBeEmptyDOMElement();
  });
});
