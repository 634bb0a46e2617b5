import { useEffect } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { useAppOutletContext } from "../shared/appOutletContext";
import "./SessionRouteShell.css";

// Shows its child route only to a signed-in user; anyone else is sent to sign in and brought back after.
export function SessionRouteShell() {
  const context = useAppOutletContext();
  const location = useLocation();
  const navigate = useNavigate();
  const { authReady, isLoggedIn } = context;

  useEffect(() => {
    if (!authReady || isLoggedIn) return;
    const redirect = encodeURIComponent(location.pathname + location.search);
    navigate(`/?login=1&redirect=${redirect}`, { replace: true });
  }, [authReady, isLoggedIn, location.pathname, location.search, navigate]);

  if (!authReady || !isLoggedIn) {
    return (
      <div className="settings-shell">
        <div className="settings-card">Checking your session…</div>
      </div>
    );
  }
  return <Outlet context={context} />;
}
