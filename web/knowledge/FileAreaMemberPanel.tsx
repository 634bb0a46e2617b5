// The member dialog of one secret folder: add people by e-mail, change roles, remove members.
import { X } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { ModalFrame } from "../shared/ModalFrame";
import type { KnowledgeFolder } from "./knowledgeRecords";
import { isViewer, memberLabel, suggestionDelayMs, suggestUsers, type Viewer, type WorkspaceUser } from "./memberRules";

export const folderRoles = ["reader", "writer", "admin"] as const;

export type FileAreaMemberPanelProps = {
  folder: KnowledgeFolder;
  users: readonly WorkspaceUser[];
  viewer: Viewer;
  email: string;
  role: string;
  error: string;
  onEmailChange: (email: string) => void;
  onRoleChange: (role: string) => void;
  onAdd: () => void;
  onChangeRole: (memberKey: { userId: string; label: string }, role: string, current: string) => void;
  onRemove: (memberKey: { userId: string; label: string }) => void;
  onClose: () => void;
};

export function FileAreaMemberPanel(props: FileAreaMemberPanelProps) {
  const { folder, users, viewer } = props;
  const members = folder.members ?? [];
  const [query, setQuery] = useState(props.email);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(props.email), suggestionDelayMs);
    return () => clearTimeout(timer);
  }, [props.email]);
  const filtering = query !== props.email;
  const suggestions = suggestUsers(users, members, query);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onAdd();
  };

  return (
    <ModalFrame
      className="settings-modal file-area-member-panel"
      ariaLabel={`${folder.name} members`}
      onCancel={props.onClose}
    >
      <header className="file-area-member-header">
        <div>
          <h2>{folder.name}</h2>
          <p>Manage who can access this secret folder.</p>
        </div>
        <button type="button" className="icon-button" aria-label="Close member menu" onClick={props.onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <form className="file-area-member-form" onSubmit={submit}>
        <label>
          Person
          <input
            value={props.email}
            data-autofocus
            placeholder="Search people or email"
            onChange={(event) => props.onEmailChange(event.target.value)}
          />
        </label>
        <label>
          Role
          <select value={props.role} onChange={(event) => props.onRoleChange(event.target.value)}>
            {folderRoles.map((role) => (
              <option key={role} value={role}>
                {role}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" className="primary-button">
          Add
        </button>
      </form>
      {props.email.trim() ? (
        <div className="file-area-suggestions">
          {filtering ? (
            <p>Filtering…</p>
          ) : suggestions.length === 0 ? (
            <p>No matching workspace users. Add the typed email.</p>
          ) : (
            <ul>
              {suggestions.map((user) => (
                <li key={user.id}>
                  <button type="button" onClick={() => props.onEmailChange(user.email)}>
                    <span>{user.full_name || user.email}</span>
                    {user.full_name ? <span className="file-area-suggestion-email">{user.email}</span> : null}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
      {props.error ? (
        <p className="error-banner" role="alert">
          {props.error}
        </p>
      ) : null}
      {members.length === 0 ? (
        <p>No members yet.</p>
      ) : (
        <ul className="file-area-members">
          {members.map((member, index) => {
            const key = { userId: member.userId ?? "", label: member.email || member.userId || "" };
            const self = isViewer(member, viewer);
            return (
              <li key={member.userId ?? member.email ?? index}>
                <span>{memberLabel(member, users)}</span>
                {self ? (
                  <>
                    <span className="file-area-you">you</span>
                    <span>{member.role}</span>
                  </>
                ) : (
                  <>
                    <select
                      aria-label={`Role for ${key.label}`}
                      value={member.role}
                      onChange={(event) => props.onChangeRole(key, event.target.value, member.role)}
                    >
                      {folderRoles.map((role) => (
                        <option key={role} value={role}>
                          {role}
                        </option>
                      ))}
                    </select>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Remove ${key.label}`}
                      onClick={() => props.onRemove(key)}
                    >
                      <X size={14} aria-hidden="true" />
                    </button>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </ModalFrame>
  );
}
