// The navigation column of the settings and admin dialogs.
export type SettingsNavItem = { id: string; label: string; caption: string };
export type SettingsNavGroup = { label: string; items: SettingsNavItem[] };

export type SettingsSidebarProps = {
  groups: SettingsNavGroup[];
  activeTab: string;
  onSelect: (tab: string) => void;
  version: string;
};

export function SettingsSidebar({ groups, activeTab, onSelect, version }: SettingsSidebarProps) {
  return (
    <nav className="settings-sidebar" aria-label="Settings sections">
      {groups.map((group) => (
        <div className="settings-nav-group" key={group.label}>
          <p className="settings-nav-group-label">{group.label}</p>
          {group.items.map((item) => (
            <button
              key={item.id}
              type="button"
              className={`settings-nav-item${item.id === activeTab ? " active" : ""}`}
              aria-current={item.id === activeTab ? "page" : undefined}
              onClick={() => onSelect(item.id)}
            >
              <span className="settings-nav-label">{item.label}</span>
              <span className="settings-nav-caption">{item.caption}</span>
            </button>
          ))}
        </div>
      ))}
      <p className="settings-version">v{version}</p>
    </nav>
  );
}
