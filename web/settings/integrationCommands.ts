// The settings' own command calls that the shared wrappers lack, and the page-side connect functions.
import { googleIntegrationWebExchange, googleIntegrationWebUrl } from "../client/directRequests";
import { googleIntegrationDesktopConnect, microsoftIntegrationDesktopConnect } from "../client/wrappers/integrations";
import { isDesktopRuntime } from "../client/runtime";
import type { ProviderIntegrationStatus } from "./settingsRecords";

export const outlookDesktopOnlyMessage = "Outlook sign-in is only available in the Korvane desktop app.";

export function googleWebRedirectUri(): string {
  return `${window.location.origin}/oauth/google/callback`;
}

// The desktop command only opens the browser; the connection completes on the server. In the
// browser the whole page leaves for the provider and comes back through the callback page.
export async function connectGoogle(
  accessToken: string,
  leavePage: (url: string) => void = (url) => window.location.assign(url),
): Promise<null> {
  if (isDesktopRuntime()) {
    await googleIntegrationDesktopConnect(accessToken);
    return null;
  }
  const { url } = await googleIntegrationWebUrl<{ url: string }>(accessToken, {
    runtime: "web",
    redirect_uri: googleWebRedirectUri(),
  });
  leavePage(url);
  return null;
}

export async function connectOutlook(accessToken: string): Promise<ProviderIntegrationStatus> {
  if (!isDesktopRuntime()) throw new Error(outlookDesktopOnlyMessage);
  return microsoftIntegrationDesktopConnect(accessToken);
}

export function runsInDesktop(): boolean {
  return isDesktopRuntime();
}

export function exchangeGoogleWebCode(accessToken: string, code: string, state: string): Promise<unknown> {
  return googleIntegrationWebExchange(accessToken, {
    runtime: "web",
    code,
    state,
    redirect_uri: googleWebRedirectUri(),
  });
}
