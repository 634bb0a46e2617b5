// Minimal admin page. The settings subsystem's page replaces it.
import { useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";

export function AdminPage() {
  const context = useOutletContext<AppOutletContext | undefined>();
  if (!context) throw new Error("Admin settings requires app outlet context.");
  return (
    <div className="admin-page">
      <h1 className="page-title">User management</h1>
    </div>
  );
}
