// The revisioned save of the document a view shows: one save store for the view's life, kept on the
// current access token and on the view's latest hooks, read as state.
import { useLayoutEffect, useState } from "react";
import { useStore } from "../shared/useStore";
import { createDocumentSave, type DocumentSaveHooks, type DocumentSaveState } from "./documentSaveStore";

const wholeState = (state: DocumentSaveState) => state;

export function useRevisionedSave(
  document: { path: string; revision: string },
  accessToken: string | null,
  hooks: DocumentSaveHooks,
) {
  const [saver] = useState(() => createDocumentSave(document, accessToken, hooks));
  // Answers arrive between renders, so they find the hooks of the latest render.
  useLayoutEffect(() => {
    saver.setAccessToken(accessToken);
    saver.setHooks(hooks);
  });
  const state = useStore(saver.store, wholeState);
  return { state, saver };
}
