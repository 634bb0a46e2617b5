// The page's colour theme, read from the root element's data-theme attribute and followed as it changes.
import { useSyncExternalStore } from "react";
import type { DocumentTheme } from "./mermaidTheme";

function readTheme(): DocumentTheme {
  return document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "light";
}

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}

export function useDocumentTheme(): DocumentTheme {
  return useSyncExternalStore(subscribe, readTheme, () => "light");
}
