import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppOutletContext } from "../shared/appOutletContext";
import { setRegisterError } from "./authFormStore";
import { ConnectScreen } from "./ConnectScreen";
import { LoadingLabel } from "./LoadingLabel";
import { LoginModal, type LoginModalProps } from "./LoginModal";
import { RegisterPage } from "./RegisterPage";
import { SignInScreen, type SignInScreenProps } from "./SignInScreen";

afterEach(cleanup);

describe("LoadingLabel", () => {
  it("shows the label and three dots hidden from assistive technology", () => {
    const { container } = render(<LoadingLabel label="Signing in" />);
    const label = container.querySelector(".button-loading-label")!;
    expect(label).toHaveTextContent("Signing in");
    const dots = label.querySelector(".typing-dots.button-loading-dots")!;
    expect(dots).toHaveAttribute("aria-hidden", "true");
    expect(dots.children).toHaveLength(3);
  });
});

describe("ConnectScreen", () => {
  const base = { error: "", isBusy: false, onSubmit: vi.fn(), onUrlChange: vi.fn(), url: "http://127.0.0.1:8000" };

  it("while checking shows the address read-only and no form to submit", () => {
    const { container } = render(
      <ConnectScreen
        {...base}
        mode="checking_session"
        statusMessage="Connecting to server and checking for saved session."
      />,
    );
    expect(screen.getByRole("region", { name: "Connect to Korvane" })).toHaveClass("auth-start-screen");
    expect(screen.getByRole("heading", { name: "Checking your session" })).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("Connecting to server and checking for saved session.");
    const input = screen.getByLabelText("Korvane URL");
    expect(input).toHaveValue("http://127.0.0.1:8000");
    expect(input).toHaveAttribute("readonly");
    expect(input).toBeDisabled();
    expect(screen.getByRole("button", { name: "Checking session" })).toBeDisabled();
    expect(container.querySelector("form")).toBeNull();
  });

  it("while checking without a status message says it restores the session", () => {
    render(<ConnectScreen {...base} mode="checking_session" />);
    expect(screen.getByRole("status")).toHaveTextContent("Connecting to server and restoring saved session.");
  });

  it("edits and submits the address, and shows the error and the busy label", () => {
    const onUrlChange = vi.fn();
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    const { rerender } = render(<ConnectScreen {...base} url="" onUrlChange={onUrlChange} onSubmit={onSubmit} />);
    expect(screen.getByRole("heading", { name: "Enter your Korvane URL" })).toBeInTheDocument();
    expect(screen.getByText("Your Admin will provide you with this.")).toBeInTheDocument();
    const input = screen.getByLabelText("Korvane URL");
    expect(input).toHaveAttribute("type", "url");
    expect(input).toHaveAttribute("autocomplete", "url");
    expect(input).toHaveAttribute("id", "korvane-url");
    fireEvent.change(input, { target: { value: "https://korvane.example.com" } });
    expect(onUrlChange).toHaveBeenCalledWith("https://korvane.example.com");
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);

    rerender(<ConnectScreen {...base} isBusy error="Server could not be reached" />);
    expect(screen.getByRole("alert")).toHaveClass("login-error");
    expect(screen.getByRole("alert")).toHaveTextContent("Server could not be reached");
    expect(screen.getByLabelText("Korvane URL")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Connecting" })).toBeDisabled();
  });

  // What a new user types first goes into the address, replacing one kept from before.
  it.each([
    { name: "an empty address", url: "", start: {} },
    { name: "a kept address", url: "http://127.0.0.1:8000", start: {} },
    { name: "an address form that starts busy", url: "", start: { isBusy: true } },
    {
      name: "a session check that gives way to the form",
      url: "http://127.0.0.1:8000",
      start: { mode: "checking_session" as const },
    },
  ])("puts the focus in the address field of $name, its text selected", ({ url, start }) => {
    const { rerender } = render(<ConnectScreen {...base} url={url} {...start} />);
    rerender(<ConnectScreen {...base} url={url} />);
    const field = screen.getByLabelText<HTMLInputElement>("Korvane URL");
    expect(field).toHaveFocus();
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, url.length]);
  });
});

