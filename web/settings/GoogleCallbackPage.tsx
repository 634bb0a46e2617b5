// Minimal Google connection callback page. The settings subsystem's page replaces it.
export function GoogleCallbackPage() {
  return (
    <div className="settings-shell">
      <div className="settings-card">Finishing Google connection…</div>
    </div>
  );
}
