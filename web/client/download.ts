// Saving an authenticated download through the browser.
import { fetchDownload } from "./directRequests";

export async function downloadWithAuth(accessToken: string, urlOrPath: string, fileName: string): Promise<void> {
  const blob = await fetchDownload(accessToken, urlOrPath);
  const objectUrl = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = objectUrl;
    link.download = fileName;
    link.rel = "noopener";
    link.style.display = "none";
    document.body.appendChild(link);
    try {
      link.click();
    } finally {
      link.remove();
    }
  } finally {
    URL.revokeObjectURL(objectUrl);
  }
}
