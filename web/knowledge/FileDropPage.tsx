// Minimal file-drop page. The knowledge subsystem's page replaces it.
export function FileDropPage() {
  return (
    <div className="file-drop">
      <h1 className="page-title">Drop files</h1>
    </div>
  );
}
