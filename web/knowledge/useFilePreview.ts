// What the file browser shows on its right: the opened document or file asset, read afresh when a
// change made outside every window touches it. A newer open wins over an older one's answer.
import { useCallback, useEffect, useRef, useState } from "react";
import { fileAssetContentFetch } from "../client/directRequests";
import { readDocumentByPath } from "../client/wrappers/knowledge";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import { formatErrorMessage } from "../shared/errorMessage";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import { lastPathSegment, previewBlob } from "./documentPaths";
import { readerBoundMessage } from "./readerBound";
import { readSelection, storeSelection } from "./fileBrowserStorage";
import { eventHasOrigin, eventIdOf, eventPathOf, type KnowledgeDocument, type PathHint } from "./knowledgeRecords";

export type Preview =
  | { status: "empty" }
  | { status: "loading"; path: string }
  | { status: "error"; path: string; error: string }
  | { status: "asset"; path: string; title: string; objectUrl: string; contentType: string }
  | { status: "ready"; document: KnowledgeDocument };

export function useFilePreview(
  accessToken: string | null,
  knowledgeEvent: KnowledgeEvent | null,
  storageOwner: string | null,
) {
  const [preview, setPreview] = useState<Preview>({ status: "empty" });
  const [actionError, setActionError] = useState("");
  const requestRef = useRef(0);
  const objectUrlRef = useRef<string | null>(null);
  const releaseObjectUrl = () => {
    if (objectUrlRef.current) URL.revokeObjectURL(objectUrlRef.current);
    objectUrlRef.current = null;
  };
  useEffect(() => releaseObjectUrl, []);

  const open = useCallback(
    async (path: string, hint?: PathHint | null) => {
      storeSelection(storageOwner, path, hint ?? null);
      const request = ++requestRef.current;
      setActionError("");
      if (!accessToken) {
        setPreview({ status: "error", path, error: "Log in before opening files." });
        return;
      }
      setPreview({ status: "loading", path });
      if (hint?.type === "file_asset") {
        try {
          const asset = await fileAssetContentFetch(accessToken, path);
          if (request !== requestRef.current) return;
          releaseObjectUrl();
          const contentType = asset.contentType || hint.contentType || "";
          const objectUrl = URL.createObjectURL(previewBlob(asset.content, contentType));
          objectUrlRef.current = objectUrl;
          setPreview({ status: "asset", path, title: lastPathSegment(path), objectUrl, contentType });
        } catch (error) {
          if (request === requestRef.current)
            setPreview({ status: "error", path, error: formatErrorMessage(error) || "Unable to open this file." });
        }
        return;
      }
      try {
        const document = await readDocumentByPath(accessToken, path);
        if (request !== requestRef.current) return;
        releaseObjectUrl();
        setPreview({ status: "ready", document });
      } catch (error) {
        if (request === requestRef.current)
          setPreview({
            status: "error",
            path,
            error: readerBoundMessage(error) ?? (formatErrorMessage(error) || "Unable to open this document."),
          });
      }
    },
    [accessToken, storageOwner],
  );

  // A change made outside every window (no origin) is read again into the document on screen, in place:
  // its editor stays mounted, so unsaved edits meet the new revision as a conflict rather than being lost.
  // An open started meanwhile wins over the re-read; a failed re-read keeps the document and says why.
  const [refresh] = useState(() => coalescedRefetch<string>());
  useEffect(() => () => refresh.cancel(), [refresh, accessToken]);

  const readyPath = preview.status === "ready" ? preview.document.path : null;
  const eventId = eventIdOf(knowledgeEvent);
  useEffect(() => {
    if (eventId === null || !accessToken || !readyPath) return;
    if (eventPathOf(knowledgeEvent) !== readyPath || eventHasOrigin(knowledgeEvent)) return;
    const path = readyPath;
    refresh.request(path, async () => {
      const request = requestRef.current;
      try {
        const document = await readDocumentByPath(accessToken, path);
        if (request !== requestRef.current) return;
        setPreview((current) =>
          current.status !== "ready" || current.document.path !== path
            ? current
            : current.document.revision === document.revision && current.document.content === document.content
              ? current
              : { status: "ready", document },
        );
      } catch (error) {
        if (request === requestRef.current)
          setActionError(formatErrorMessage(error) || "Unable to open this document.");
      }
    });
    // The event itself is read only when its id changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eventId]);

  // Restores this window's last file.
  useEffect(() => {
    if (preview.status !== "empty" || !accessToken || !storageOwner) return;
    const stored = readSelection(storageOwner);
    // Opening starts a request; its loading state is part of starting it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (stored) void open(stored.path, stored.hint);
  }, [preview.status, accessToken, storageOwner, open]);

  // The editor saved a new revision of the document on screen.
  const updateDocument = useCallback(
    (path: string, content: string, revision: unknown) =>
      setPreview((current) =>
        current.status === "ready" && current.document.path === path
          ? {
              status: "ready",
              document: {
                ...current.document,
                content,
                revision: typeof revision === "string" ? revision : current.document.revision,
              },
            }
          : current,
      ),
    [],
  );

  return { preview, actionError, setActionError, open, updateDocument };
}
