// The state and actions of the admin tools. One action at a time; lists change from action results.
import type { CurrentUser } from "../client/records";
import {
  adminEmailSetupGet,
  adminEmailSetupSave,
  adminEmailSetupVerify,
  adminInviteCreate,
  adminInviteList,
  adminInviteRevoke,
  adminUserDeactivate,
  adminUserDelete,
  adminUserList,
  adminUserSendPasswordReset,
  adminUserUpdateRole,
} from "../client/wrappers/admin";
import { isAdministrator, normalizeInviteEmail } from "./accountRules";
import { formatErrorMessageWithoutCode } from "../shared/errorMessage";
import { createStore, type Store } from "../shared/store";
import { runBusyAction, type BusyAction } from "./busyAction";
import type { AdminInvite, AdminUser, WorkspaceEmailSetup } from "./settingsRecords";

export type AdminTab = "users" | "email-setup";

export type AdminState = {
  tab: AdminTab;
  usersTab: "users" | "invites";
  users: AdminUser[];
  invites: AdminInvite[];
  showDeactivated: boolean;
  inviteEmail: string;
  usersLoaded: boolean;
  loading: boolean;
  setup: WorkspaceEmailSetup | null;
  setupLoaded: boolean;
  provider: string;
  senderName: string;
  fromAddress: string;
  apiKey: string;
  submitting: boolean;
  error: string;
  success: string;
  // The outcome of a password reset, shown in the user's row beside the action.
  resetNotice: ResetNotice;
};

export type ResetNotice = { userId: string; kind: "success" | "error"; message: string } | null;

type Session = {
  accessToken: string | null;
  currentUser: CurrentUser | null;
  updateCurrentUser: (user: CurrentUser | null) => void;
};

export class AdminStore {
  // What the dialog shows; the session and the request bookkeeping live beside it.
  readonly store: Store<AdminState>;
  private session: Session = { accessToken: null, currentUser: null, updateCurrentUser: () => {} };
  private closed = false;
  // A failed load is not retried until the token, the tab or the role changes.
  private failedLoad: string | null = null;
  private lastAttempt: string | null = null;

  constructor(tab: AdminTab = "users") {
    this.store = createStore<AdminState>(
      {
        tab,
        usersTab: "users",
        users: [],
        invites: [],
        showDeactivated: false,
        inviteEmail: "",
        usersLoaded: false,
        loading: false,
        setup: null,
        setupLoaded: false,
        provider: "resend",
        senderName: "",
        fromAddress: "",
        apiKey: "",
        submitting: false,
        error: "",
        success: "",
        resetNotice: null,
      },
      { ownedByComponent: true },
    );
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): AdminState => this.store.getSnapshot();

  private get state(): AdminState {
    return this.store.getSnapshot();
  }

  close(): void {
    this.closed = true;
  }

  update(change: Partial<AdminState>): void {
    if (this.closed) return;
    this.store.setState((state) => ({ ...state, ...change }));
  }

  setSession(session: Session): void {
    this.session = session;
  }

  selectTab(tab: AdminTab): void {
    this.update({ tab, error: "", success: "", resetNotice: null });
  }

  async loadForTab(): Promise<void> {
    const token = this.session.accessToken;
    if (!token || !isAdministrator(this.session.currentUser?.role)) return;
    const attempt = `${token}|${this.state.tab}|${this.session.currentUser?.role}`;
    if (attempt !== this.lastAttempt) this.failedLoad = null;
    this.lastAttempt = attempt;
    if (this.failedLoad === attempt) return;
    const load: BusyAction<AdminState> = {
      busy: "loading",
      start: { error: "" },
      onFailure: () => {
        this.failedLoad = attempt;
      },
    };
    if (!this.state.usersLoaded && !this.state.loading) {
      await this.busy(load, async () => {
        const [users, invites] = await Promise.all([adminUserList(token), adminInviteList(token)]);
        // A list answer that is not a list shows as empty rather than breaking the table.
        this.update({ users: listOr(users), invites: listOr(invites), usersLoaded: true });
      });
    }
    if (this.state.tab !== "email-setup" || this.state.setupLoaded || this.state.loading || this.failedLoad === attempt)
      return;
    // The form can be typed in while the setup loads: what the user typed meanwhile stays.
    const typed = { senderName: this.state.senderName, fromAddress: this.state.fromAddress };
    await this.busy(load, async () => {
      const setup = (await adminEmailSetupGet(token)) ?? {};
      this.update({
        setup,
        setupLoaded: true,
        ...(setup.provider === "resend" ? { provider: "resend" } : {}),
        senderName: this.state.senderName === typed.senderName ? (setup.sender_name ?? "") : this.state.senderName,
        fromAddress: this.state.fromAddress === typed.fromAddress ? (setup.from_address ?? "") : this.state.fromAddress,
      });
    });
  }

