// The settings area as other floors see it: the settings modal and the overlays the signed-in layout
// shows, the admin page and the Google callback page.
export { AdminPage } from "./AdminPage";
export { AppOverlays } from "./AppOverlays";
export { GoogleCallbackPage } from "./GoogleCallbackPage";
export { SettingsModal } from "./SettingsModal";
