// Saving a file asset as a download, with the signed-in user's token.
import { useCallback } from "react";
import { downloadWithAuth } from "../client/download";
import { encodePathSegments } from "../client/paths";

export function fileAssetContentPath(path: string): string {
  return `/knowledge/file-assets/${encodePathSegments(path)}/content`;
}

export function useAssetDownload(
  accessToken: string | null,
): (asset: { path: string; title: string }) => Promise<void> {
  return useCallback(
    (asset) => downloadWithAuth(accessToken ?? "", fileAssetContentPath(asset.path), asset.title),
    [accessToken],
  );
}
