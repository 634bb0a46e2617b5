import { createBrowserRouter, createHashRouter, Navigate, type RouteObject } from "react-router";
import { RegisterPage } from "../auth";
import { ChatPage } from "../chat";
import { FileBrowserPage } from "../knowledge";
import { FileDropPage } from "../knowledge";
import { AdminPage } from "../settings";
import { GoogleCallbackPage } from "../settings";
import { isDesktopRuntime } from "../client/runtime";
import { AppRoot } from "./AppRoot";
import { RouteErrorPage } from "./RouteErrorPage";
import { SessionRouteShell } from "./SessionRouteShell";

export const appRoutes: RouteObject[] = [
  {
    path: "/",
    element: <AppRoot />,
    // The only error element: a failure anywhere under "/" replaces the whole page.
    errorElement: <RouteErrorPage />,
    children: [
      { index: true, element: <ChatPage /> },
      { path: "chat", element: <ChatPage /> },
      { path: "files", element: <FileBrowserPage /> },
      { path: "dashboard/:dashboardId", element: <ChatPage /> },
      { path: "register", element: <RegisterPage /> },
      {
        element: <SessionRouteShell />,
        children: [
          { path: "settings", element: <ChatPage /> },
          { path: "admin", element: <AdminPage /> },
          { path: "file-drop", element: <FileDropPage /> },
          { path: "oauth/google/callback", element: <GoogleCallbackPage /> },
        ],
      },
    ],
  },
  { path: "*", element: <Navigate to="/" replace /> },
];

export type AppRouter = ReturnType<typeof createBrowserRouter>;

// The desktop page is served from one asset URL, so its route lives in the fragment;
// on the web the route is the URL path. The runtime is decided once, here.
export function createAppRouter(): AppRouter {
  return isDesktopRuntime() ? createHashRouter(appRoutes) : createBrowserRouter(appRoutes);
}