  private busy(action: BusyAction<AdminState>, run: () => Promise<void>): Promise<void> {
    return runBusyAction((change) => this.update(change), action, run);
  }

  private async act(run: (token: string) => Promise<void>): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "submitting", start: { error: "", success: "", resetNotice: null } }, () => run(token));
  }

  private replaceUser(user: AdminUser): void {
    this.update({ users: this.state.users.map((entry) => (entry.id === user.id ? user : entry)) });
  }

  createInvite(): Promise<void> {
    return this.act(async (token) => {
      const invite = await adminInviteCreate(token, normalizeInviteEmail(this.state.inviteEmail));
      this.update({
        inviteEmail: "",
        invites: [invite, ...this.state.invites],
        usersTab: "invites",
        success: `Invite created. Share code ${invite.invite_key} manually.`,
      });
    });
  }

  revokeInvite(invite: AdminInvite): Promise<void> {
    return this.act(async (token) => {
      const revoked = await adminInviteRevoke(token, invite.id);
      this.update({
        invites: this.state.invites.map((entry) => (entry.id === revoked.id ? revoked : entry)),
        success: "Invite revoked.",
      });
    });
  }

  async changeRole(user: AdminUser, role: string): Promise<void> {
    if (role === user.role) return;
    return this.act(async (token) => {
      const updated = await adminUserUpdateRole(token, user.id, role);
      this.replaceUser(updated);
      const me = this.session.currentUser;
      if (me && me.id === updated.id) this.session.updateCurrentUser({ ...me, role: updated.role });
      this.update({ success: "User role updated." });
    });
  }

  deactivate(user: AdminUser): Promise<void> {
    return this.act(async (token) => {
      this.replaceUser(await adminUserDeactivate(token, user.id));
      this.update({ success: "User deactivated." });
    });
  }

  async remove(user: AdminUser): Promise<void> {
    if (user.is_active) return;
    return this.act(async (token) => {
      await adminUserDelete(token, user.id);
      this.update({ users: this.state.users.filter((entry) => entry.id !== user.id), success: "User deleted." });
    });
  }

  // Its outcome goes beside the reset in the user's row, not to the panel's notice: a long list puts that far
  // from the button, and it would stay on when the admin moves to the invitations.
  async sendPasswordReset(user: AdminUser): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    this.update({ submitting: true, error: "", success: "", resetNotice: null });
    try {
      await adminUserSendPasswordReset(token, user.id);
      this.update({
        resetNotice: { userId: user.id, kind: "success", message: `Password reset email sent to ${user.email}.` },
      });
    } catch (error) {
      // Said in the server's words: its code is for someone chasing a fault, not for the admin.
      this.update({ resetNotice: { userId: user.id, kind: "error", message: formatErrorMessageWithoutCode(error) } });
    } finally {
      this.update({ submitting: false });
    }
  }

  saveEmailSetup(): Promise<void> {
    return this.act(async (token) => {
      const { provider, senderName, fromAddress, apiKey } = this.state;
      const setup = await adminEmailSetupSave(token, {
        provider,
        senderName: senderName.trim(),
        fromAddress: fromAddress.trim().toLowerCase(),
        apiKey: apiKey.trim(),
      });
      this.update({ setup, apiKey: "", setupLoaded: true, success: "Email setup saved." });
    });
  }

  verifyEmailSetup(): Promise<void> {
    return this.act(async (token) => {
      this.update({ setup: await adminEmailSetupVerify(token), success: "Verification email sent." });
    });
  }
}

function listOr<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}
