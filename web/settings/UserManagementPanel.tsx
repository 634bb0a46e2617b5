import { useEffect, useMemo, useRef, type FormEvent } from "react";
import { ServiceName } from "../shared/ServiceName";
import { useWindowedRows } from "../shared/useWindowedRows";
import { roleLabels } from "./accountRules";
import type { AdminState, AdminStore, ResetNotice } from "./adminStore";
import { formatDate, formatDateTime } from "./formatDate";
import type { AdminUser, Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";

export type UserManagementPanelProps = {
  state: AdminState;
  store: AdminStore;
  currentUserId: string | null;
  notice: Notice;
};

// A users row with its stacked actions, before it is measured.
const estimatedUserRowHeight = 84;
const userKey = (user: AdminUser) => user.id;

export function UserManagementPanel({ state, store, currentUserId, notice }: UserManagementPanelProps) {
  const users = useMemo(
    () => (state.showDeactivated ? state.users : state.users.filter((user) => user.is_active)),
    [state.users, state.showDeactivated],
  );
  const { anchorRef, slots, rowRef } = useWindowedRows({
    items: users,
    keyOf: userKey,
    estimateSize: estimatedUserRowHeight,
  });
  const submitInvite = (event: FormEvent) => {
    event.preventDefault();
    void store.createInvite();
  };
  return (
    <section className="settings-panel">
      <p className="settings-eyebrow">Admin</p>
      <h2>User management</h2>
      <p className="settings-muted">Manage workspace access, roles, invites, and password reset emails.</p>
      <div className="settings-heading-row">
        <div className="settings-subtabs" role="tablist" aria-label="User management tabs">
          {(
            [
              ["users", "Users"],
              ["invites", "Invites"],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={state.usersTab === id}
              className={state.usersTab === id ? "active" : ""}
              onClick={() => store.update({ usersTab: id, resetNotice: null })}
            >
              {label}
            </button>
          ))}
        </div>
        {state.usersTab === "users" ? (
          <label className="settings-check">
            <input
              type="checkbox"
              checked={state.showDeactivated}
              onChange={(event) => store.update({ showDeactivated: event.target.checked })}
            />
            Show deactivated
          </label>
        ) : null}
      </div>
      {state.usersTab === "users" ? (
        <table className="admin-table" aria-rowcount={users.length > 0 ? users.length + 1 : undefined}>
          <thead>
            <tr aria-rowindex={1}>
              <th>User</th>
              <th>Role</th>
              <th>Joined</th>
              <th>Last active</th>
              <th>Invited by</th>
              <th>State</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {users.length === 0 ? (
              <tr>
                <td colSpan={7}>{state.loading ? "Loading users…" : "No users found."}</td>
              </tr>
            ) : (
              slots.map((slot, index) =>
                slot.kind === "gap" ? (
                  <tr
                    key={slot.key}
                    ref={index === 0 ? anchorRef : undefined}
                    className="admin-table-gap"
                    aria-hidden="true"
                    style={{ height: slot.size }}
                  >
                    <td colSpan={7} />
                  </tr>
                ) : (
                  <UserRow
                    key={slot.key}
                    index={slot.index}
                    rowRef={rowRef}
                    user={users[slot.index]!}
                    self={users[slot.index]!.id === currentUserId}
                    submitting={state.submitting}
                    resetNotice={state.resetNotice?.userId === users[slot.index]!.id ? state.resetNotice : null}
                    store={store}
                  />
                ),
              )
            )}
          </tbody>
        </table>
      ) : (
        <>
          <form className="admin-invite-form" onSubmit={submitInvite}>
            <label>
              Invite email
              <input
                type="email"
                placeholder="teammate@example.com"
                value={state.inviteEmail}
                onChange={(event) => store.update({ inviteEmail: event.target.value })}
                // A submit the field refuses says why in the notice, in place of what the last action said.
                onInvalid={(event) => store.update({ error: event.currentTarget.validationMessage, success: "" })}
              />
            </label>
            <button
              type="submit"
              className="settings-primary"
              disabled={state.inviteEmail.trim() === "" || state.submitting}
            >
              Create invite
            </button>
          </form>
          <table className="admin-table">
            <thead>
              <tr>
                <th>Email</th>
                <th>Invite key</th>
                <th>Status</th>
                <th>Expires</th>
                <th>Created by</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {state.invites.length === 0 ? (
                <tr>
                  <td colSpan={6}>{state.loading ? "Loading invites…" : "No invites yet."}</td>
                </tr>
              ) : (
                state.invites.map((invite) => (
                  <tr key={invite.id}>
                    <td>{invite.invited_email}</td>
                    <td>
                      <code>{invite.invite_key}</code>
                    </td>
                    <td>{invite.status}</td>
                    <td>{formatDate(invite.expires_at)}</td>
                    <td>{invite.created_by}</td>
                    <td>
                      <button
                        type="button"
                        className="settings-secondary"
                        disabled={invite.status !== "pending" || state.submitting}
                        onClick={() => void store.revokeInvite(invite)}
                      >
                        Revoke
                      </button>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </>
      )}
      <SettingsNotice notice={notice} />
    </section>
  );
}

function UserRow({
  index,
  rowRef,
  user,
  self,
  submitting,
  resetNotice,
  store,
}: {
  index: number;
  rowRef: (element: HTMLElement | null) => void;
  user: AdminUser;
  self: boolean;
  submitting: boolean;
  resetNotice: ResetNotice;
  store: AdminStore;
}) {
  const manageable = user.can_manage && !self;
  const name = user.full_name || user.email;
  return (
    <tr ref={rowRef} data-index={index} aria-rowindex={index + 2}>
      <td>
        <strong>
          <ServiceName name={name} />
        </strong>
        <br />
        <small className="admin-address" title={user.email}>
          <ServiceName name={user.email} />
        </small>
      </td>
      <td>
        <select
          aria-label={`Role for ${name}`}
          value={user.role}
          disabled={!manageable || submitting}
          title={self ? "You cannot change your own workspace role." : undefined}
          onChange={(event) => void store.changeRole(user, event.target.value)}
        >
          {Object.entries(roleLabels).map(([role, label]) => (
            <option key={role} value={role}>
              {label}
            </option>
          ))}
        </select>
      </td>
      <td>{formatDate(user.joined_at)}</td>
      <td>{formatDateTime(user.last_active_at) ?? "Never"}</td>
      <td>
        <span className="admin-address" title={user.invited_by || undefined}>
          {user.invited_by || "Manual"}
        </span>
      </td>
      <td>{user.is_active ? "Active" : "Removed"}</td>
      <td>
        <div className="admin-actions">
          <button
            type="button"
            className="settings-secondary"
            disabled={!manageable || !user.is_active || submitting}
            onClick={() => void store.sendPasswordReset(user)}
          >
            Reset password
          </button>
          {user.is_active ? (
            <button
              type="button"
              className="settings-secondary"
              disabled={!manageable || submitting}
              onClick={() => void store.deactivate(user)}
            >
              Deactivate
            </button>
          ) : (
            <button
              type="button"
              className="settings-danger"
              disabled={!manageable || submitting}
              onClick={() => void store.remove(user)}
            >
              Delete
            </button>
          )}
        </div>
        {resetNotice ? <ResetNoticeLine notice={resetNotice} /> : null}
      </td>
    </tr>
  );
}

// Scrolled into view as it appears, as little as it takes, like the panel's notice.
function ResetNoticeLine({ notice }: { notice: NonNullable<ResetNotice> }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    line.current?.scrollIntoView?.({ block: "nearest" });
  }, [notice]);
  return (
    <p
      ref={line}
      className={`admin-reset-notice admin-reset-notice-${notice.kind}`}
      role={notice.kind === "error" ? "alert" : "status"}
    >
      {notice.message}
    </p>
  );
}
