// The settings' own command calls that the shared wrappers lack, and the page-side connect functions.
import { googleIntegrationWebUrl } from "../client/directRequests";
import { invokeCommand } from "../client/invoke";
import { isDesktopRuntime } from "../client/runtime";
import type { ProviderIntegrationStatus } from "./settingsRecords";

export const outlookDesktopOnlyMessage = "Outlook sign-in is only available in the Korvane desktop app.";

export function googleWebRedirectUri(): string {
  return `${window.location.origin}/oauth/google/callback`;
}

// The desktop command only opens the browser; the connection completes on the server. In the
// browser the whole page leaves for the provider and comes back through the callback page.
export async function connectGoogle(accessToken: string, leavePage: (url: string) => void = (url) => window.location.assign(url)): Promise<null> {
  if (isDesktopRuntime()) {
    await invokeCommand("korvane_google_integration_desktop_connect", { accessToken });
    return null;
  }
  const { url } = await googleIntegrationWebUrl<{ url: string }>(accessToken, { runtime: "web", redirect_uri: googleWebRedirectUri() });
  leavePage(url);
  return null;
}

export async function connectOutlook(accessToken: string): Promise<ProviderIntegrationStatus> {
  if (!isDesktopRuntime()) throw new Error(outlookDesktopOnlyMessage);
  return invokeCommand<ProviderIntegrationStatus>("korvane_microsoft_integration_desktop_connect", { accessToken });
}
