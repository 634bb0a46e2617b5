// Minimal file browser page. The knowledge subsystem's page replaces it.
export function FileBrowserPage() {
  return (
    <div className="file-browser">
      <h1 className="page-title">Files</h1>
    </div>
  );
}
