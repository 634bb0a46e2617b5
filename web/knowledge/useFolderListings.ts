// The folders a tree shows open and their listings, listed one level at a time as they open; a new
// root or a new viewer starts again from the root alone.
import { useCallback, useEffect, useState } from "react";
import { knowledgeTree } from "../client/wrappers/knowledge";
import { formatErrorMessage } from "../shared/errorMessage";
import { treeEntriesOf, type KnowledgeTreeEntry } from "./knowledgeRecords";

export type Listing = { entries: KnowledgeTreeEntry[]; error: string; loaded: boolean; loading: boolean };

export function useFolderListings(accessToken: string | null, rootPath: string, scope: string | null) {
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set([rootPath]));
  const [listings, setListings] = useState<Record<string, Listing>>({});
  const [resetFor, setResetFor] = useState({ rootPath, scope });

  if (resetFor.rootPath !== rootPath || resetFor.scope !== scope) {
    setResetFor({ rootPath, scope });
    setExpanded(new Set([rootPath]));
    setListings({});
  }

  const list = useCallback(
    (path: string) => {
      if (!accessToken) return;
      setListings((current) => {
        const listing = current[path];
        if (listing?.loading || listing?.loaded) return current;
        void knowledgeTree(accessToken, path, 1).then(
          (tree) =>
            setListings((now) => ({
              ...now,
              [path]: { entries: treeEntriesOf(tree), error: "", loaded: true, loading: false },
            })),
          (error: unknown) =>
            setListings((now) => ({
              ...now,
              [path]: {
                entries: [],
                error: formatErrorMessage(error) || "Unable to load this folder.",
                loaded: true,
                loading: false,
              },
            })),
        );
        return { ...current, [path]: { entries: listing?.entries ?? [], error: "", loaded: false, loading: true } };
      });
    },
    [accessToken],
  );

  useEffect(() => {
    // Listing starts a request; its loading mark is part of starting it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    for (const path of expanded) list(path);
  }, [expanded, list]);

  const toggle = useCallback(
    (path: string) =>
      setExpanded((current) => {
        const next = new Set(current);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      }),
    [],
  );

  return { expanded, listings, toggle };
}