describe("SignInScreen", () => {
  const props = (overrides: Partial<SignInScreenProps> = {}): SignInScreenProps => ({
    authConfigReady: true,
    authReady: true,
    baseUrl: "http://127.0.0.1:8000",
    email: "",
    error: "",
    isBusy: false,
    onBack: vi.fn(),
    onEmailChange: vi.fn(),
    onOpenRegister: vi.fn(),
    onPasswordChange: vi.fn(),
    onSubmit: vi.fn(),
    password: "",
    ...overrides,
  });

  it("waits with 'Signing in' until the start-up has finished, even with nothing being sent", () => {
    render(<SignInScreen {...props({ authReady: false })} />);
    expect(screen.getByRole("button", { name: "Signing in" })).toBeDisabled();
    expect(screen.getByLabelText("Email")).toBeDisabled();
    expect(screen.getByLabelText("Password")).toBeDisabled();
    // Going back stays possible.
    expect(screen.getByRole("button", { name: "Go back" })).toBeEnabled();
  });

  it("keeps 'Sign up' disabled until the sign-up rules are loaded", () => {
    const onOpenRegister = vi.fn();
    const { rerender } = render(<SignInScreen {...props({ authConfigReady: false, onOpenRegister })} />);
    expect(screen.getByRole("button", { name: "Sign up" })).toBeDisabled();
    rerender(<SignInScreen {...props({ onOpenRegister })} />);
    fireEvent.click(screen.getByRole("button", { name: "Sign up" }));
    expect(onOpenRegister).toHaveBeenCalledTimes(1);
  });

  it("names the server, binds the fields and goes back", () => {
    const p = props({ email: "ada@example.com", password: "pw", error: "Invalid email or password." });
    render(<SignInScreen {...p} />);
    expect(screen.getByRole("region", { name: "Sign in to Korvane" })).toBeInTheDocument();
    expect(screen.getByText("http://127.0.0.1:8000")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Sign in to Korvane" })).toBeInTheDocument();
    const email = screen.getByLabelText("Email");
    expect(email).toHaveValue("ada@example.com");
    expect(email).toHaveAttribute("autocomplete", "email");
    const password = screen.getByLabelText("Password");
    expect(password).toHaveAttribute("type", "password");
    expect(password).toHaveAttribute("placeholder", "Enter your password");
    expect(password).toHaveAttribute("autocomplete", "current-password");
    fireEvent.change(password, { target: { value: "pw2" } });
    expect(p.onPasswordChange).toHaveBeenCalledWith("pw2");
    expect(screen.getByRole("alert")).toHaveTextContent("Invalid email or password.");
    fireEvent.click(screen.getByRole("button", { name: "Go back" }));
    expect(p.onBack).toHaveBeenCalled();
  });

  // After a sign-out the form keeps the last user's e-mail: the next user's typing replaces it rather than
  // landing in the password field.
  it.each([
    { name: "nothing filled", email: "" },
    { name: "the last user's e-mail kept", email: "ada@example.com" },
  ])(
    "with $name puts the focus in Email, where typing replaces it, once the start-up has finished",
    async ({ email }) => {
      const user = userEvent.setup();
      const onEmailChange = vi.fn();
      const { rerender } = render(<SignInScreen {...props({ authReady: false, email, onEmailChange })} />);
      expect(document.body).toHaveFocus();
      rerender(<SignInScreen {...props({ email, onEmailChange })} />);
      expect(screen.getByLabelText("Email")).toHaveFocus();
      await user.keyboard("b");
      expect(onEmailChange).toHaveBeenLastCalledWith("b");
    },
  );

  // The password tried stays in its field after a refusal; what is typed next must not be added to it.
  it.each([
    { name: "a refused sign-in selects the password tried", error: "Invalid email or password.", selected: true },
    { name: "a sign-in that goes on leaves the password alone", error: "", selected: false },
  ])("$name", async ({ error, selected }) => {
    const user = userEvent.setup();
    const onPasswordChange = vi.fn();
    const filled = { email: "ada@example.com", password: "wrong", onPasswordChange };
    const { rerender } = render(<SignInScreen {...props({ ...filled, isBusy: true })} />);
    rerender(<SignInScreen {...props({ ...filled, error })} />);
    const password = screen.getByLabelText<HTMLInputElement>("Password");
    expect(password === document.activeElement).toBe(selected);
    if (!selected) return;
    await user.keyboard("r");
    expect(onPasswordChange).toHaveBeenLastCalledWith("r");
  });

  it("while busy disables everything", () => {
    render(<SignInScreen {...props({ isBusy: true })} />);
    for (const name of ["Go back", "Signing in", "Sign up"])
      expect(screen.getByRole("button", { name })).toBeDisabled();
  });
});

describe("LoginModal", () => {
  const props = (overrides: Partial<LoginModalProps> = {}): LoginModalProps => ({
    authConfigReady: true,
    email: "",
    error: "",
    isBusy: false,
    onClose: vi.fn(),
    onEmailChange: vi.fn(),
    onOpenRegister: vi.fn(),
    onPasswordChange: vi.fn(),
    onSubmit: vi.fn(),
    password: "",
    ...overrides,
  });

  it("closes from the backdrop and its button, not from clicks inside", () => {
    const p = props();
    const { container } = render(<LoginModal {...p} />);
    const dialog = screen.getByRole("dialog", { name: "Log in" });
    expect(dialog).toHaveClass("login-modal");
    expect(dialog).toHaveAttribute("aria-modal", "true");
    fireEvent.click(dialog);
    expect(p.onClose).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector(".modal-backdrop")!);
    expect(p.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close login modal" }));
    expect(p.onClose).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Close login modal" })).toHaveTextContent("×");
  });

  it.each([
    ["the browser's Shift+Tab", { key: "Tab", shiftKey: true }],
    ["WebKitGTK's Shift+Tab", { key: "Unidentified", code: "Tab", shiftKey: true }],
  ])("takes the focus, keeps %s inside and closes on Escape", (_name, shiftTab) => {
    const opener = document.body.appendChild(document.createElement("button"));
    opener.focus();
    const p = props();
    const { unmount } = render(<LoginModal {...p} />);
    expect(screen.getByLabelText("Email")).toHaveFocus();
    const close = screen.getByRole("button", { name: "Close login modal" });
    close.focus();
    fireEvent.keyDown(close, shiftTab);
    expect(screen.getByRole("button", { name: "Register with an approved work email" })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(p.onClose).toHaveBeenCalledTimes(1);
    unmount();
    expect(opener).toHaveFocus();
    opener.remove();
  });

  it("does not wait for the start-up, only for its own sign-in", () => {
    const { rerender } = render(<LoginModal {...props({ authConfigReady: false })} />);
    expect(screen.getByLabelText("Email")).toBeEnabled();
    expect(screen.getByRole("button", { name: "Continue" })).toBeEnabled();
    const register = screen.getByRole("button", { name: "Register with an approved work email" });
    expect(register).toHaveClass("auth-page-link", "modal-link");
    expect(register).toBeDisabled();
    rerender(<LoginModal {...props({ isBusy: true })} />);
    expect(screen.getByRole("button", { name: "Signing in" })).toBeDisabled();
    expect(screen.getByLabelText("Password")).toBeDisabled();
  });
});

describe("RegisterPage", () => {
  function context(overrides: Partial<AppOutletContext> = {}): AppOutletContext {
    return {
      allowedDomainsLabel: "korvane.local",
      authReady: true,
      isLoggedIn: false,
      isRegisterBusy: false,
      submitRegister: vi.fn(),
      ...overrides,
    } as unknown as AppOutletContext;
  }

  function renderAt(outlet: AppOutletContext | (() => AppOutletContext)) {
    function Host() {
      const value = typeof outlet === "function" ? outlet() : outlet;
      return <Outlet context={value} />;
    }
    const router = createMemoryRouter(
      [
        {
          path: "/",
          element: <Host />,
          children: [
            { index: true, element: <p>Workspace</p> },
            { path: "register", element: <RegisterPage /> },
          ],
        },
      ],
      { initialEntries: ["/register"] },
    );
    render(<RouterProvider router={router} />);
    return router;
  }

  it("upper-cases the invite key as it is typed", () => {
    renderAt(context());
    const key = screen.getByLabelText("Invite key");
    fireEvent.change(key, { target: { value: "welcome1" } });
    expect(key).toHaveValue("WELCOME1");
    expect(key).toHaveAttribute("placeholder", "ABCD1234");
    expect(key).toHaveAttribute("autocomplete", "off");
  });

  it("shows the card, its fields and the allowed domains", () => {
    setRegisterError("Sign up is not enabled yet.");
    const outlet = context({ allowedDomainsLabel: "Invite-only access" });
    renderAt(outlet);
    expect(screen.getByRole("region", { name: "Register" })).toHaveClass("auth-page-card");
    expect(screen.getByText("Account Access")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Create your workspace account" })).toBeInTheDocument();
    expect(
      screen.getByText("Create your account with the invite code shared by your workspace admin."),
    ).toBeInTheDocument();
    expect(screen.getByText("Invite-only access")).toBeInTheDocument();
    expect(screen.getByLabelText("Password")).toHaveAttribute("placeholder", "Minimum 8 characters");
    expect(screen.getByLabelText("Password")).toHaveAttribute("autocomplete", "new-password");
    expect(screen.getByLabelText("Full name")).toHaveAttribute("autocomplete", "name");
    expect(screen.getByRole("alert")).toHaveTextContent("Sign up is not enabled yet.");
    fireEvent.click(screen.getByRole("button", { name: "Create account" }));
    expect(outlet.submitRegister).toHaveBeenCalled();
  });

  it.each([
    { name: "once the start-up has finished", authReady: true, focused: true },
    { name: "not before", authReady: false, focused: false },
  ])("puts the focus in its first field $name", ({ authReady, focused }) => {
    renderAt(context({ authReady }));
    expect(screen.getByLabelText("Full name") === document.activeElement).toBe(focused);
  });

  it("is disabled while its registration runs or the start-up is unfinished", () => {
    renderAt(context({ isRegisterBusy: true }));
    for (const label of ["Full name", "Work email", "Invite key", "Password"])
      expect(screen.getByLabelText(label)).toBeDisabled();
    expect(screen.getByRole("button", { name: "Create account" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Back to workspace" })).toBeDisabled();
    cleanup();
    renderAt(context({ authReady: false }));
    expect(screen.getByRole("button", { name: "Create account" })).toBeDisabled();
  });

  it("sends a signed-in user to the workspace", async () => {
    const router = renderAt(context({ isLoggedIn: true }));
    expect(await screen.findByText("Workspace")).toBeInTheDocument();
    expect(router.state.location.pathname).toBe("/");
  });

  it("goes back to the workspace", async () => {
    const router = renderAt(context());
    fireEvent.click(screen.getByRole("button", { name: "Back to workspace" }));
    expect(await screen.findByText("Workspace")).toBeInTheDocument();
    expect(router.state.location.pathname).toBe("/");
  });
});
